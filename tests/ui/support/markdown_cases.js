// The renderer's edge lines and hostile inputs, shared by the node and browser tests.
const A = 'target="_blank" rel="noopener noreferrer"'

// [what, input, expected html (exact) or a check]
export const EDGE_CASES = [
  ['escaped bar in a cell', '| a | b |\n|---|:-:|\n| x \\| y | z |',
    `<div class="md-tblw"><table><thead><tr><th class="md-left">a</th><th class="md-center">b</th></tr></thead>` +
    `<tbody><tr><td class="md-left">x | y</td><td class="md-center">z</td></tr></tbody></table></div>`],
  ['right alignment and a short row', '|n|v|\n|:--|--:|\n|1|',
    (h) => h.includes('<th class="md-left">n</th><th class="md-right">v</th>') && h.includes('<td class="md-left">1</td><td class="md-right"></td>')],
  ['a bar line without separator is text', '| a |\nb', '<p>| a |<br>b</p>'],
  ['ten blank lines', 'a' + '\n'.repeat(11) + 'b', '<p>a</p>\n' + '<br>'.repeat(10) + '\n<p>b</p>'],
  ['forty blank lines', 'a' + '\n'.repeat(41) + 'b', '<p>a</p>\n' + '<br>'.repeat(30) + '\n<p>b</p>'],
  ['trailing blank lines emit nothing', 'a\n\n\n', '<p>a</p>'],
  ['CRLF line ends', 'a\r\nb\r\n\r\nc', '<p>a<br>b</p>\n<br>\n<p>c</p>'],
  ['a bare URL before 。', '看 https://ex.com/p?a=1&b=2。完',
    `<p>看 <a href="https://ex.com/p?a=1&amp;b=2" ${A}>https://ex.com/p?a=1&amp;b=2</a>。完</p>`],
  ['trailing punctuation stays outside', '(see https://ex.com/a).', `<p>(see <a href="https://ex.com/a" ${A}>https://ex.com/a</a>).</p>`],
  ['fence with language and kept lines', '```Py3 extra\n  # not a heading\n\n<b>x</b>\n```',
    '<div class="md-code"><div class="md-code-bar"><span class="md-code-lang">py3</span>' +
    '<button type="button" class="md-code-copy" data-md-copy="1">复制</button></div>' +
    '<pre><code>  # not a heading\n\n&lt;b&gt;x&lt;/b&gt;</code></pre></div>'],
  ['an open fence closes at the end', '```\nx', (h) => h.endsWith('<pre><code>x</code></pre></div>')],
  ['headings of each level, seven is text', '# a\n###### f\n####### g', '<h1>a</h1>\n<h6>f</h6>\n<p>####### g</p>'],
  ['rules', '---\n***\n___\n--', '<hr>\n<hr>\n<hr>\n<p>--</p>'],
  ['quotes join, one space cut', '> a\n>  b\nc', '<blockquote><p>a<br> b</p></blockquote>\n<p>c</p>'],
  ['list levels, capped and never two deeper', '- a\n    - b\n      - c\n        - d\n- e',
    '<ul><li>a<ul><li>b<ul><li>c</li><li>d</li></ul></li></ul></li><li>e</li></ul>'],
  ['a tab counts four spaces', '- a\n- b\n\t- c', '<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>'],
  ['marker change opens another list', '- a\n1. b\n2) c\n+ d', '<ul><li>a</li></ul><ol><li>b</li><li>c</li></ol><ul><li>d</li></ul>'],
  ['HTML comment on a line and across lines', 'a <!-- x --> b\nc <!-- open\nhidden\nend --> d',
    '<p>a  b<br>c</p>\n<br>\n<p>d</p>'],
  ['comments inside code stay', 'k `<!-- in span -->` k\n```\n<!-- in fence -->\n```',
    '<p>k <code>&lt;!-- in span --&gt;</code> k</p>\n<div class="md-code"><div class="md-code-bar"><span class="md-code-lang"></span>' +
    '<button type="button" class="md-code-copy" data-md-copy="1">复制</button></div><pre><code>&lt;!-- in fence --&gt;</code></pre></div>'],
  ['inline marks', '**b** *e* ~~s~~ `*c*`', '<p><strong>b</strong> <em>e</em> <del>s</del> <code>*c*</code></p>'],
  ['image with a WeChat host', '![图](http://mmbiz.qpic.cn/x.jpg?a=1)',
    `<p><a class="md-img" href="http://mmbiz.qpic.cn/x.jpg?a=1" ${A}><img src="https://mmbiz.qpic.cn/x.jpg?a=1&amp;wbv=2" alt="图" loading="lazy" referrerpolicy="no-referrer"></a></p>`],
  ['link', '[文](https://a.b/c)', `<p><a href="https://a.b/c" ${A}>文</a></p>`],
]

// Inputs that try to get markup or script through; each must come out inert.
export const HOSTILE_CASES = [
  '<img src=x onerror=alert(1)>',
  '<script>alert(1)</script>',
  '[x](javascript:alert(1))',
  '[x](JAVASCRIPT:alert(1)) ![y](javascript:alert(2))',
  '[x](https://a.b/"onmouseover="alert(1))',
  '![x" onerror="alert(1)](https://a.b/i.png)',
  "https://a.b/'onfocus='alert(1)' autofocus x",
  'https://a.b/x"><svg onload=alert(1)>',
  '```js" onclick="alert(1)\ncode\n```',
  '```<img src=x onerror=alert(1)>\n```',
  '| <b onclick=x>h</b> |\n|---|\n| [c](javascript:x) |',
  '<!-- --><a href="javascript:alert(1)">a</a>',
  '`<iframe src=javascript:alert(1)>`',
  'data:text/html,<script>alert(1)</script> [d](data:text/html,x)',
  '**<u>b</u>** ~~<i>s</i>~~',
]
