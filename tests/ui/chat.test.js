// The chat panel against a scripted agent-session server.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, savePath, pauseClock } from './support/harness.js'

let s
// Like the real server, every new stream of s1 first replays the events so far.
const streams = []
const history = []
const sse = (ev) => `data: ${JSON.stringify(ev)}\n\n`
function emit(ev) {
  history.push(ev)
  for (const open of streams) open.write(sse(ev))
}
const record = () => s.page.evaluate(() => JSON.parse(localStorage.getItem('pellix.chat.v1.u1') ?? 'null'))
const bubbles = (role) => s.page.locator(`.msg.${role}`)

before(async () => {
  s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' } })
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/digest/subscriptions', () => envelope({ subscriptions: [{ id: 1, name: '季度观察', status: 'active' }] }))
  s.cloud.on('GET /api/v1/digest/archives', () => envelope({ archives: [] }))
  s.cloud.on('GET /api/v1/watches', () => ({ status: 500, json: { code: 500, message: 'down' } }))
  s.moxdal.on('* /sessions/s1/events', () => ({ stream: (write, gone) => {
    const entry = { write }
    streams.push(entry)
    for (const ev of history) write(sse(ev))
    return gone.then(() => streams.splice(streams.indexOf(entry), 1))
  } }))
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.evaluate(() => { localStorage.removeItem('pellix.chat.v1') })
})
after(() => s?.close())

// A PNG of the given size, drawn in the page.
async function png(w, h) {
  const b64 = await s.page.evaluate(([w, h]) => {
    const c = document.createElement('canvas')
    c.width = w; c.height = h
    c.getContext('2d').fillRect(0, 0, 10, 10)
    return c.toDataURL('image/png').split(',')[1]
  }, [w, h])
  return Buffer.from(b64, 'base64')
}

async function openChat() {
  await s.page.evaluate(() => { location.hash = '' })
  const btn = s.page.getByRole('button', { name: '新对话' }).first()
  await btn.click()
  await s.page.locator('.chat-panel').waitFor()
}

test('first message: a session with goal, context and image; deltas form one reply that task_message replaces', async () => {
  const { page, moxdal } = s
  let release
  const created = new Promise((r) => { release = r })
  moxdal.on('POST /sessions', (r) => { release(r.body); return { json: { session_id: 's1' } } })
  await openChat()
  await page.locator('.chat-panel input[type=file]').setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: await png(4000, 3000) })
  await page.locator('.pending-img img').waitFor()
  await page.getByPlaceholder('说点什么…').fill('  帮我看看这张图  ')
  await page.getByPlaceholder('说点什么…').press('Enter')
  const body = await created
  assert.equal(body.goal, '帮我看看这张图')
  assert.equal(body.kind, 'chat')
  assert.match(body.context, /^老板的订阅源：季度观察\n老板让你追踪的事件：$/)
  assert.match(body.image, /^data:image\/jpeg;base64,/)
  const size = await page.evaluate(async (src) => {
    const i = new Image(); i.src = src; await i.decode(); return [i.naturalWidth, i.naturalHeight]
  }, body.image)
  assert.deepEqual(size, [1600, 1200])

  await eventually(() => streams.length === 1, 'event stream opened')
  await page.locator('.thinking').waitFor()
  emit({ seq: 1, kind: 'task_delta', data: { delta: '你' } })
  emit({ seq: 2, kind: 'task_delta', text: '好' })
  emit({ seq: 2, kind: 'task_delta', text: '好' })
  await eventually(async () => (await bubbles('assistant').last().textContent()).includes('你好'), 'streamed text')
  emit({ seq: 3, kind: 'task_message', text: '**你好**，看到了。' })
  await eventually(async () => (await page.locator('.msg.assistant strong').count()) === 1, 'final reply')
  assert.equal(await bubbles('assistant').count(), 1)
  assert.equal(await page.locator('.thinking').count(), 0)
  const rec = await record()
  assert.deepEqual([rec.sid, rec.lastSeq, rec.msgs.at(-1).text], ['s1', 3, '**你好**，看到了。'])
})

test('a repeated seq is ignored, also after the 45 s reopen; progress keeps the thinking row', async () => {
  const { page, moxdal } = s
  moxdal.on('POST /sessions/s1/chat', () => ({ json: { ok: true } }))
  await page.getByPlaceholder('说点什么…').fill('再说说')
  await page.locator('.chat-panel').getByRole('button', { name: '发送' }).click()
  await page.locator('.thinking').waitFor()
  emit({ seq: 4, kind: 'task_message', text: '先查一下', data: { progress: true } })
  await eventually(async () => (await bubbles('assistant').count()) === 2, 'progress message')
  assert.equal(await page.locator('.thinking').count(), 1)
  const before = moxdal.count('GET /sessions/s1/events')
  await page.clock.runFor(45_000)
  await eventually(() => moxdal.count('GET /sessions/s1/events') === before + 1, 'reopened stream')
  assert.match(await page.locator('.thinking').textContent(), /（4[45]s）/)
  emit({ seq: 5, kind: 'task_message', text: '查完了' })
  await eventually(async () => (await bubbles('assistant').count()) === 3, 'final')
  assert.deepEqual((await record()).msgs.map((m) => m.text).slice(-3), ['再说说', '先查一下', '查完了'])
  assert.equal(await bubbles('assistant').count(), 3, 'the replayed events added nothing')
})

test('cards: one per exec_id, "作废" reads 已作废, a task card opens the tasks tab, a javascript: hit opens nothing', async () => {
  const { page, moxdal, bridge } = s
  moxdal.on('POST /exec/email/e1/confirm', () => ({ json: { ok: false, error: '这封草稿已作废' } }))
  emit({ seq: 6, kind: 'exec_request', data: { exec_id: 'e1', to: 'boss@x.cn', subject: '周报', body: '本周…' } })
  emit({ seq: 7, kind: 'exec_request', data: { exec_id: 'e1', to: 'boss@x.cn', subject: '周报', body: '本周…' } })
  emit({ seq: 8, kind: 'monitor_event', data: { task_id: 't9', data: { title: '恶意链接', url: 'javascript:alert(1)', kind_label: '公告', exchange_label: '上交所' } } })
  emit({ seq: 9, kind: 'monitor_event', data: { task_id: 't9', data: { fingerprint: 'ok', title: '正常链接', url: 'https://example.com/a' } } })
  emit({ seq: 10, kind: 'monitor_request', data: { monitor_id: 'm1', name: '新股', kinds_labels: ['新股'], channels: [{ label: '邮件', ok: true }, { label: '微信', ok: false }] } })
  emit({ seq: 11, kind: 'task_request', data: { session_id: 'ts1', project_id: 'p1', project_name: '研究', title: '写研报' } })
  await page.locator('[data-card="task"]').waitFor()
  assert.equal(await page.locator('[data-card="email"]').count(), 1)
  const hits = page.locator('[data-card="hit"]')
  assert.equal(await hits.count(), 2)
  assert.equal(await hits.nth(0).getByText('看原文 ↗').count(), 0)
  assert.equal(await hits.nth(1).locator('a').getAttribute('href'), 'https://example.com/a')
  assert.match(await page.locator('[data-card="monitor"]').textContent(), /通知邮件 · 微信（未配置）/)
  await page.screenshot({ path: savePath('chat-cards.png') })

  await page.getByRole('button', { name: '确认发送' }).click()
  await page.locator('[data-card="email"]').getByText('已作废', { exact: true }).waitFor()
  assert.match(await page.locator('[data-card="email"] .card-x-note').textContent(), /这封草稿已作废/)
  assert.equal(bridge.opened.length, 0)

  await page.getByRole('button', { name: '查看任务' }).click()
  await eventually(async () => !(await page.locator('.chat-panel').isVisible()), 'chat closed')
  assert.equal(await page.locator('.tab.on').getAttribute('data-tab'), 'tasks')
})

test('"新对话" drops a late create; a 409 post reads as busy', async () => {
  const { page, moxdal } = s
  let answer
  moxdal.on('POST /sessions', () => ({ json: { session_id: 's-late' }, hold: new Promise((r) => { answer = r }) }))
  await openChat()
  await page.getByPlaceholder('说点什么…').fill('慢慢来')
  await page.locator('.chat-panel').getByRole('button', { name: '发送' }).click()
  await eventually(() => answer, 'create pending')
  await page.locator('.chat-head').getByRole('button', { name: '新对话' }).click()
  answer()
  await eventually(() => moxdal.requests.some((r) => r.method === 'POST' && r.path === '/sessions' && r.body?.goal === '慢慢来'), 'create sent')
  await page.waitForTimeout(200)
  assert.equal((await record()).sid, '')
  assert.equal(moxdal.count('GET /sessions/s-late/events'), 0)
  assert.equal(await bubbles('user').count(), 0)

  // a session whose post answers 409
  await page.evaluate(() => localStorage.setItem('pellix.chat.v1.u1', JSON.stringify({ sid: 's1', lastSeq: 20, msgs: [{ role: 'assistant', text: '在' }] })))
  await page.reload()
  moxdal.on('POST /sessions/s1/chat', () => ({ status: 409, json: { error: 'busy' } }))
  await page.getByRole('button', { name: '新对话' }).first().waitFor()
  await page.evaluate(() => { document.querySelector('.chat-panel').style.display = 'block' })
  await page.getByPlaceholder('说点什么…').fill('还在吗')
  await page.locator('.chat-panel').getByRole('button', { name: '发送' }).click()
  await page.getByText('Yelva还在回上一条，稍等').waitFor()
  assert.equal((await record()).msgs.at(-1).bad, true)
})

test('a pasted untyped x.PNG becomes the pending image', async () => {
  const { page } = s
  const bytes = [...await png(20, 10)]
  await page.getByPlaceholder('说点什么…').evaluate((el, data) => {
    const dt = new DataTransfer()
    dt.items.add(new File([new Uint8Array(data)], 'x.PNG', { type: '' }))
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
  }, bytes)
  await page.locator('.pending-img img').waitFor()
  await page.getByRole('button', { name: '移除图片' }).click()
})

test('MsgCopy: copy reads "已复制" for 1200 ms; edit puts the text into the input', async () => {
  const { page, context, launcher } = s
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: launcher.url })
  const user = bubbles('user').last()
  const text = await user.locator('.bubble-text').textContent()
  await user.getByRole('button', { name: '复制' }).click()
  await user.getByText('✓ 已复制').waitFor()
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text)
  await page.clock.runFor(1200)
  await user.getByRole('button', { name: '复制' }).waitFor()
  await user.getByRole('button', { name: '编辑' }).click()
  assert.equal(await page.getByPlaceholder('说点什么…').inputValue(), text)
  await page.getByPlaceholder('说点什么…').fill('')
})

test('session list: day groups by the page clock, resumed thinking, a delete\'s 409', async () => {
  const { page, moxdal } = s
  const at = (iso) => Date.parse(iso) / 1000
  moxdal.on('GET /sessions', () => ({ json: [
    { id: 's1', kind: 'chat', goal: '今天的', updated_at: at('2026-12-27T09:00:00+08:00') },
    { id: 's2', kind: 'chat', goal: '上周的', updated_at: at('2026-12-21T01:00:00+08:00') },
    { id: 's3', kind: 'chat', goal: '', updated_at: at('2026-12-20T23:00:00+08:00') },
    { id: 'a1', kind: 'agent', goal: '任务', updated_at: at('2026-12-27T09:00:00+08:00') },
  ] }))
  moxdal.on('GET /sessions/s2', () => ({ json: { chat: { messages: [{ role: 'user', text: '上周问的' }] }, events: [{ seq: 7 }] } }))
  moxdal.on('* /sessions/s2/events', () => ({ stream: (_w, gone) => gone }))
  moxdal.on('DELETE /sessions/s3', () => ({ status: 409, json: {} }))
  await page.getByRole('button', { name: '会话记录' }).click()
  await page.locator('.session-group').first().waitFor()
  const groups = await page.locator('.session-group').evaluateAll((els) => els.map((g) => [g.dataset.group, [...g.querySelectorAll('.session-goal')].map((x) => x.textContent)]))
  assert.deepEqual(groups, [['今天', ['今天的']], ['7 天内', ['上周的']], ['更早', ['（没留第一句）']]])
  assert.equal(await page.locator('.session-time').first().textContent(), '09:00')

  await page.getByRole('button', { name: '删除 （没留第一句）' }).click()
  await page.locator('.dlg-card').getByRole('button', { name: '删除' }).click()
  await page.getByText('Yelva还在这场会话里忙着，等他回完再删').waitFor()

  await page.getByText('上周的').click()
  await page.locator('.thinking').waitFor()
  await eventually(() => moxdal.count('GET /sessions/s2/events') === 1, 'stream of the switched session')
  const rec = await record()
  assert.deepEqual([rec.sid, rec.lastSeq, rec.msgs.length], ['s2', 7, 1])
})
