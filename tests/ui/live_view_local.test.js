// The live-view page with this computer's session browsers: frames and state come from the desktop commands.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, eventually } from './support/harness.js'

let s
let pip
let jpeg = ''
const inputs = []
let state = { live: true, url: 'https://example.test/a', title: 'A', width: 1024, height: 768 }

before(async () => {
  s = await startStack({
    handlers: {
      browser_pip_input: (a) => { inputs.push(a); return null },
      browser_state: () => state,
      browser_viewport: () => null,
    },
  })
  pip = s.page
  await pip.setViewportSize({ width: 800, height: 600 })
  await pip.goto(s.launcher.url + '/pip.html')
  jpeg = await pip.evaluate(() => {
    const c = document.createElement('canvas')
    c.width = 640; c.height = 400
    c.getContext('2d').fillRect(0, 0, 640, 400)
    return c.toDataURL('image/jpeg').split(',')[1]
  })
})
after(() => s?.close())

const frame = (sid, w = 1280, h = 800) => s.bridge.emit('browser-frame', { sid, b64: jpeg, w, h })
const canvasWidth = () => pip.evaluate(() => document.getElementById('view').width)

test('a local session: frames draw, the poll shows the address and selects the known size', async () => {
  await pip.locator('#view').click({ force: true })
  assert.equal(inputs.length, 0, 'nothing before the first frame')
  await frame('L1')
  await eventually(async () => (await canvasWidth()) === 640, 'drawn')
  await eventually(async () => (await pip.locator('#addr').innerText()) === 'https://example.test/a', 'address from the poll')
  assert.equal(await pip.locator('#size').inputValue(), '1024x768')
  assert.ok(s.bridge.calls.filter(([n]) => n === 'browser_pip_input' || n === 'browser_viewport').length === 0, 'selecting from the poll sends nothing')
  state = { ...state, width: 800, height: 600 }
  const polls = s.bridge.calls.filter(([n]) => n === 'browser_state').length
  await eventually(() => s.bridge.calls.filter(([n]) => n === 'browser_state').length > polls, 'polled again')
  assert.equal(await pip.locator('#size').inputValue(), '1024x768', 'an unlisted size leaves the selector')
})

test('a frame with w 0 keeps the last frame size; fit off maps by the natural canvas', async () => {
  await frame('L1', 0, 0)
  const box = await pip.locator('#view').boundingBox()
  await pip.locator('#fit').uncheck()
  const nat = await pip.locator('#view').boundingBox()
  await pip.mouse.click(nat.x + nat.width / 2, nat.y + nat.height / 2)
  await eventually(() => inputs.length === 1, 'click')
  assert.equal(inputs[0].sid, 'L1')
  assert.equal(inputs[0].args.kind, 'mouse')
  assert.ok(Math.abs(inputs[0].args.x - 640) < 2 && Math.abs(inputs[0].args.y - 400) < 2, JSON.stringify(inputs[0].args))
  await pip.locator('#fit').check()
  assert.ok(box.width > 0)
})

test('mouse, wheel, buttons and the size selector reach the local session', async () => {
  const n = inputs.length
  const box = await pip.locator('#view').boundingBox()
  const cx = box.x + box.width / 2
  const cy = box.y + box.height / 2
  await pip.mouse.dblclick(cx, cy)
  await pip.mouse.click(cx, cy, { button: 'right' })
  await pip.mouse.move(cx, cy)
  await pip.mouse.wheel(30, 120)
  await pip.locator('#back').click()
  await pip.locator('#reload').click()
  await eventually(() => inputs.length === n + 6, 'six inputs')
  const got = inputs.slice(n).map(({ sid, args }) => [sid, args.kind, args.action ?? '', args.dx ?? '', args.dy ?? ''])
  assert.deepEqual(got, [
    ['L1', 'mouse', 'click', '', ''], ['L1', 'mouse', 'dbl', '', ''], ['L1', 'mouse', 'right', '', ''],
    ['L1', 'wheel', '', 30, 120], ['L1', 'nav', 'back', '', ''], ['L1', 'nav', 'reload', '', ''],
  ])
  const wheel = inputs[n + 3].args
  assert.ok(Math.abs(wheel.x - 640) < 2 && Math.abs(wheel.y - 400) < 2, JSON.stringify(wheel))
  await pip.locator('#size').selectOption('1280x720')
  await eventually(() => s.bridge.calls.some(([c]) => c === 'browser_viewport'), 'viewport set')
  assert.deepEqual(s.bridge.calls.filter(([c]) => c === 'browser_viewport').map(([, a]) => a), [{ sid: 'L1', width: 1280, height: 720 }])
  assert.equal(inputs.length, n + 6, 'a local size change is no page input')
  // A browser without a fixed size brings the selector back to 跟随窗口, and that sends nothing.
  state = { ...state, width: 0, height: 0 }
  await eventually(async () => (await pip.locator('#size').inputValue()) === '0x0', 'follows the window')
  assert.equal(s.bridge.calls.filter(([c]) => c === 'browser_viewport').length, 1)
  state = { ...state, width: 800, height: 600 }
  inputs.splice(n)
})

test('frames of a second session switch to it at once; a closed browser takes no input', async () => {
  await frame('L2')
  await pip.locator('#view').dispatchEvent('keydown', { key: 'F13' })
  await pip.locator('#view').dispatchEvent('keydown', { key: 'é' })
  await pip.locator('#view').press('Control+Alt+Delete')
  await eventually(() => inputs.length === 2, 'key')
  assert.deepEqual(inputs[1], { sid: 'L2', args: { kind: 'key', keys: 'ctrl+alt+delete' } })
  state = { live: false }
  await s.bridge.emit('browser-live', { sid: 'L2', on: false })
  await eventually(async () => (await pip.locator('#addr').innerText()) === '浏览器已收工', 'closed')
  await pip.locator('#reload').click()
  await pip.locator('#view').press('a')
  await new Promise((r) => setTimeout(r, 200))
  assert.equal(inputs.length, 2)
})

test('before any frame size is known a click scales by the drawn canvas', async () => {
  const fresh = await s.context.newPage()
  await fresh.setViewportSize({ width: 800, height: 600 })
  await fresh.goto(s.launcher.url + '/pip.html')
  const small = await fresh.evaluate(() => {
    const c = document.createElement('canvas')
    c.width = 300; c.height = 150
    c.getContext('2d').fillRect(0, 0, 300, 150)
    return c.toDataURL('image/jpeg').split(',')[1]
  })
  state = { live: true, url: 'https://example.test/b', width: 0, height: 0 }
  const seen = inputs.length
  await s.bridge.emit('browser-frame', { sid: 'L3', b64: small, w: 0, h: 0 })
  await eventually(async () => (await fresh.locator('#addr').innerText()) !== '等待浏览器…', 'switched')
  await eventually(() => fresh.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(true)))), 'drawn')
  const box = await fresh.locator('#view').boundingBox()
  await fresh.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
  await eventually(() => inputs.length === seen + 1, 'click')
  const { args } = inputs.at(-1)
  assert.ok(Math.abs(args.x - 150) < 2 && Math.abs(args.y - 75) < 2, JSON.stringify(args))
  await fresh.close()
})
