// Edge cases of the task session view driven event by event through a live stream.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, pauseClock } from './support/harness.js'

let s
const NOW_S = Math.floor(new Date('2026-12-27T10:00:00+08:00').getTime() / 1000)
const sse = (ev) => `data: ${JSON.stringify(ev)}\n\n`
const open = []
let seq = 1
function push(kind, extra = {}) {
  const ev = { seq: ++seq, kind, text: '', data: {}, ts: NOW_S + seq, ...extra }
  for (const w of open) w(sse(ev))
}

before(async () => {
  s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' }, handlers: { get_state: () => ({ device: '本机A' }) } })
  signInService(s.cloud)
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: { used: 0, quota: 0 } }))
  m.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  m.on('GET /projects', () => ({ json: { projects: [{ id: 'c1', name: '云端', source: 'cloud', path: '云端', session_count: 1 }] } }))
  m.on('GET /projects/c1/sessions', () => ({ json: { sessions: [{ id: 'e1', title: '边角', state: 'executing', updated_at: NOW_S }] } }))
  m.on('GET /sessions/e1', () => ({ json: { events: [
    { seq: 1, kind: 'task_user', text: '开始', data: {}, ts: NOW_S },
  ] } }))
  m.on('GET /sessions/e1/events', () => ({ stream: (write, gone) => {
    open.push(write)
    return gone.then(() => open.splice(open.indexOf(write), 1))
  } }))
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('[data-session="e1"] .sess-open').click()
  await eventually(() => open.length === 1, 'stream open')
})
after(() => s?.close())

const chip = () => s.page.locator('[data-part="state-chip"]')

test('streamed text: deltas show cleaned with a cursor, a trailing tag start is cut, reset clears', async () => {
  const { page } = s
  push('task_state', { data: { to: 'running' } })
  await chip().filter({ hasText: '运行中' }).waitFor()
  push('task_delta', { seq: seq, data: { delta: '正在整理【已解' } })
  await page.locator('.streaming', { hasText: '正在整理 ▌' }).waitFor()
  assert.equal(await page.locator('.streaming').textContent(), '正在整理 ▌')
  push('task_delta', { seq: seq, data: { reset: true } })
  await page.locator('.t-working', { hasText: 'Yelva正在干活' }).waitFor()
  push('task_delta', { seq: seq, data: { delta: '{"tool": "run_cmd"' } })
  await page.locator('.t-working', { hasText: '正在调用工具…' }).waitFor()
})

test('asks: a habit ask without options offers 确认 and 取消; six options show four', async () => {
  const { page } = s
  push('task_habit_ask', { text: '以后都这样？' })
  push('task_ask', { text: '选哪个', data: { options: ['1', '2', '3', '4', '5', '6'] } })
  const habit = page.locator('.t-item.ask', { hasText: '以后都这样？' })
  await habit.waitFor()
  assert.deepEqual(await habit.locator('.ask-opts button').allTextContents(), ['确认', '取消'])
  assert.equal(await habit.locator('h4').textContent(), 'Yelva提议设惯例')
  assert.deepEqual(await page.locator('.t-item.ask', { hasText: '选哪个' }).locator('.ask-opts button').allTextContents(), ['1', '2', '3', '4'])
  // An option goes out as a message at once, although the run is executing, and every open card is answered.
  s.moxdal.on('POST /sessions/e1/chat', () => ({ json: { ok: true } }))
  await page.locator('.t-item.ask', { hasText: '选哪个' }).getByRole('button', { name: '2', exact: true }).click()
  await eventually(() => s.moxdal.count('POST /sessions/e1/chat') === 1, 'answer sent')
  assert.equal(s.moxdal.requests.find((r) => r.path === '/sessions/e1/chat').body.text, '2')
  await habit.getByText('已答复').waitFor()
  await page.locator('.t-item.ask', { hasText: '选哪个' }).getByText('已答复').waitFor()
  assert.equal(await page.locator('.t-queue').count(), 0)
})

test('done without a conclusive result reads 待续 and shows no acceptance card', async () => {
  const { page } = s
  push('task_state', { data: { to: 'done', tools: 3, conclusive: false } })
  await chip().filter({ hasText: '待续' }).waitFor()
  await page.locator('[data-part="done-strip"]', { hasText: '待续' }).waitFor()
  assert.equal(await page.locator('[data-part="acceptance"]').count(), 0)
})

test('an acceptance followed by a new run returns the record to not accepted; the card shows again at the next done', async () => {
  const { page, moxdal } = s
  moxdal.on('POST /sessions/e1/accept', () => ({ json: { status: 'accepted' } }))
  moxdal.on('GET /sessions/e1/deliverables', () => ({ json: { versions: [{}] } }))
  push('task_state', { data: { to: 'running' } })
  push('task_state', { data: { to: 'done', tools: 2, conclusive: true } })
  const card = page.locator('[data-part="acceptance"]')
  await card.waitFor()
  await card.getByRole('button', { name: '通过验收' }).click()
  await page.locator('[data-part="accepted"]').waitFor()
  const accepted = await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-e1')))
  assert.ok(accepted.acceptedAt > 0)
  push('task_state', { data: { to: 'running' } })
  await eventually(async () => (await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-e1')))).acceptedAt === 0, 'invalidated')
  push('task_state', { data: { to: 'done', tools: 1, conclusive: true } })
  await card.waitFor()
})

test('存为模板 keeps the first message as a template of the project, listed in the panel', async () => {
  const { page } = s
  const card = page.locator('[data-part="acceptance"]')
  await card.getByRole('button', { name: '存为模板' }).click()
  await card.getByRole('button', { name: '已存模板' }).waitFor()
  assert.equal(await card.getByRole('button', { name: '已存模板' }).isDisabled(), true)
  const [tpl, ...rest] = await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-tpl-u1')))
  assert.equal(rest.length, 0)
  assert.deepEqual([tpl.name, tpl.projectId, tpl.projectName, tpl.goal], ['云端', 'c1', '云端', '开始'])
  await page.locator('[data-part="templates"] summary small', { hasText: '1' }).waitFor()
  await page.locator('[data-part="templates"] summary').click()
  await page.locator('[data-part="templates"] .tpl-row', { hasText: '云端' }).waitFor()
  await page.locator('[data-part="templates"] summary').click()
})

test('rework: the input asks what fell short, and the next message reports the rework with it as the reason', async () => {
  const { page, moxdal } = s
  moxdal.on('POST /sessions/e1/chat', () => ({ json: { ok: true } }))
  moxdal.on('POST /sessions/e1/rework', () => ({ json: { ok: true } }))
  await page.locator('[data-part="acceptance"]').getByRole('button', { name: '返工' }).click()
  const box = page.locator('.composer textarea')
  assert.equal(await box.inputValue(), '没达标的地方：')
  assert.equal(await page.evaluate(() => document.activeElement?.tagName), 'TEXTAREA')
  assert.equal(await page.locator('[data-part="acceptance"]').count(), 0, 'no card in rework mode')
  await box.fill('没达标的地方：第二页缺图')
  await box.press('Enter')
  await eventually(() => moxdal.count('POST /sessions/e1/rework') === 1, 'rework reported')
  assert.equal(moxdal.requests.find((r) => r.path === '/sessions/e1/rework').body.reason, '没达标的地方：第二页缺图')
  assert.equal(moxdal.requests.filter((r) => r.path === '/sessions/e1/chat').at(-1).body.text, '没达标的地方：第二页缺图')
})

test('four images attached: a fifth pick shows the limit text and is not added', async () => {
  const { page } = s
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64')
  const file = (i) => ({ name: `p${i}.png`, mimeType: 'image/png', buffer: png })
  await page.locator('.composer input[type=file]').setInputFiles([file(1), file(2), file(3), file(4)])
  await eventually(async () => (await page.locator('.composer .thumbs img').count()) === 4, 'four thumbnails')
  await page.getByRole('button', { name: '添加图片' }).click()
  await page.getByText('一次最多带 4 张图，先删几张再添').waitFor()
  assert.equal(await page.locator('.composer .thumbs img').count(), 4)
})
