import { test } from 'node:test'
import assert from 'node:assert/strict'
import { renderMessage, rewriteImageSrc } from '../../ui/src/lib/markdown.js'
import { isImageFile, scaledSize } from '../../ui/src/lib/images.js'
import { EDGE_CASES, HOSTILE_CASES } from './support/markdown_cases.js'

test('renderer edge lines', () => {
  for (const [what, input, want] of EDGE_CASES) {
    const got = renderMessage(input)
    if (typeof want === 'function') assert.ok(want(got), `${what}: ${got}`)
    else assert.equal(got, want, what)
  }
})

test('hostile inputs keep every tag and attribute the renderer\'s own', () => {
  const ownTag = /^<\/?(p|br|h[1-6]|hr|blockquote|ul|ol|li|div|table|thead|tbody|tr|th|td|span|button|pre|code|a|img|strong|em|del)( [a-z-]+="[^"<>]*")*>$/
  for (const input of HOSTILE_CASES) {
    const html = renderMessage(input)
    for (const tag of html.match(/<[^>]*>/g) ?? []) assert.match(tag, ownTag, `${input} → ${html}`)
    for (const [, url] of html.matchAll(/(?:href|src)="([^"]*)"/g)) assert.match(url, /^https?:\/\//, input)
    assert.doesNotMatch(html, /<(script|iframe|svg|u|i|b)[ >]/i, input)
    assert.equal((html.match(/<img /g) ?? []).length, (html.match(/<a class="md-img"/g) ?? []).length, input)
  }
})

test('image source rewrite', () => {
  const cases = [
    ['http://example.com/a.png', 'https://example.com/a.png'],
    ['https://mmbiz.qpic.cn/a.jpg', 'https://mmbiz.qpic.cn/a.jpg?wbv=2'],
    ['http://wx.qlogo.cn/a?x=1#f', 'https://wx.qlogo.cn/a?x=1&wbv=2#f'],
    ['https://qpic.cn.evil.com/a', 'https://qpic.cn.evil.com/a'],
    ['https://notqpic.cn/a', 'https://notqpic.cn/a'],
    ['https://mmbiz.qpic.cn/a?wbv=2', 'https://mmbiz.qpic.cn/a?wbv=2'],
  ]
  for (const [from, to] of cases) assert.equal(rewriteImageSrc(from), to, from)
})

test('image files and the upload size', () => {
  const files = [
    [{ type: 'image/png', name: 'a' }, true],
    [{ type: '', name: 'x.PNG' }, true],
    [{ type: '', name: 'x.Jpeg' }, true],
    [{ type: '', name: 'x.txt' }, false],
    [{ type: 'text/plain', name: 'x.png' }, false],
  ]
  for (const [f, want] of files) assert.equal(isImageFile(f), want, JSON.stringify(f))
  assert.deepEqual(scaledSize(4000, 3000), { width: 1600, height: 1200 })
  assert.deepEqual(scaledSize(800, 600), { width: 800, height: 600 })
  assert.deepEqual(scaledSize(10000, 3), { width: 1600, height: 1 })
})
