// The live-view page /pip.html next to the main page, linked by the fake bridge's page events.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, savePath, pauseClock } from './support/harness.js'

let s
let pip
const NOW_S = Math.floor(new Date('2026-12-27T10:00:00+08:00').getTime() / 1000)
let jpeg = ''
let frameLive = true
const localInputs = []

before(async () => {
  s = await startStack({
    contextOptions: { timezoneId: 'Asia/Shanghai' },
    handlers: {
      get_state: () => ({ device: '本机A' }),
      browser_pip_open: () => null,
      browser_pip_input: (a) => { localInputs.push(a); return null },
      browser_state: () => ({ live: false }),
    },
  })
  signInService(s.cloud)
  const m = s.moxdal
  m.on('GET /projects', () => ({ json: { projects: [{ id: 'c1', name: '云端调研', source: 'cloud', path: '云端调研', session_count: 1 }] } }))
  m.on('GET /projects/c1/sessions', () => ({ json: { sessions: [{ id: 'w1', title: '看网页', state: 'executing', updated_at: NOW_S }] } }))
  m.on('GET /sessions/w1', () => ({ json: {
    dir: { source: 'cloud', path: '云端调研' },
    events: [
      { seq: 1, kind: 'task_state', data: { to: 'running' }, ts: NOW_S - 10 },
      { seq: 2, kind: 'task_tool', text: '打开网页', data: { tool: 'browser.open' }, ts: NOW_S - 5 },
    ],
  } }))
  m.on('GET /sessions/w1/events', () => ({ stream: (_w, gone) => gone }))
  m.on('GET /sessions/w1/browser/frame', () => ({ json: frameLive ? { live: true, b64: jpeg, w: 1280, h: 720 } : { live: false } }))
  m.on('POST /sessions/w1/browser/input', () => ({ json: { ok: true } }))
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
  jpeg = await s.page.evaluate(() => {
    const c = document.createElement('canvas')
    c.width = 1280; c.height = 720
    const g = c.getContext('2d')
    g.fillStyle = '#3b82f6'; g.fillRect(0, 0, 1280, 720)
    g.fillStyle = '#fff'; g.fillRect(600, 320, 80, 80)
    return c.toDataURL('image/jpeg', 0.7).split(',')[1]
  })
  pip = await s.context.newPage()
  await pip.setViewportSize({ width: 640, height: 560 })
  await pip.goto(s.launcher.url + '/pip.html')
})
after(() => s?.close())

const inputs = () => s.moxdal.requests.filter((r) => r.path === '/sessions/w1/browser/input').map((r) => r.body)

test('the page waits for a browser until a frame arrives', async () => {
  assert.equal(await pip.locator('#addr').innerText(), '等待浏览器…')
  await pip.locator('#view').click({ force: true })
  assert.equal(localInputs.length, 0)
})

test('the cloud relay draws frames in the live page until live turns false', async () => {
  const { page, moxdal, bridge } = s
  await page.locator('[data-session="w1"] .sess-open').click()
  const chip = page.getByRole('button', { name: '实况' })
  await chip.waitFor()
  await chip.click()
  await eventually(() => bridge.calls.some(([n]) => n === 'browser_pip_open'), 'window opened')
  await page.clock.runFor(1500)
  await eventually(() => moxdal.count('GET /sessions/w1/browser/frame') === 1, 'frame fetched')
  await eventually(() => pip.evaluate(() => document.getElementById('view').width === 1280), 'frame drawn')
  assert.equal(bridge.events.filter(([n]) => n === 'browser-frame')[0][1].src, 'cloud')
  await pip.screenshot({ path: savePath('live-view.png') })
  await page.clock.runFor(1500)
  await eventually(() => moxdal.count('GET /sessions/w1/browser/frame') === 2, 'second frame')
  frameLive = false
  await page.clock.runFor(1500)
  await eventually(() => moxdal.count('GET /sessions/w1/browser/frame') === 3, 'last fetch')
  await page.getByRole('button', { name: '实况' }).waitFor({ state: 'detached' })
  await page.clock.runFor(6000)
  await new Promise((r) => setTimeout(r, 150))
  assert.equal(moxdal.count('GET /sessions/w1/browser/frame'), 3, 'relay stopped')
})

test('a letterboxed click reaches the cloud mapped through the drawn image; a band click sends nothing', async () => {
  const box = await pip.locator('#view').boundingBox()
  // The stage is taller than 16:9 here, so bands lie above and below the image.
  const drawnH = box.width * 720 / 1280
  assert.ok(box.height - drawnH > 20, 'bands exist')
  await pip.mouse.click(box.x + box.width / 2, box.y + box.height / 2)
  await eventually(() => inputs().length === 1, 'input posted')
  const [a] = inputs()
  assert.equal(a.kind, 'mouse')
  assert.equal(a.action, 'click')
  assert.ok(Math.abs(a.x - 640) < 1.5 && Math.abs(a.y - 360) < 1.5, JSON.stringify(a))
  await pip.mouse.click(box.x + box.width / 2, box.y + 3)
  await pip.locator('#view').press('Shift+A')
  await eventually(() => inputs().length === 2, 'key posted')
  assert.deepEqual(inputs()[1], { kind: 'key', keys: 'shift+a' })
  assert.equal(localInputs.length, 0, 'cloud input never goes to the desktop command')
  assert.equal(s.bridge.calls.filter(([n]) => n === 'browser_state').length, 0, 'cloud sessions are never polled')
})

test('the size selector sends the wanted page size to the cloud, 跟随窗口 as 0 × 0', async () => {
  const before = inputs().length
  const cases = [
    ['390x844', { kind: 'viewport', width: 390, height: 844 }],
    ['1440x900', { kind: 'viewport', width: 1440, height: 900 }],
    ['0x0', { kind: 'viewport', width: 0, height: 0 }],
  ]
  for (const [i, [value, body]] of cases.entries()) {
    await pip.locator('#size').selectOption(value)
    await eventually(() => inputs().length === before + i + 1, `viewport ${value} posted`)
    assert.deepEqual(inputs().at(-1), body, value)
  }
  assert.equal(s.bridge.calls.filter(([n]) => n === 'browser_viewport').length, 0, 'a cloud page size never goes to the desktop command')
})
