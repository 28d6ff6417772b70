// Cost of the message renderer: a 1 MB ordinary reply, and hostile replies at
// three sizes each so that growth shows (linear: ×10 size ≈ ×10 time).
// Run: node bench/markdown_bench.mjs
import { renderMessage } from '../ui/src/lib/markdown.js'

const PARAGRAPH = [
  '## 本周要点', '', '1. **营收**同比增长 *12%*，见 https://example.com/report?id=1&x=2。', '2. 现金流 `ok`，~~旧口径~~已废弃',
  '   - 细项 A', '   - 细项 B', '', '> 引述一段管理层的话', '', '| 指标 | 值 |', '|:--|--:|', '| 毛利 \\| 率 | 41% |',
  '', '```js', 'const x = "<b>" + 1', '```', '', '![图](http://mmbiz.qpic.cn/a.jpg) [原文](https://example.com/a)', '<!-- 注释 -->', '---', '',
].join('\n')

const repeatTo = (unit, bytes) => unit.repeat(Math.ceil(bytes / Buffer.byteLength(unit)))
const HOSTILE = {
  'open brackets': (n) => repeatTo('[', n),
  'image openers': (n) => repeatTo('![a](https://x', n),
  'unclosed bold': (n) => '**' + repeatTo('a', n),
  'backticks': (n) => repeatTo('`a', n),
  'comment openers': (n) => repeatTo('<!--\n', n),
  'bare URLs': (n) => repeatTo('https://a.b/&quot;', n),
  'table rows': (n) => '|a|b|\n|-|-|\n' + repeatTo('|\\|x|y|\n', n),
  'list nesting': (n) => repeatTo('- a\n  - b\n    1. c\n', n),
  'blank lines': (n) => repeatTo('a\n\n\n\n', n),
}

function time(text, minMs = 300) {
  renderMessage(text) // warm-up
  let runs = 0
  const t0 = performance.now()
  let t = t0
  while (t - t0 < minMs || runs < 3) {
    renderMessage(text)
    runs++
    t = performance.now()
  }
  return (t - t0) / runs
}

const fmt = (ms) => (ms < 1 ? `${(ms * 1000).toFixed(0)} µs` : `${ms.toFixed(2)} ms`)
const reply = repeatTo(PARAGRAPH + '\n', 1 << 20)
const ms = time(reply)
console.log(`ordinary reply, ${(Buffer.byteLength(reply) / 1048576).toFixed(2)} MB: ${fmt(ms)} (${(Buffer.byteLength(reply) / 1048576 / (ms / 1000)).toFixed(1)} MB/s)`)
for (const [name, make] of Object.entries(HOSTILE)) {
  const row = [10_000, 100_000, 1_000_000].map((n) => `${(n / 1000).toFixed(0)} kB ${fmt(time(make(n), 150))}`)
  console.log(`${name.padEnd(16)} ${row.join('  ')}`)
}
