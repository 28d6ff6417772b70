// The message renderer: a small Markdown dialect turned into HTML. Its output
// is the only HTML the views insert, so everything it does not build itself is
// escaped first, and every attribute it writes is in double quotes.
import { WECHAT_IMAGE_HOSTS } from './uisettings.js'

const MAX_BREAKS = 30
const FENCE = /^\s*```/
const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }
export const escapeHtml = (s) => String(s).replace(/[&<>"]/g, (c) => ESCAPES[c])
const unescapeAmp = (s) => s.replace(/&amp;/g, '&')

// http:// becomes https://; WeChat image hosts get wbv=2 so they serve the full image.
export function rewriteImageSrc(url, hosts = WECHAT_IMAGE_HOSTS) {
  let u = String(url ?? '')
  if (/^http:\/\//i.test(u)) u = 'https://' + u.slice(7)
  let host = ''
  try { host = new URL(u).hostname.toLowerCase() } catch { return u }
  if (!hosts.some((h) => host === h || host.endsWith('.' + h))) return u
  const hashAt = u.indexOf('#')
  const base = hashAt < 0 ? u : u.slice(0, hashAt)
  const hash = hashAt < 0 ? '' : u.slice(hashAt)
  if (/[?&]wbv=2(&|$)/.test(base)) return u
  return base + (base.includes('?') ? '&' : '?') + 'wbv=2' + hash
}

// Removes HTML comments outside fenced code and outside inline code spans.
function stripComments(lines) {
  let inFence = false
  let inComment = false
  return lines.map((line) => {
    if (!inComment && FENCE.test(line)) {
      inFence = !inFence
      return line
    }
    if (inFence) return line
    let out = ''
    let i = 0
    if (inComment) {
      const end = line.indexOf('-->')
      if (end < 0) return ''
      inComment = false
      i = end + 3
    }
    while (i < line.length) {
      const c = line[i]
      if (c === '`') {
        const close = line.indexOf('`', i + 1)
        if (close > i) {
          out += line.slice(i, close + 1)
          i = close + 1
          continue
        }
      } else if (line.startsWith('<!--', i)) {
        const end = line.indexOf('-->', i + 4)
        if (end < 0) {
          inComment = true
          break
        }
        i = end + 3
        continue
      }
      out += c
      i++
    }
    return out
  })
}

// --- inline rules ----------------------------------------------------------

// Characters a URL may hold in escaped text: no white space, quotes or angle
// brackets (their entities included), no Chinese punctuation.
const URL_BODY = String.raw`(?:(?!&quot;|&lt;|&gt;)[^\s"'<>，。；：！？、（）【】《》「」『』])+`
const IMAGE = new RegExp(String.raw`!\[([^\][]*)\]\((https?:\/\/(?:(?!&quot;|&lt;|&gt;)[^\s"'<>()])+)\)`, 'gi')
const LINK = new RegExp(String.raw`\[([^\][]+)\]\((https?:\/\/(?:(?!&quot;|&lt;|&gt;)[^\s"'<>()])+)\)`, 'gi')
const BARE = new RegExp(String.raw`https?:\/\/${URL_BODY}`, 'gi')
const TRAILING = /[.,;:!?)\]}]+$/

function inline(text) {
  const kept = []
  const keep = (html) => `\u0000${kept.push(html) - 1}\u0000`
  let s = text
  // Most lines hold none of the marks: each rule runs only when its sign is there.
  if (s.includes('`')) s = s.replace(/`([^`]+)`/g, (_m, code) => keep(`<code>${code}</code>`))
  if (s.includes('](')) {
    s = s.replace(IMAGE, (_m, alt, url) => keep(
      `<a class="md-img" href="${url}" target="_blank" rel="noopener noreferrer">` +
      `<img src="${escapeHtml(rewriteImageSrc(unescapeAmp(url)))}" alt="${alt.replace(/\u0000\d+\u0000/g, '')}" loading="lazy" referrerpolicy="no-referrer"></a>`))
    s = s.replace(LINK, (_m, label, url) => keep(`<a href="${url}" target="_blank" rel="noopener noreferrer">${label}</a>`))
  }
  if (/https?:\/\//i.test(s)) {
    s = s.replace(BARE, (m) => {
      const tail = TRAILING.exec(m)?.[0] ?? ''
      const url = m.slice(0, m.length - tail.length)
      if (!/^https?:\/\/./i.test(url)) return m
      return keep(`<a href="${url}" target="_blank" rel="noopener noreferrer">${url}</a>`) + tail
    })
  }
  if (s.includes('*')) {
    s = s.replace(/\*\*(.+?)\*\*/g, '<strong>$1</strong>')
    s = s.replace(/\*([^*\n]+?)\*/g, '<em>$1</em>')
  }
  if (s.includes('~~')) s = s.replace(/~~(.+?)~~/g, '<del>$1</del>')
  // Placeholders may nest (a code span inside a link text): restore until none is left.
  while (kept.length && s.includes('\u0000')) s = s.replace(/\u0000(\d+)\u0000/g, (_m, n) => kept[n])
  return s
}

// --- tables -------------------------------------------------------------------

function cellsOf(line) {
  let s = line.trim()
  if (s.startsWith('|')) s = s.slice(1)
  if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1)
  return s.split(/(?<!\\)\|/).map((c) => c.replace(/\\\|/g, '|').trim())
}
const isSeparator = (line) => line != null && line.trim().startsWith('|') &&
  cellsOf(line).every((c) => /^:?-+:?$/.test(c))
function alignOf(cell) {
  if (cell.startsWith(':') && cell.endsWith(':')) return 'center'
  if (cell.endsWith(':')) return 'right'
  return 'left'
}
function tableHtml(head, sep, rows) {
  const aligns = cellsOf(sep).map(alignOf)
  const width = head.length
  const row = (cells, tag) => '<tr>' + Array.from({ length: width }, (_v, i) =>
    `<${tag} class="md-${aligns[i] ?? 'left'}">${inline(cells[i] ?? '')}</${tag}>`).join('') + '</tr>'
  return `<div class="md-tblw"><table><thead>${row(head, 'th')}</thead>` +
    `<tbody>${rows.map((r) => row(r, 'td')).join('')}</tbody></table></div>`
}

const codeHtml = (code) =>
  `<div class="md-code"><div class="md-code-bar"><span class="md-code-lang">${code.lang}</span>` +
  `<button type="button" class="md-code-copy" data-md-copy="1">复制</button></div>` +
  `<pre><code>${code.lines.join('\n')}</code></pre></div>`

// --- block walk ---------------------------------------------------------------

const LIST_ITEM = /^([ \t]*)([-*+]|\d+[.)])\s+(.*)$/
const indentWidth = (s) => [...s].reduce((n, c) => n + (c === '\t' ? 4 : 1), 0)

export function renderMessage(raw) {
  const text = String(raw ?? '').replace(/\u0000/g, '').replace(/\r\n?/g, '\n')
  const lines = stripComments(text.split('\n')).map(escapeHtml)
  const blocks = []
  let para = []
  let quote = []
  let list = null // { html, stack: [{ kind }] }
  let code = null // { lang, lines }
  let blanks = 0

  const flushPara = () => {
    if (para.length) blocks.push(`<p>${para.map(inline).join('<br>')}</p>`)
    para = []
  }
  const flushQuote = () => {
    if (quote.length) blocks.push(`<blockquote><p>${quote.map(inline).join('<br>')}</p></blockquote>`)
    quote = []
  }
  const closeList = () => {
    if (!list) return
    while (list.stack.length) list.html += `</li></${list.stack.pop().kind}>`
    blocks.push(list.html)
    list = null
  }
  const flushAll = () => { flushPara(); flushQuote(); closeList() }
  const emitBreaks = () => {
    if (blanks) blocks.push('<br>'.repeat(Math.min(blanks, MAX_BREAKS)))
    blanks = 0
  }
  const addItem = (indent, marker, body) => {
    const kind = /^\d/.test(marker) ? 'ol' : 'ul'
    list ??= { html: '', stack: [] }
    const st = list.stack
    const level = Math.min(2, Math.floor(indentWidth(indent) / 2), st.length)
    while (st.length > level + 1) list.html += `</li></${st.pop().kind}>`
    if (st.length === level + 1 && st[level].kind !== kind) list.html += `</li></${st.pop().kind}>`
    if (st.length === level + 1) {
      list.html += `</li><li>${inline(body)}`
    } else {
      st.push({ kind })
      list.html += `<${kind}><li>${inline(body)}`
    }
  }

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]
    if (code) {
      if (FENCE.test(line)) {
        blocks.push(codeHtml(code))
        code = null
      } else {
        code.lines.push(line)
      }
      continue
    }
    if (!line.trim()) {
      flushAll()
      blanks++
      continue
    }
    emitBreaks()
    let m
    if (FENCE.test(line)) {
      flushAll()
      const lang = /[A-Za-z0-9_+#.-]+/.exec(line.trim().slice(3))?.[0] ?? ''
      code = { lang: lang.toLowerCase(), lines: [] }
    } else if ((m = /^(#{1,6})\s+(.*)$/.exec(line.trim()))) {
      flushAll()
      blocks.push(`<h${m[1].length}>${inline(m[2].trim())}</h${m[1].length}>`)
    } else if (/^(-{3,}|\*{3,}|_{3,})$/.test(line.trim())) {
      flushAll()
      blocks.push('<hr>')
    } else if (line.startsWith('&gt;')) {
      flushPara()
      closeList()
      quote.push(line.slice(4).replace(/^ /, ''))
    } else if (line.startsWith('|') && isSeparator(lines[i + 1])) {
      flushAll()
      const head = cellsOf(line)
      const sep = lines[i + 1]
      const rows = []
      i += 2
      while (i < lines.length && lines[i].startsWith('|')) rows.push(cellsOf(lines[i++]))
      i--
      blocks.push(tableHtml(head, sep, rows))
    } else if ((m = LIST_ITEM.exec(line))) {
      flushPara()
      flushQuote()
      addItem(m[1], m[2], m[3].trim())
    } else {
      flushQuote()
      closeList()
      para.push(line.trim())
    }
  }
  if (code) {
    blocks.push(codeHtml(code))
  }
  flushAll()
  return blocks.join('\n')
}
