// The tasks panel's deletions and the new cloud project sheet; in a session, the
// screenshot button and the viewer of written Markdown files.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, pauseClock, runnableMarkup } from './support/harness.js'

let s
const NOW_S = Math.floor(new Date('2026-12-27T10:00:00+08:00').getTime() / 1000)
const ev = (seq, kind, extra = {}) => ({ seq, kind, text: '', data: {}, ts: NOW_S - 600 + seq, ...extra })
const SHOT = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='
const hostile = '# 报告\n\n<script>window.__ran = "script"</script>\n\n<img src="nope" onerror="window.__ran = \'onerror\'">\n\n<iframe srcdoc="<script>parent.__ran=1</script>"></iframe>'
const utf8Md = '# 标题\n\n中文内容，café'

let computers = [
  { name: '本机A', online: true, shares: [{ name: 'work', mode: 'rw' }] },
  { name: '旧电脑', online: false, shares: [] },
  { name: '顽固', online: true, shares: [] },
]
let myAnswer = null
let projects = [
  { id: 'p1', name: '周报', source: 'cloud', path: '周报', session_count: 2 },
  // The server's count lags behind its list here.
  { id: 'p0', name: '空壳', source: 'cloud', path: '空壳', session_count: 0 },
]
const sessionRows = {
  p1: [
    { id: 's1', title: '整理周报', state: 'done', updated_at: NOW_S - 60 },
    { id: 's2', title: '', state: 'executing', updated_at: NOW_S - 30 },
  ],
  p0: [{ id: 'z1', title: '孤儿', state: 'done', updated_at: NOW_S - 90 }, { id: 'gone', title: '已被删', state: 'done', updated_at: NOW_S - 95 }],
}

before(async () => {
  s = await startStack({
    contextOptions: { timezoneId: 'Asia/Shanghai' },
    handlers: {
      get_state: () => ({ device: '本机A' }),
      browser_live_now: () => ({ sids: [] }),
      read_screen_image: (a) => (a.name === 'shot_1.png' ? SHOT : { __error: '截图已经不在了' }),
      open_artifact: () => null,
    },
  })
  signInService(s.cloud)
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: { used: 0, quota: 0 } }))
  m.on('GET /homenode/my', () => ({ json: myAnswer ?? { enabled: true, devices: computers } }))
  m.on('POST /homenode/unbind', (r) => {
    if (r.body.name === '顽固') return { json: { ok: false, error: '电脑正忙，稍后再删' } }
    computers = computers.filter((c) => c.name !== r.body.name)
    return { json: { ok: true } }
  })
  m.on('GET /projects', () => ({ json: { projects } }))
  m.on('POST /projects', (r) => {
    if (r.body.name === '重名') return { json: { error: '已经有这个项目了' } }
    const p = { id: 'c9', name: r.body.name, source: r.body.source, path: r.body.path, session_count: 0 }
    projects = [...projects, p]
    return { json: p }
  })
  m.on('GET /projects/c9/sessions', () => ({ json: { sessions: [] } }))
  for (const [pid, rows] of Object.entries(sessionRows)) m.on(`GET /projects/${pid}/sessions`, () => ({ json: { sessions: rows } }))
  m.on('DELETE /sessions/s1', () => { sessionRows.p1 = sessionRows.p1.filter((x) => x.id !== 's1'); return { status: 204 } })
  m.on('DELETE /sessions/s2', () => ({ status: 409, json: { error: 'busy' } }))
  m.on('DELETE /sessions/z1', () => ({ status: 204 }))
  m.on('GET /sessions/s1', () => ({ json: { dir: { source: 'cloud', path: '周报' }, brain: null, events: [
    ev(1, 'task_user', { text: '截个图再写报告' }),
    ev(2, 'task_state', { data: { to: 'running' } }),
    ev(3, 'task_tool', { text: '截屏', data: { tool: 'screen_shot', body: JSON.stringify({ image: 'shot_1.png' }) } }),
    ev(4, 'task_tool', { text: '截屏', data: { tool: 'screen_shot', body: JSON.stringify({ image: '../etc/passwd' }) } }),
    ev(5, 'task_tool', { text: '写报告', data: { tool: 'write_file', path: 'out/报告.md' } }),
    ev(6, 'task_tool', { text: '写说明', data: { tool: 'write_file', path: 'out/说明.md' } }),
    ev(7, 'task_state', { data: { to: 'done', tools: 4 } }),
  ] } }))
  m.on('GET /sessions/s1/events', () => ({ stream: (_w, gone) => gone }))
  m.on('GET /sessions/gone', () => ({ status: 404, json: { error: 'not found' } }))
  m.on('GET /sessions/s1/artifacts/raw', (r) => {
    const p = new URLSearchParams(r.query).get('path')
    if (p === 'out/报告.md') return { json: { kind: 'text', text: hostile } }
    return { json: { kind: 'file', b64: Buffer.from(utf8Md, 'utf8').toString('base64') } }
  })
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

const dialogTitle = () => s.page.locator('#dlg-title')
const count = (pid) => s.page.locator(`[data-project="${pid}"] .proj-row > small`).innerText()

test('screenshots: 看截图 shows the named image; a run without a plain file name offers none', async () => {
  const { page, bridge } = s
  await page.locator('[data-session="s1"] .sess-open').click()
  await page.locator('.task-session .acts-sum').click()
  const buttons = page.getByRole('button', { name: '看截图' })
  assert.equal(await buttons.count(), 1)
  await buttons.click()
  const img = page.locator('.overlay.preview img[alt="图片预览"]')
  await img.waitFor()
  assert.equal(await img.getAttribute('src'), SHOT)
  assert.deepEqual(bridge.calls.filter(([n]) => n === 'read_screen_image').map(([, a]) => a), [{ name: 'shot_1.png' }])
  await page.getByRole('button', { name: '关闭预览' }).click()
  assert.equal(await img.count(), 0)
})

test('a written .md file is rendered, and its markup runs nothing; one sent as base64 is read as UTF-8', async () => {
  const { page } = s
  await page.locator('.t-files summary').click()
  await page.locator('[data-path="out/报告.md"]').click()
  const viewer = page.locator('.text-viewer')
  await viewer.locator('.md h1', { hasText: '报告' }).waitFor()
  assert.equal(await viewer.locator('.tv-head b').innerText(), '报告.md')
assert.deepEqual(await runnableMarkup(page, '.text-viewer .md'), { ran: null, inserted: 0, handlers: 0, jsLinks: 0 })
  await viewer.getByRole('button', { name: '关闭预览' }).click()

  await page.locator('[data-path="out/说明.md"]').click()
  await viewer.locator('.md h1', { hasText: '标题' }).waitFor()
  assert.match(await viewer.locator('.md').innerText(), /中文内容，café/)
  await viewer.getByRole('button', { name: '关闭预览' }).click()
})

test('deleting sessions: the open one closes and the count drops; an untitled one asks by 未命名任务; a refusal alerts', async () => {
  const { page, moxdal } = s
  assert.equal(await count('p1'), '2')
  await page.locator('[data-session="s1"]').getByRole('button', { name: '删除对话' }).click()
  assert.equal(await dialogTitle().innerText(), '删除对话「整理周报」？')
  await page.getByText('只删这条对话的记录，项目和其他对话不受影响。').waitFor()
  await page.locator('.dlg-ok').click()
  await eventually(async () => (await page.locator('[data-session="s1"]').count()) === 0, 'row gone')
  assert.equal(await count('p1'), '1')
  assert.equal(await page.locator('.task-session').count(), 0)
  assert.equal(moxdal.count('DELETE /sessions/s1'), 1)

  await page.locator('[data-session="s2"]').getByRole('button', { name: '删除对话' }).click()
  assert.equal(await dialogTitle().innerText(), '删除对话「未命名任务」？')
  await page.locator('.dlg-ok').click()
  await page.locator('#dlg-title', { hasText: 'Yelva还在这场会话里忙着，等他回完再删' }).waitFor()
  await page.locator('.dlg-ok').click()
  assert.equal(await page.locator('[data-session="s2"]').count(), 1)
  assert.equal(await count('p1'), '1')

  // A count that was already 0 stays there.
  await page.locator('[data-session="z1"]').getByRole('button', { name: '删除对话' }).click()
  await page.locator('.dlg-ok').click()
  await eventually(async () => (await page.locator('[data-session="z1"]').count()) === 0, 'orphan gone')
  assert.equal(await count('p0'), '0')
})

test('a session the server no longer has says so in place of the conversation', async () => {
  const { page } = s
  await page.locator('[data-session="gone"] .sess-open').click()
  const failed = page.locator('[data-part="load-error"]')
  await failed.getByText('这场任务拉不出来了').waitFor()
  assert.equal(await failed.locator('p').innerText(), '这场任务已经不在了')
})

test('deleting computers: the message says online or offline; a refusal asks 删不了 with 知道了', async () => {
  const { page, moxdal } = s
  const pc = (name) => page.locator('[data-part="computers"] .pc', { hasText: name })
  const cases = [
    { name: '旧电脑', message: '这台电脑已离线。删除后授权的文件夹一并移除，以后想再用要在电脑上重新登录加入。', gone: true },
    { name: '顽固', message: '电脑在线，删除会马上断开它的连接。删除后授权的文件夹一并移除，以后想再用要在电脑上重新登录加入。', gone: false },
  ]
  for (const c of cases) {
    await pc(c.name).getByRole('button', { name: `删除电脑 ${c.name}` }).click()
    assert.equal(await dialogTitle().innerText(), `删除电脑「${c.name}」？`, c.name)
    assert.equal(await page.locator('.dlg-msg').innerText(), c.message, c.name)
    await page.locator('.dlg-ok').click()
    if (c.gone) {
      await eventually(async () => (await pc(c.name).count()) === 0, `${c.name} gone`)
    } else {
      await page.locator('#dlg-title', { hasText: '删不了' }).waitFor()
      assert.equal(await page.locator('.dlg-msg').innerText(), '电脑正忙，稍后再删')
      await page.locator('.dlg-ok', { hasText: '知道了' }).click()
      assert.equal(await pc(c.name).count(), 1)
    }
  }
  const unbinds = moxdal.requests.filter((r) => r.path === '/homenode/unbind').map((r) => r.body.name)
  assert.deepEqual(unbinds, ['旧电脑', '顽固'])
  assert.equal(await page.locator('[data-part="computers"] .sec-head small').innerText(), '2')
})

test('新建云端项目: a refusal stays in the sheet; Enter creates the trimmed cloud project first, expanded, with an empty session', async () => {
  const { page, moxdal } = s
  await page.locator('[data-part="projects"]').getByRole('button', { name: '新建云端项目' }).click()
  const sheet = page.getByRole('dialog', { name: '新建云端项目' })
  await sheet.getByText('在云端给一个自己的目录，Yelva在里面干活；不占你电脑，随时看进度。').waitFor()
  const name = sheet.getByPlaceholder('项目名（比如：周报整理）')
  // A blank name sends nothing.
  await name.fill('   ')
  await name.press('Enter')
  await name.fill('重名')
  await sheet.getByRole('button', { name: '创建' }).click()
  await sheet.getByText('已经有这个项目了').waitFor()
  await name.fill('  周报整理 ')
  await name.press('Enter')
  await eventually(async () => (await sheet.count()) === 0, 'sheet closed')
  const posts = moxdal.requests.filter((r) => r.method === 'POST' && r.path === '/projects').map((r) => r.body)
  assert.deepEqual(posts, [
    { name: '重名', source: 'cloud', device_name: '', share: '', path: '重名' },
    { name: '周报整理', source: 'cloud', device_name: '', share: '', path: '周报整理' },
  ])
  const first = page.locator('[data-part="projects"] .proj').first()
  assert.equal(await first.getAttribute('data-project'), 'c9')
  assert.equal(await first.locator('.chev').getAttribute('aria-expanded'), 'true')
  await first.getByText('还没有对话，点行末 ＋ 交代第一件事').waitFor()
  await page.getByText('目录已就位，就差一句交代').waitFor()
})

test('the computer list: none while the feature is off, one built from the binding when the answer lists none', async () => {
  const { page } = s
  const cases = [
    { answer: { enabled: false, devices: [{ name: '本机A', online: true, shares: [] }] }, shown: [] },
    { answer: { enabled: true, bound: true, device: '单机', online: false, shares: [{ name: '资料', mode: 'ro' }], devices: [] }, shown: ['单机'] },
  ]
  const sec = page.locator('[data-part="computers"]')
  for (const c of cases) {
    myAnswer = c.answer
    await sec.getByRole('button', { name: '刷新授权目录' }).click()
    await eventually(async () => JSON.stringify(await sec.locator('.pc-head b').allInnerTexts()) === JSON.stringify(c.shown), JSON.stringify(c.answer))
    const empty = sec.getByText('还没有归属于你的电脑。在电脑上装好 Pellix 桌面端并登录，那台电脑就会出现在这。')
    assert.equal(await empty.count(), c.shown.length ? 0 : 1, JSON.stringify(c.answer))
  }
  assert.match(await sec.locator('.pc', { hasText: '单机' }).innerText(), /资料\s*只读/)
  myAnswer = null
})
