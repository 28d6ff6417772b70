// Cleaning of streamed model text before it is shown: tool-call markup goes,
// status tags go. One forward scan; no regular expression, so a hostile
// stream costs time in proportion to its length.

const BARS = new Set(['|', '｜'])
const isBlank = (c) => c === ' ' || c === '\t'
const isNameChar = (c) => (c >= 'a' && c <= 'z') || c === '_'
const STATUS_TAGS = ['【已解决】', '【进行中】']

// Reads a DSML tag at text[i] === '<'. Answers { end, name, closing } or null.
// gt(i) gives the index of the next ">" at or after i (or -1).
function readTag(text, i, gt) {
  let j = i + 1
  let closing = false
  if (text[j] === '/') { closing = true; j++ }
  const bars = () => {
    let n = 0
    while (j < text.length && (BARS.has(text[j]) || isBlank(text[j]))) {
      if (BARS.has(text[j])) n++
      j++
    }
    return n
  }
  if (bars() === 0) return null
  if (!text.startsWith('DSML', j)) return null
  j += 4
  if (bars() === 0) return null
  if (text[j] === '/') { closing = true; j++ }
  const nameStart = j
  while (j < text.length && isNameChar(text[j])) j++
  if (j === nameStart) return null
  const name = text.slice(nameStart, j)
  const close = gt(j)
  // A tag still being streamed runs to the end.
  return { end: close < 0 ? text.length : close + 1, name, closing }
}

export function stripDsml(text) {
  let gtAt = -2
  const gt = (from) => {
    if (gtAt !== -1 && gtAt < from) gtAt = text.indexOf('>', from)
    return gtAt
  }
  let out = ''
  let keepFrom = 0
  let open = null // name of the open block being removed
  let i = 0
  while (i < text.length) {
    const lt = text.indexOf('<', i)
    if (lt < 0) break
    const tag = readTag(text, lt, gt)
    if (!tag) { i = lt + 1; continue }
    if (open === null) {
      out += text.slice(keepFrom, lt)
      if (!tag.closing) open = tag.name
    } else if (tag.closing && tag.name === open) {
      open = null
    }
    i = keepFrom = tag.end
  }
  if (open === null) out += text.slice(keepFrom)
  return out
}

// Index of the first "{" followed by optional blanks and "tool" in quotes, or -1.
function toolObjectAt(text) {
  let i = text.indexOf('{')
  while (i >= 0) {
    let j = i + 1
    while (j < text.length && /\s/.test(text[j])) j++
    if (text.startsWith('"tool"', j)) return i
    i = text.indexOf('{', j)
  }
  return -1
}

function cutTrailingTagStart(text) {
  for (let n = Math.min(text.length, 4); n > 0; n--) {
    const tail = text.slice(text.length - n)
    if (STATUS_TAGS.some((t) => t.startsWith(tail))) return text.slice(0, text.length - n)
  }
  return text
}

export function cleanModelText(raw) {
  let text = stripDsml(String(raw ?? ''))
  const cuts = [text.indexOf('```'), toolObjectAt(text)].filter((n) => n >= 0)
  if (cuts.length) text = text.slice(0, Math.min(...cuts))
  for (const t of STATUS_TAGS) text = text.split(t).join('')
  return cutTrailingTagStart(text)
}

// Streamed text that opens like a tool call (after blanks).
export function looksLikeToolCall(raw) {
  const t = String(raw ?? '').trimStart()
  return t.startsWith('{') || t.startsWith('```')
}
