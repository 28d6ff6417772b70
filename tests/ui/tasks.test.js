// The tasks tab and the task session view against a scripted agent-session server.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, savePath, pauseClock } from './support/harness.js'

let s
const NOW_S = Math.floor(new Date('2026-12-27T10:00:00+08:00').getTime() / 1000)
const sse = (ev) => `data: ${JSON.stringify(ev)}\n\n`
const ev = (seq, kind, extra = {}) => ({ seq, kind, text: '', data: {}, ts: NOW_S - 600 + seq, ...extra })
const landCalls = []
let landAnswer = false

// Sessions by id: detail, and how their event stream behaves.
const sessions = {
  s1: {
    dir: { source: 'desktop', share: 'work', path: 'repo', device: '本机A' },
    events: [
      ev(1, 'task_user', { text: '把周报整理成三页' }),
      ev(2, 'task_state', { data: { to: 'running' } }),
      ev(3, 'task_tool', { text: '读周报', data: { tool: 'read_file' } }),
      ev(4, 'task_tool', { text: '写汇总', data: { tool: 'write_file', path: 'out/a.pdf' } }),
      ev(5, 'task_tool', { data: { tool: 'write_file', path: 'out/b.exe' } }),
      ev(6, 'task_tool', { data: { tool: 'write_file', path: 'out/c.sh' } }),
      ev(7, 'task_tool', { data: { tool: 'write_file', path: 'out/d.docm' } }),
      ev(8, 'task_message', { text: '整理好了<|DSML|tool_calls>{"x":1}</|DSML|tool_calls>【已解决】' }),
      ev(9, 'task_state', { data: { to: 'done', tools: 6, conclusive: true, landed: true, verify: [{ stage: '构建', cmd: 'make', ok: true, ms: 1500 }] } }),
    ],
    stream: 'hold',
  },
  s2: { dir: { source: 'desktop', share: 'work', path: 'repo', device: '本机A' }, events: [ev(1, 'task_user', { text: '跑一遍测试' }), ev(2, 'task_state', { data: { to: 'running' } })], stream: 'script' },
  s3: { dir: { source: 'desktop', share: 'work', path: 'other', device: '别的电脑' }, events: [ev(1, 'task_state', { data: { to: 'done', tools: 1, landed: false } })], stream: 'hold' },
  n1: { dir: { source: 'desktop', share: 'work', path: 'other', device: '别的电脑' }, events: [ev(1, 'task_user', { text: '查一下磁盘还剩多少' }), ev(2, 'task_state', { data: { to: 'stopped' } })], stream: 'hold' },
}
const streams = { s2: [] }
const rows = {
  p1: [
    { id: 's1', title: '整理周报', state: 'done', updated_at: NOW_S - 60, conclusive: true, landed: true },
    { id: 's2', title: '跑测试', state: 'executing', updated_at: NOW_S - 30 },
    { id: 'u1', title: '没入库的', state: 'done', updated_at: NOW_S - 90, landed: false },
  ],
  p2: [{ id: 's3', title: '别处的活', state: 'done', updated_at: NOW_S - 90, landed: false }, { id: 'n1', title: '', state: 'stopped', updated_at: NOW_S - 120 }],
}

before(async () => {
  s = await startStack({
    contextOptions: { timezoneId: 'Asia/Shanghai', acceptDownloads: true },
    handlers: {
      get_state: () => ({ device: '本机A' }),
      land_check: (a) => { landCalls.push(a); return { landed: landAnswer } },
      open_artifact: () => null,
      browser_live_now: () => ({ sids: [] }),
      browser_pip_open: () => null,
      open_project_dir: () => null,
    },
  })
  signInService(s.cloud)
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: { used: 150 * 1048576, quota: 1024 * 1048576 } }))
  m.on('GET /homenode/my', () => ({ json: { enabled: true, devices: [{ name: '本机A', online: true, shares: [{ name: 'work', mode: 'rw' }] }] } }))
  m.on('GET /projects', () => ({ json: { projects: [
    { id: 'p1', name: '周报', source: 'desktop', device: '本机A', share: 'work', path: 'repo', session_count: 3 },
    { id: 'p2', name: '另一台', source: 'desktop', device: '别的电脑', share: 'work', path: 'other', session_count: 2 },
  ] } }))
  for (const [pid, list] of Object.entries(rows)) m.on(`GET /projects/${pid}/sessions`, () => ({ json: { sessions: list } }))
  for (const [sid, d] of Object.entries(sessions)) {
    m.on(`GET /sessions/${sid}`, () => ({ json: { events: d.events, dir: d.dir, brain: null } }))
    m.on(`GET /sessions/${sid}/events`, () => ({ stream: (write, gone) => {
      if (d.stream === 'end') return Promise.resolve()
      if (d.stream === 'script') {
        const entry = { write }
        streams[sid].push(entry)
        return gone.then(() => { const i = streams[sid].indexOf(entry); if (i >= 0) streams[sid].splice(i, 1) })
      }
      return gone
    } }))
  }
  m.on('GET /sessions/s1/artifacts/raw', () => ({ json: { kind: 'file', b64: Buffer.from('%PDF-1.4 x').toString('base64') } }))
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

const row = (sid) => s.page.locator(`[data-session="${sid}"] .sess-open`)
async function openRow(sid) {
  await row(sid).click()
  await s.page.locator('.task-session').waitFor()
}

test('a finished session: replayed conversation, cleaned reply, acceptance card, this computer only', async () => {
  const { page } = s
  await row('s1').waitFor()
  assert.equal(await page.locator('[data-session="s2"] .dot').getAttribute('data-unread'), 'true', 'executing is always unread')
  assert.equal(await page.locator('[data-session="u1"] .dot').getAttribute('data-dot'), 'unlanded')
  await openRow('s1')
  const card = page.locator('[data-part="acceptance"]')
  await card.waitFor()
  assert.match(await card.innerText(), /构建通过 · make · 2 秒/)
  assert.equal(await page.locator('.t-item.assistant').first().innerText().then((t) => t.split('\n')[0]), '整理好了')
  assert.equal(await page.locator('.acts-sum').first().textContent().then((t) => t.replace(/\s+/g, ' ').trim()), '读了 1 个文件 · 改了 4 个文件 5')
  assert.equal(await page.locator('[data-part="state-chip"]').innerText(), '已完成')
  await card.getByRole('button', { name: '打开产物目录' }).waitFor()
  // Only this computer's unlanded session is checked for landing.
  await eventually(() => landCalls.length >= 1, 'land check')
  await new Promise((r) => setTimeout(r, 200))
  assert.deepEqual(landCalls.map((c) => c.path), ['repo'])
  await page.screenshot({ path: savePath('tasks-session.png') })
})

test('another computer\'s session offers no product folder', async () => {
  const { page } = s
  await openRow('s3')
  await page.locator('[data-part="acceptance"]').waitFor()
  assert.equal(await page.getByRole('button', { name: '打开产物目录' }).count(), 0)
  await openRow('s1')
})

test('artefacts: a document opens with the default program, programs and scripts are downloaded', async () => {
  const { page, bridge } = s
  await page.locator('.t-files summary').click()
  await page.locator('[data-path="out/a.pdf"]').click()
  await eventually(() => bridge.calls.some(([n]) => n === 'open_artifact'), 'open_artifact')
  assert.deepEqual(bridge.calls.filter(([n]) => n === 'open_artifact').map(([, a]) => a.name), ['a.pdf'])
  for (const name of ['b.exe', 'c.sh', 'd.docm']) {
    const [dl] = await Promise.all([page.waitForEvent('download'), page.locator(`[data-path="out/${name}"]`).click()])
    assert.equal(dl.suggestedFilename(), name)
  }
  assert.equal(bridge.calls.filter(([n]) => n === 'open_artifact').length, 1)
})

test('accepting reports three times, 2 s and 4 s apart, then offers a retry', async () => {
  const { page, moxdal } = s
  let fail = true
  moxdal.on('POST /sessions/s1/accept', () => (fail ? { status: 500, json: { error: '坏了' } } : { json: { status: 'accepted' } }))
  moxdal.on('GET /sessions/s1/deliverables', () => ({ json: { versions: [{}, {}] } }))
  await page.getByRole('button', { name: '通过验收' }).click()
  await eventually(() => moxdal.count('POST /sessions/s1/accept') === 1, 'first try')
  await new Promise((r) => setTimeout(r, 100))
  await page.clock.runFor(1900)
  assert.equal(moxdal.count('POST /sessions/s1/accept'), 1)
  await page.clock.runFor(100)
  await eventually(() => moxdal.count('POST /sessions/s1/accept') === 2, 'second try')
  await new Promise((r) => setTimeout(r, 100))
  await page.clock.runFor(4000)
  await eventually(() => moxdal.count('POST /sessions/s1/accept') === 3, 'third try')
  const retry = page.getByRole('button', { name: '⚠ 回执未落库，点此重试' })
  await retry.waitFor()
  const rec = await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-s1')))
  assert.ok(rec.acceptedAt > 0)
  assert.equal(rec.accSeq, 9)
  fail = false
  await retry.click()
  await page.locator('[data-part="accepted"]', { hasText: '2 轮' }).waitFor()
  assert.equal(await retry.count(), 0)
})

test('a running session: the stream is reopened 2 s after it ends and falls silent once closed', async () => {
  const { page, moxdal } = s
  sessions.s1.stream = 'end'
  const before = moxdal.count('GET /sessions/s1/events')
  await openRow('s2')
  await openRow('s1')
  await eventually(() => moxdal.count('GET /sessions/s1/events') === before + 1, 'stream read')
  await new Promise((r) => setTimeout(r, 150))
  await page.clock.runFor(1900)
  assert.equal(moxdal.count('GET /sessions/s1/events'), before + 1)
  await page.clock.runFor(100)
  await eventually(() => moxdal.count('GET /sessions/s1/events') === before + 2, 'reopened')
  await openRow('s2')
  const n = moxdal.count('GET /sessions/s1/events')
  await page.clock.runFor(6000)
  await new Promise((r) => setTimeout(r, 150))
  assert.equal(moxdal.count('GET /sessions/s1/events'), n, 'no reads after closing')
  sessions.s1.stream = 'hold'
})

test('a message typed while executing is queued, survives a reload and goes when the run ends', async () => {
  const { page, moxdal } = s
  moxdal.on('POST /sessions/s2/chat', () => ({ json: { ok: true } }))
  const box = page.getByPlaceholder('继续输入以排队后续修改')
  await box.fill('顺便把日志也清一下')
  await box.press('Enter')
  await page.locator('.t-queue', { hasText: '顺便把日志也清一下' }).waitFor()
  assert.equal(moxdal.count('POST /sessions/s2/chat'), 0)
  await page.reload()
  await page.locator('.topbar').waitFor()
  await pauseClock(page)
  streams.s2.length = 0
  await openRow('s2')
  await page.locator('.t-queue', { hasText: '顺便把日志也清一下' }).waitFor()
  await eventually(() => streams.s2.length > 0, 'stream open after the reload')
  for (const st of streams.s2) st.write(sse(ev(3, 'task_state', { data: { to: 'done', tools: 0 } })))
  await eventually(() => moxdal.count('POST /sessions/s2/chat') === 1, 'queued message sent')
  assert.equal(moxdal.requests.find((r) => r.path === '/sessions/s2/chat').body.text, '顺便把日志也清一下')
  assert.equal(await page.locator('.t-queue').count(), 0)
})

test('a stop that the computer does not confirm in 8 s says so', async () => {
  const { page, moxdal } = s
  let release
  moxdal.on('POST /sessions/s2/stop', () => ({ hold: new Promise((r) => { release = r }), json: { ok: true } }))
  for (const st of streams.s2) st.write(sse(ev(4, 'task_state', { data: { to: 'running' } })))
  const stop = page.getByRole('button', { name: '停止' })
  await stop.click()
  await page.locator('[data-part="state-chip"]', { hasText: '停止中' }).waitFor()
  await eventually(() => moxdal.count('POST /sessions/s2/stop') === 1, 'stop posted')
  await page.clock.runFor(7900)
  assert.equal(await page.getByText('停止还没被电脑确认，再点一下试试').count(), 0)
  await page.clock.runFor(100)
  await page.getByText('停止还没被电脑确认，再点一下试试').waitFor()
  release()
})

test('model menu: a failed switch restores the choice, a good one sends the local brain and notes it', async () => {
  const { page, moxdal } = s
  let fail = true
  moxdal.on('POST /sessions/s2/brain', () => (fail ? { status: 500, text: 'down' } : { json: { ok: true } }))
  s.cloud.on('GET /api/v1/providers/deepseek/api-key', () => ({ json: { code: 0, message: '', data: { api_key: 'sk-m' } } }))
  await page.evaluate(() => {
    localStorage.setItem('pellix.modelServices.v1', JSON.stringify([{ id: 'svc1', providerId: 'deepseek', model: 'deepseek-chat', apiBase: 'https://api.deepseek.com', alias: '小深' }]))
    localStorage.removeItem('pellix.task.brain.v1')
  })
  await openRow('s2')
  const button = page.locator('[data-part="model"]')
  await button.click()
  await page.getByRole('menuitem', { name: '小深' }).click()
  await page.getByText('没换成（500）').waitFor()
  assert.equal(await button.innerText(), '云端模型')
  assert.equal(await page.evaluate(() => localStorage.getItem('pellix.task.brain.v1')), '')
  fail = false
  await button.click()
  await page.getByRole('menuitem', { name: '小深' }).click()
  await page.locator('.t-item.note', { hasText: '已选「小深」：正在跑的这一轮跑完，下一轮起用它' }).waitFor()
  assert.equal(await button.innerText(), '小深')
  const sent = moxdal.requests.filter((r) => r.path === '/sessions/s2/brain').at(-1).body
  assert.equal(sent.brain.source, 'local')
  assert.equal(sent.brain.service.alias, '小深')
  assert.equal(s.bridge.secrets.get('pellix.llm.key.deepseek'), 'sk-m')
})

test('an untitled session reads 未命名对话 in the list and the header, not its first message', async () => {
  const { page } = s
  assert.equal(await page.locator('[data-session="n1"] .sess-title').innerText(), '未命名对话')
  await openRow('n1')
  await page.locator('.t-item.user', { hasText: '查一下磁盘还剩多少' }).waitFor()
  const header = page.locator('#topbar-task .task-header')
  assert.equal(await header.locator('.th-project').innerText(), '另一台')
  assert.equal(await header.locator('.th-title').innerText(), '未命名对话')
  assert.doesNotMatch(await header.innerText(), /查一下磁盘/)
})

test('unlanded work: the project filter lists only it, and a landing found by the check clears it', async () => {
  const { page } = s
  const p1 = page.locator('[data-project="p1"]')
  const filter = p1.getByRole('button', { name: '改动未入库 1' })
  assert.equal(await filter.getAttribute('title'), '这些任务自称已完成，但改动没提交进仓库，点此只看它们')
  await filter.click()
  await eventually(async () => (await page.locator('[data-session="s2"]').count()) === 0, 'filtered')
  assert.equal(await page.locator('[data-session="u1"]').count(), 1)
  assert.equal(await page.locator('[data-session="s1"]').count(), 0)
  await p1.getByRole('button', { name: '看全部' }).click()
  await page.locator('[data-session="s2"]').waitFor()
  landAnswer = true
  await page.evaluate(() => window.dispatchEvent(new Event('pellix-acc')))
  await eventually(async () => (await page.locator('[data-session="u1"] .dot').getAttribute('data-dot')) !== 'unlanded', 'landed')
  assert.equal(await p1.getByRole('button', { name: /改动未入库/ }).count(), 0)
  assert.ok(landCalls.every((c) => c.share === 'work' && c.path === 'repo'), JSON.stringify(landCalls))
})
