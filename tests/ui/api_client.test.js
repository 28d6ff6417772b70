import { test } from 'node:test'
import assert from 'node:assert/strict'
import { createApi, memoryKindLabel, memorySourceLabel } from '../../ui/src/lib/api.js'
import { createAuth } from '../../ui/src/lib/auth.js'
import { MemoryStorage } from './support/memory_storage.js'

const json = (status, body) => new Response(body === undefined ? null : JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } })

// An API over a signed-in request layer whose fetch answers by "METHOD path".
function apiWith(routes) {
  const calls = []
  const fetch = async (url, opts = {}) => {
    const key = `${opts.method ?? 'GET'} ${url}`
    calls.push({ key, body: opts.body ? JSON.parse(opts.body) : undefined })
    const r = routes[key]
    return typeof r === 'function' ? r() : r ?? json(404, { error: 'nope' })
  }
  globalThis.localStorage = new MemoryStorage()
  const auth = createAuth({ fetch, storage: globalThis.localStorage, inShell: () => false })
  auth.state.user = { id: 'u1' }
  auth.state.accessToken = 't'
  return { api: createApi(auth), calls }
}
const ok = (data) => json(200, { code: 0, message: '', data })

test('stock cards for no codes send nothing', async () => {
  const { api, calls } = apiWith({})
  assert.deepEqual(await api.stockCards([]), [])
  assert.equal(calls.length, 0)
})

test('the session list keeps only chat sessions, with defaults for missing fields', async () => {
  const { api } = apiWith({
    'GET /sessions': json(200, [
      { id: 'a', kind: 'chat', goal: '你好', updated_at: 5 },
      { id: 'b', kind: 'agent', goal: 'task' },
      { kind: 'chat', goal: 'no id' },
      { id: 'c', kind: 'chat' },
    ]),
  })
  assert.deepEqual(await api.chatSessions(), [
    { id: 'a', goal: '你好', state: '', updated_at: 5, created_at: 0 },
    { id: 'c', goal: '', state: '', updated_at: 0, created_at: 0 },
  ])
})

test('computers: a 500 gives the default object', async () => {
  const { api } = apiWith({ 'GET /homenode/my': json(500, { error: 'x' }) })
  assert.deepEqual(await api.computers(), { enabled: false, bound: false, online: false, device: '', shares: [], devices: [] })
})

test('a read mark for the same item is sent once', async () => {
  const { api, calls } = apiWith({ 'POST /api/v1/reads': ok(null) })
  api.readMark('feed', 'k1')
  api.readMark('feed', 'k1')
  api.readMark('digest', 'k1')
  await new Promise((r) => setImmediate(r))
  assert.deepEqual(calls.map((c) => c.body), [
    { item_key: 'k1', kind: 'feed', action: 'open' },
    { item_key: 'k1', kind: 'digest', action: 'open' },
  ])
})

test('cloud ids are percent-encoded in paths', async () => {
  const { api, calls } = apiWith({})
  await api.subscriptions.remove('a/../b?c').catch(() => {})
  await api.projectSessions('x#y').catch(() => {})
  assert.deepEqual(calls.map((c) => c.key), [
    'DELETE /api/v1/digest/subscriptions/a%2F..%2Fb%3Fc',
    'GET /projects/x%23y/sessions',
  ])
})

test('agent failures carry the fixed texts', async () => {
  const { api } = apiWith({
    'GET /sessions/gone': json(404, {}),
    'DELETE /sessions/busy': json(409, {}),
    'DELETE /projects/busy': json(409, {}),
    'GET /projects': json(502, null),
    'POST /sessions': json(400, { error: '目标太长' }),
    'POST /sessions/s/accept': json(500, null),
  })
  await assert.rejects(api.getChatSession('gone'), { message: '这场会话已经不在了' })
  await assert.rejects(api.sessions.getAgent('gone'), { message: '这场任务已经不在了' })
  await assert.rejects(api.deleteSession('busy'), { message: 'Yelva还在这场会话里忙着，等他回完再删' })
  await assert.rejects(api.deleteProject('busy'), { message: '项目下还有对话在跑，先停掉再删项目' })
  await assert.rejects(api.projects(), { message: 'Yelva那边出了错（502）' })
  await assert.rejects(api.createChatSession({ goal: 'g' }), { message: '目标太长' })
  await assert.rejects(api.sessions.accept('s'), { message: '验收请求失败（500）' })
})

test('watch changes raise the page-wide counter', async () => {
  const { api } = apiWith({ 'POST /api/v1/watches': ok({ id: 1 }), 'PATCH /api/v1/watches/1': ok({}) })
  await api.watches.create({ topic: 't' })
  await api.watches.close(1)
  assert.equal(api.shared.watchChanges, 2)
})

test('the notes switch writes the preferences back with default times', async () => {
  const { api, calls } = apiWith({
    'GET /api/v1/digest/preferences': ok({ morning_time: '07:00' }),
    'PUT /api/v1/digest/preferences': ok({}),
  })
  await api.setNotesDisabled(true)
  assert.deepEqual(calls.at(-1).body, {
    morning_time: '07:00', evening_time: '18:00', stock_am_time: '08:30', stock_pm_time: '12:30', notes_disabled: true,
  })
  assert.equal(api.shared.notesDisabled, true)
  assert.equal(globalThis.localStorage.getItem('pellix.notes_disabled'), 'on')
})

test('stock detail: first stock edition, muted and foreign items left out', async () => {
  const subs = [{ id: 1, name: '茅台', feed_url: '600519' }, { id: 2, name: '其他', feed_url: '000001' }]
  const { api } = apiWith({
    'GET /api/v1/digest/stock-cards?codes=600519': ok({ cards: [{ code: '600519' }] }),
    'GET /api/v1/digest/archives': ok({ archives: [{ id: 9, edition: 'daily' }, { id: 8, edition: 'stock_am' }] }),
    'GET /api/v1/digest/archives/8': ok({ items: [
      { id: 'a', subscription_id: 1 }, { id: 'b', subscription_id: 1, feedback: 'mute' }, { id: 'c', subscription_id: 2 },
    ] }),
  })
  const d = await api.stockDetail('贵州茅台', '600519', subs)
  assert.deepEqual(d.card, { code: '600519' })
  assert.deepEqual(d.items.map((i) => i.id), ['a'])
  assert.deepEqual(d.subNames, { 1: '茅台', 2: '其他' })
  const none = await api.stockDetail('x', '', subs)
  assert.deepEqual([none.card, none.items], [null, []])
})

test('balance and model keys never reject', async () => {
  const { api } = apiWith({ 'GET /api/v1/user/balance': ok({ balance: '12' }) })
  assert.equal(await api.balance(), null)
  assert.equal(await api.modelKey.get('p1'), '')
  assert.equal(await api.modelKey.set('p1', 'k'), false)
})

test('memory labels', () => {
  assert.deepEqual(['profile', 'decision', 'odd'].map(memoryKindLabel), ['我是谁', '做过的决定', 'odd'])
  assert.deepEqual(['seed', 'consolidation', 'x'].map(memorySourceLabel), ['从你的订阅和追踪导入', 'Yelva学到的', 'x'])
})
