// The tasks panel's paging, marks and timed refresh, and the session view's plan,
// endings, header chips and composer limits against scripted event streams.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, pauseClock } from './support/harness.js'

let s
const NOW_S = Math.floor(new Date('2026-12-27T10:00:00+08:00').getTime() / 1000)
const MB = 1048576
const sse = (ev) => `data: ${JSON.stringify(ev)}\n\n`
const ev = (seq, kind, extra = {}) => ({ seq, kind, text: '', data: {}, ts: NOW_S - 600 + seq, ...extra })
const here = { source: 'desktop', share: 'work', path: 'repo', device: '本机A' }
const elsewhere = { source: 'desktop', share: 'work', path: 'other', device: '别的电脑' }

// Sessions the server knows; x1 and y1 keep a scripted stream open.
const details = {
  x1: { dir: here, events: [ev(1, 'task_user', { text: '开始干' }), ev(2, 'task_state', { data: { to: 'running' } })] },
  y1: { dir: elsewhere, events: [ev(1, 'task_user', { text: '别处的活' }), ev(2, 'task_state', { data: { to: 'running' } })] },
  t1: { dir: elsewhere, events: [
    { seq: 1, kind: 'task_user', text: '按模板跑', data: {}, ts: NOW_S - 300 },
    { seq: 2, kind: 'task_state', text: '', data: { to: 'running' }, ts: NOW_S - 299 },
    { seq: 3, kind: 'task_state', text: '', data: { to: 'done', tools: 1, conclusive: true, landed: true }, ts: NOW_S - 170 },
  ] },
}
const fillers = Array.from({ length: 6 }, (_, i) => ({ id: `r${i + 2}`, title: `旧活${i + 2}`, state: 'done', landed: true, updated_at: NOW_S - 100 * (i + 2) }))
for (const f of fillers) details[f.id] = { dir: here, events: [ev(1, 'task_user', { text: f.title }), ev(2, 'task_state', { data: { to: 'done', tools: 0, landed: true } })] }
const rows = {
  p1: [{ id: 'x1', title: '主任务', state: 'executing', updated_at: NOW_S - 5 }, ...fillers],
  p2: [{ id: 'y1', title: '别处', state: 'executing', updated_at: NOW_S - 5 }, { id: 't1', title: '模板跑的', state: 'done', landed: true, updated_at: NOW_S - 170 }],
}
const streams = { x1: [], y1: [] }
const opened = { x1: 0, y1: 0 }
const seqOf = { x1: 2, y1: 2 }
function push(sid, kind, extra = {}) {
  const e = ev(++seqOf[sid], kind, extra)
  for (const w of streams[sid]) w(sse(e))
  return e
}
const computers = [{ name: '电脑01', online: false, shares: [] }, { name: '本机A', online: true, shares: [{ name: 'work', mode: 'rw' }] },
  ...Array.from({ length: 10 }, (_, i) => ({ name: `电脑${i + 2}`, online: true, shares: [] }))]
let usage = { used: 150 * MB, quota: 1024 * MB }
const liveSids = ['x1']

before(async () => {
  s = await startStack({
    contextOptions: { timezoneId: 'Asia/Shanghai' },
    handlers: {
      get_state: () => ({ device: '本机A' }),
      land_check: () => ({ landed: false }),
      browser_live_now: () => ({ sids: liveSids }),
    },
  })
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/providers/deepseek/api-key', () => envelope({ api_key: 'sk-t' }))
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: usage }))
  m.on('GET /homenode/my', () => ({ json: { enabled: true, devices: computers } }))
  m.on('GET /projects', () => ({ json: { projects: [
    { id: 'p1', name: '主仓', source: 'desktop', device: '本机A', share: 'work', path: 'repo', session_count: 7 },
    { id: 'p2', name: '别处仓', source: 'desktop', device: '别的电脑', share: 'work', path: 'other', session_count: 2 },
  ] } }))
  for (const [pid, list] of Object.entries(rows)) m.on(`GET /projects/${pid}/sessions`, () => ({ json: { sessions: list } }))
  for (const [sid, d] of Object.entries(details)) {
    m.on(`GET /sessions/${sid}`, () => ({ json: { events: d.events, dir: d.dir, brain: null } }))
    m.on(`GET /sessions/${sid}/events`, () => ({ stream: (write, gone) => {
      if (!streams[sid]) return gone
      streams[sid].push(write)
      opened[sid]++
      return gone.then(() => streams[sid].splice(streams[sid].indexOf(write), 1))
    } }))
  }
  for (const sid of ['x1', 'y1']) {
    m.on(`POST /sessions/${sid}/chat`, () => ({ json: { ok: true } }))
    m.on(`POST /sessions/${sid}/brain`, () => ({ json: { ok: true } }))
  }
  m.on('POST /sessions/x1/accept', () => ({ json: { status: 'accepted' } }))
  m.on('GET /sessions/x1/deliverables', () => ({ json: { versions: [{}, {}] } }))
  m.on('GET /sessions/x1/artifacts/raw', () => ({ json: { kind: 'file' } }))
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

const sessionRows = (pid) => s.page.locator(`[data-project="${pid}"] .sess-row`)
const unread = (sid) => s.page.locator(`[data-session="${sid}"] .dot`).getAttribute('data-unread')
const disk = () => s.page.locator('[data-part="disk"] small')
async function openRow(sid) {
  const n = opened[sid]
  await s.page.locator(`[data-session="${sid}"] .sess-open`).click()
  if (streams[sid]) await eventually(() => opened[sid] === n + 1, `${sid} stream open`)
}

test('panel: five sessions then all then five again; ten computers then the rest; 本机 on this one; usage with its quota', async () => {
  const { page } = s
  await eventually(async () => (await sessionRows('p1').count()) === 5, 'five sessions')
  await page.locator('[data-project="p1"]').getByRole('button', { name: '显示更多（2）' }).click()
  assert.equal(await sessionRows('p1').count(), 7)
  await page.locator('[data-project="p1"]').getByRole('button', { name: '收起' }).click()
  assert.equal(await sessionRows('p1').count(), 5)
  await page.locator('[data-project="p1"]').getByRole('button', { name: '显示更多（2）' }).waitFor()
  // Two sessions are fewer than five: neither button.
  assert.equal(await page.locator('[data-project="p2"]').getByRole('button', { name: /显示更多|收起/ }).count(), 0)

  const pcs = page.locator('[data-part="computers"] .pc')
  assert.equal(await pcs.count(), 10)
  await page.getByRole('button', { name: '更多（还有 2 台）' }).click()
  assert.equal(await pcs.count(), 12)
  assert.equal(await page.getByRole('button', { name: /更多（还有/ }).count(), 0)
  assert.deepEqual(await pcs.filter({ has: page.locator('.chip', { hasText: '本机' }) }).locator('b').allTextContents(), ['本机A'])

  assert.equal(await disk().textContent(), '已用 150 MB / 1024 MB')
})

test('read marks outlive a reload; the panel reloads every 30 s while visible and a newer update is unread again', async () => {
  const { page, moxdal } = s
  assert.equal(await unread('r2'), 'true', 'never opened')
  await openRow('r2')
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-read-r2')).at), NOW_S - 200)
  await page.reload()
  await page.locator('.topbar').waitFor()
  await pauseClock(page)
  await page.locator('[data-session="r2"]').waitFor()
  assert.equal(await unread('r2'), 'false')
  assert.equal(await unread('r3'), 'true')

  // Find the period's phase to within a second, then check the next period.
  const settle = () => new Promise((r) => setTimeout(r, 100))
  let before = moxdal.count('GET /projects')
  for (let i = 0; i < 31 && moxdal.count('GET /projects') === before; i++) { await page.clock.runFor(1000); await settle() }
  assert.equal(moxdal.count('GET /projects'), before + 1, 'a refresh within 30 s')
  before += 1
  usage = { used: 52.44 * MB, quota: 0 }
  fillers[0].updated_at = NOW_S - 1
  await page.clock.runFor(28_900)
  await settle()
  assert.equal(moxdal.count('GET /projects'), before, 'not before 30 s')
  await page.clock.runFor(1_100)
  await eventually(() => moxdal.count('GET /projects') === before + 1, 'refreshed at 30 s')
  await eventually(async () => (await disk().textContent()) === '已用 52.4 MB', 'usage without a quota')
  await eventually(async () => (await unread('r2')) === 'true', 'a newer update is unread')

  // A hidden page does not reload.
  await page.evaluate(() => Object.defineProperty(document, 'hidden', { configurable: true, get: () => true }))
  await page.clock.runFor(60_000)
  await new Promise((r) => setTimeout(r, 150))
  assert.equal(moxdal.count('GET /projects'), before + 1)
  await page.evaluate(() => delete document.hidden)
})

test('a template\'s run time is kept at its session\'s first completion only, and listed as 上次用时', async () => {
  const { page } = s
  const tpl = () => page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-tpl-u1'))[0])
  await page.evaluate(() => {
    localStorage.setItem('pellix-task-tpl-u1', JSON.stringify([{ id: 'tp1', name: '周报模板', projectId: 'p2', projectName: '别处仓', goal: 'g', criteria: '', lastRunSec: null, lastRunAt: 0, createdAt: 1 }]))
    localStorage.setItem('pellix-task-acc-t1', JSON.stringify({ criteria: '', launchedAt: 1, acceptedAt: 0, elapsedSec: 0, tplId: 'tp1', tplUid: 'u1' }))
    window.dispatchEvent(new Event('pellix-tpl'))
  })
  await openRow('t1')
  await eventually(async () => (await tpl()).lastRunSec === 130, 'run time kept')
  assert.ok((await tpl()).lastRunAt > 0)
  assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-t1')))).elapsedSec, 130)
  await page.locator('[data-part="templates"] summary').click()
  await page.locator('.tpl-row', { hasText: '周报模板' }).getByText('别处仓 · 上次用时 2 分钟').waitFor()
  await page.locator('[data-part="templates"] summary').click()

  // Opened again, the session is no first completion: the template stays as it is.
  await page.evaluate(() => {
    const list = JSON.parse(localStorage.getItem('pellix-task-tpl-u1'))
    Object.assign(list[0], { lastRunSec: 5, lastRunAt: 7 })
    localStorage.setItem('pellix-task-tpl-u1', JSON.stringify(list))
  })
  await openRow('r3')
  await openRow('t1')
  await page.locator('[data-part="acceptance"]').waitFor()
  await new Promise((r) => setTimeout(r, 150))
  assert.deepEqual([(await tpl()).lastRunSec, (await tpl()).lastRunAt], [5, 7])
})

test('header chips: 实况 for a session the browser is live for; the brain chip and notes follow the model menu', async () => {
  const { page } = s
  const header = page.locator('.task-header')
  await openRow('y1')
  await header.locator('[data-part="state-chip"]', { hasText: '运行中' }).waitFor()
  assert.equal(await header.getByRole('button', { name: '实况' }).count(), 0, 'not among the live sessions')
  assert.equal(await header.locator('.chip.brain').textContent(), '别的电脑')
  await openRow('x1')
  await header.getByRole('button', { name: '实况' }).waitFor()

  await page.evaluate(() => {
    localStorage.setItem('pellix.modelServices.v1', JSON.stringify([
      { id: 'svc1', providerId: 'deepseek', model: 'deepseek-chat', apiBase: 'https://api.deepseek.com', alias: '小深' },
      { id: 'svc2', providerId: 'deepseek', model: 'deepseek-reasoner', apiBase: 'https://api.deepseek.com' },
    ]))
    localStorage.removeItem('pellix.task.brain.v1')
    localStorage.setItem('pellix.task.thinking.v1', 'off')
  })
  const brainChip = () => header.locator('.chip.brain').textContent()
  const menu = page.locator('[data-part="model"]')
  const steps = [
    { act: () => page.locator('.menu .switch-row input').click(), chip: '本机A · 云端模型 · 深度思考', note: '深度思考已开：正在跑的这一轮跑完，下一轮起放开思考（仍限预算）', label: '已开启 · 仍限预算' },
    { act: () => page.locator('.menu .switch-row input').click(), chip: '本机A', note: '深度思考已关：正在跑的这一轮跑完，下一轮起压浅思考', label: '已关闭 · 跑得更快' },
    { act: () => page.getByRole('menuitem', { name: '小深' }).click(), chip: '本机A · 小深', note: '已选「小深」：正在跑的这一轮跑完，下一轮起用它' },
    { act: () => page.getByRole('menuitem', { name: /deepseek-reasoner/ }).click(), chip: /^本机A · .+\[deepseek-reasoner\]$/, note: /^已选「.+deepseek-reasoner.*」：正在跑的这一轮跑完，下一轮起用它$/ },
    { act: () => page.getByRole('menuitem', { name: '云端模型' }).click(), chip: '本机A', note: '已选云端模型：正在跑的这一轮跑完，下一轮起回到云端模型链' },
  ]
  for (const [i, st] of steps.entries()) {
    const posts = s.moxdal.count('POST /sessions/x1/brain')
    await menu.click()
    await st.act()
    await eventually(() => s.moxdal.count('POST /sessions/x1/brain') === posts + 1, `step ${i}: brain sent`)
    await page.locator('.t-item.note').filter({ hasText: st.note }).last().waitFor()
    if (st.chip instanceof RegExp) await eventually(async () => st.chip.test(await brainChip()), `step ${i}: chip`)
    else await eventually(async () => (await brainChip()) === st.chip, `step ${i}: chip ${st.chip}`)
    if (st.label) {
      await menu.click()
      assert.equal(await page.locator('.menu .switch-row small').textContent(), st.label, `step ${i}`)
      await menu.click()
    }
  }

  // Without a session yet the notes speak of the task to come.
  await page.locator('[data-project="p1"]').getByRole('button', { name: '在这个项目里发起新对话' }).click()
  await page.getByText('目录已就位，就差一句交代').waitFor()
  await menu.click()
  await page.locator('.menu .switch-row input').click()
  await page.locator('.t-item.note', { hasText: '深度思考已开：这场任务放开思考，但仍限预算' }).waitFor()
  await menu.click()
  await page.locator('.menu .switch-row input').click()
  await page.locator('.t-item.note', { hasText: '深度思考已关：这场任务压浅思考，跑得更快' }).waitFor()
  await menu.click()
  await page.getByRole('menuitem', { name: '小深' }).click()
  await page.locator('.t-item.note', { hasText: '这场任务就用「小深」跑，进度照常上云' }).waitFor()
  await menu.click()
  await page.getByRole('menuitem', { name: '云端模型' }).click()
  await page.locator('.t-item.note', { hasText: '已选云端模型：任务走云端模型链' }).waitFor()
})

test('plan: open while running with the done count, closed to the doing item at the end, cleared by the next run', async () => {
  const { page } = s
  await openRow('x1')
  const plan = page.locator('[data-part="plan"]')
  push('x1', 'task_plan', { data: { items: [{ text: '读代码', status: 'done' }, { text: '改测试', status: 'doing' }, { text: '  ' }, { text: '提交', status: 'weird' }] } })
  await plan.locator('.plan-count', { hasText: '1/3' }).waitFor()
  assert.equal(await plan.textContent().then((t) => t.startsWith('任务清单')), true)
  assert.deepEqual(await plan.locator('li').allTextContents(), ['读代码', '改测试', '提交'])
  assert.deepEqual(await plan.locator('li').evaluateAll((els) => els.map((e) => e.classList[1])), ['done', 'doing', 'pending'])
  assert.equal(await plan.locator('.plan-doing').count(), 0)
  push('x1', 'task_plan', { data: { items: [] } })
  await new Promise((r) => setTimeout(r, 100))
  assert.equal(await plan.locator('li').count(), 3, 'an empty plan keeps the last one')

  push('x1', 'task_state', { data: { to: 'failed' } })
  await plan.locator('.plan-doing', { hasText: '正在做：改测试' }).waitFor()
  assert.equal(await plan.locator('li').count(), 0)
  push('x1', 'task_state', { data: { to: 'running' } })
  await eventually(async () => (await plan.count()) === 0, 'plan cleared')
})

test('继续 sends the text of the ending, and the ending strip leaves for 10 s after an acceptance', async () => {
  const { page, moxdal } = s
  const strip = page.locator('[data-part="done-strip"]')
  const chats = () => moxdal.requests.filter((r) => r.method === 'POST' && r.path === '/sessions/x1/chat').map((r) => r.body.text)
  const cases = [
    { to: { to: 'failed' }, strip: '已失败', sent: '继续' },
    { to: { to: 'done', tools: 0, conclusive: true, landed: false }, strip: '改动未入库', sent: '继续，把没提交的改动提交进 git 并并回主分支 main（有远程就推送），只动本任务清单内的改动' },
    { to: { to: 'done', tools: 0, conclusive: false }, strip: '待续', sent: '继续，把清单没勾完的条目和验收没过的关干完再收口' },
  ]
  for (const c of cases) {
    push('x1', 'task_state', { data: c.to })
    await strip.filter({ hasText: c.strip }).waitFor()
    const n = chats().length
    await strip.getByRole('button', { name: '继续' }).click()
    await eventually(() => chats().length === n + 1, `${c.strip}: sent`)
    assert.equal(chats().at(-1), c.sent, c.strip)
    push('x1', 'task_state', { data: { to: 'running' } })
    await eventually(async () => (await strip.count()) === 0, 'strip gone while running')
  }

  push('x1', 'task_state', { data: { to: 'done', tools: 2, conclusive: true, landed: true } })
  await page.locator('[data-part="acceptance"]').getByRole('button', { name: '通过验收' }).click()
  const line = page.locator('[data-part="accepted"]')
  await line.filter({ hasText: '2 轮' }).waitFor()
  assert.match(await line.textContent(), /^\s*已验收 · \d\d:\d\d/)
  assert.equal(await strip.count(), 0)
  await page.clock.runFor(9_900)
  assert.equal(await line.count(), 1, 'still there before 10 s')
  assert.equal(await strip.count(), 0)
  await page.clock.runFor(100)
  await eventually(async () => (await line.count()) === 0, 'line gone at 10 s')
  await strip.filter({ hasText: '已完成' }).waitFor()
})

test('a message sent after an acceptance takes the accepted line away at once', async () => {
  const { page } = s
  push('x1', 'task_state', { data: { to: 'running' } })
  push('x1', 'task_state', { data: { to: 'done', tools: 1, conclusive: true, landed: true } })
  await page.locator('[data-part="acceptance"]').getByRole('button', { name: '通过验收' }).click()
  const line = page.locator('[data-part="accepted"]')
  await line.waitFor()
  await page.locator('.composer textarea').fill('再补一句')
  await page.locator('.composer textarea').press('Enter')
  await eventually(async () => (await line.count()) === 0, 'line gone after a message')
})

test('a new run after an acceptance checks the landing on this computer only', async () => {
  const { page, bridge } = s
  const checks = () => bridge.calls.filter(([n]) => n === 'land_check').map(([, a]) => a)
  // x1 was accepted in the test before: the next run invalidates it and asks this computer.
  const n = checks().length
  push('x1', 'task_state', { data: { to: 'running' } })
  await eventually(async () => (await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-x1')).acceptedAt)) === 0, 'x1 invalidated')
  await eventually(() => checks().length === n + 1, 'land check here')
  assert.deepEqual(checks().at(-1), { share: 'work', path: 'repo' })

  await page.evaluate(() => localStorage.setItem('pellix-task-acc-y1', JSON.stringify({ criteria: '', launchedAt: 1, acceptedAt: 5000, elapsedSec: 9, accSeq: 2 })))
  await openRow('y1')
  const m = checks().length
  push('y1', 'task_state', { data: { to: 'running' } })
  await eventually(async () => (await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-y1')).acceptedAt)) === 0, 'y1 invalidated')
  await new Promise((r) => setTimeout(r, 200))
  assert.equal(checks().length, m, 'no land check for another computer')
})

test('composer: pastes and picks over four are cut with their own texts, an unreadable image is named and the rest kept; a file with nothing to show says so', async () => {
  const { page } = s
  await openRow('x1')
  const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='
  const paste = (files) => page.locator('.composer textarea').evaluate((el, fs) => {
    const dt = new DataTransfer()
    for (const f of fs) dt.items.add(new File([f.b64 ? Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0)) : 'not an image'], f.name, { type: 'image/png' }))
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
  }, files)
  const thumbs = page.locator('.composer .thumbs img')
  const err = page.locator('.composer .err-line')

  await paste([{ b64: png, name: 'a.png' }, { name: 'bad.png' }, { b64: png, name: 'c.png' }])
  await err.filter({ hasText: '有张图读不出来——其余的先发，这张换一张试试' }).waitFor()
  await eventually(async () => (await thumbs.count()) === 2, 'the readable two kept')
  await paste(Array.from({ length: 3 }, (_, i) => ({ b64: png, name: `p${i}.png` })))
  await err.filter({ hasText: '一次最多带 4 张图，多贴的没带上' }).waitFor()
  await eventually(async () => (await thumbs.count()) === 4, 'filled up to four')
  for (let i = 0; i < 3; i++) await page.getByRole('button', { name: '移除图片' }).first().click()
  assert.equal(await thumbs.count(), 1)
  const buffer = Buffer.from(png, 'base64')
  await page.locator('.composer input[type=file]').setInputFiles(Array.from({ length: 4 }, (_, i) => ({ name: `k${i}.png`, mimeType: 'image/png', buffer })))
  await err.filter({ hasText: '一次最多带 4 张图，多选的没带上' }).waitFor()
  await eventually(async () => (await thumbs.count()) === 4, 'picked up to four')
  for (let i = 0; i < 4; i++) await page.getByRole('button', { name: '移除图片' }).first().click()
  assert.equal(await thumbs.count(), 0)

  push('x1', 'task_tool', { data: { tool: 'write_file', path: 'out/blob.bin' } })
  await page.locator('.t-files summary', { hasText: 'Yelva生成了 1 个文件' }).click()
  await page.locator('.t-file[data-path="out/blob.bin"]').click()
  await err.filter({ hasText: '这个文件预览不了，也没法打开' }).waitFor()
})

test('回到底部 shows once the reader scrolls up, and brings the list back to its end', async () => {
  const { page } = s
  for (let i = 0; i < 40; i++) push('x1', 'task_message', { text: `第 ${i} 段输出\n\n`.repeat(3) })
  await page.locator('.t-item.assistant', { hasText: '第 39 段输出' }).waitFor()
  const list = page.locator('.task-list')
  const gap = () => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)
  await eventually(async () => (await gap()) <= 80, 'followed the end')
  assert.equal(await page.getByRole('button', { name: '回到底部' }).count(), 0)
  await list.evaluate((el) => { el.scrollTop = 0; el.dispatchEvent(new Event('scroll')) })
  await page.getByRole('button', { name: '回到底部' }).waitFor()
  // Reading further up, new output does not pull the list down.
  push('x1', 'task_message', { text: '新的一段' })
  await page.locator('.t-item.assistant', { hasText: '新的一段' }).waitFor()
  assert.equal(await list.evaluate((el) => el.scrollTop), 0)
  await page.getByRole('button', { name: '回到底部' }).click()
  await eventually(async () => (await gap()) <= 1, 'at the end')
  await list.evaluate((el) => el.dispatchEvent(new Event('scroll')))
  await eventually(async () => (await page.getByRole('button', { name: '回到底部' }).count()) === 0, 'button gone')
})
