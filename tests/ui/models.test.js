import { test } from 'node:test'
import assert from 'node:assert/strict'
import { createAuth, USER_KEY } from '../../ui/src/lib/auth.js'
import { createApi } from '../../ui/src/lib/api.js'
import {
  CATALOGUE, SERVICES_KEY, CURRENT_KEY, THINKING_KEY, createModelStore, parseConcurrency, checkForm,
  endpointOf, fromCloud, brainForService, cloudBrain, serviceLabel, newServiceId,
} from '../../ui/src/lib/models.js'
import { MemoryStorage, flush, jwt } from './support/memory_storage.js'

const json = (status, body) => new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } })
const ok = (data) => json(200, { code: 0, message: '', data })

// A store on a signed-in auth whose fetch and credential store the test scripts.
function rig(answer, { secrets = new Map(), entries = {} } = {}) {
  const calls = []
  const fetch = async (url, opts = {}) => {
    const call = { url, method: opts.method ?? 'GET', headers: new Headers(opts.headers), body: opts.body ? JSON.parse(opts.body) : null, signal: opts.signal }
    calls.push(call)
    return answer(call, calls)
  }
  const storage = new MemoryStorage({ [USER_KEY]: JSON.stringify({ id: 'u1' }), ...entries })
  const auth = createAuth({ fetch, storage, inShell: () => false, random: () => 0.5 })
  auth.state.user = { id: 'u1' }
  auth.state.accessToken = 'a0'
  const invokes = []
  const invoke = async (cmd, args) => {
    invokes.push([cmd, args])
    if (cmd === 'secure_get') return secrets.get(args.key) ?? null
    if (cmd === 'secure_set') { secrets.set(args.key, args.value); return null }
    if (cmd === 'secure_del') { secrets.delete(args.key); return null }
    throw new Error('unknown')
  }
  const store = createModelStore({ api: createApi(auth, { watchChanges: 0, notesDisabled: false }), auth, invoke, storage, fetch })
  return { store, calls, invokes, secrets, storage, auth }
}

test('the catalogue holds the fifteen entries in order, with bases where the vendor has one', () => {
  assert.deepEqual(CATALOGUE.map((c) => c.id), ['zhipu', 'zhipu-coding', 'deepseek', 'moonshot', 'moonshot-coding', 'qwen',
    'qwen-coding', 'seed', 'seed-coding', 'minimax', 'openai', 'grok', 'anthropic', 'ollama', 'custom'])
  for (const c of CATALOGUE) {
    if (c.id === 'anthropic' || c.id === 'custom') assert.equal(c.apiBase, '', c.id)
    else assert.match(c.apiBase, /^https?:\/\/[^/]+\/.*v\d$/, c.id)
  }
  assert.equal(CATALOGUE.find((c) => c.id === 'ollama').apiBase, 'http://127.0.0.1:11434/v1')
  assert.equal(CATALOGUE.find((c) => c.id === 'custom').docs, '')
})

test('form values: model, typed address, concurrency', () => {
  for (const [text, want] of [['0', 1], ['80', 50], ['abc', 5], ['', 5], [' 7 ', 7], ['3.5', 5], ['-2', 1]]) {
    assert.equal(parseConcurrency(text), want, text)
  }
  assert.throws(() => checkForm({ providerId: 'zhipu', model: '  ' }), /请先填写模型名称。/)
  assert.throws(() => checkForm({ providerId: 'custom', model: 'm', apiBase: 'ftp://x' }), /接口地址要以 http:\/\/ 或 https:\/\/ 开头。/)
  assert.equal(checkForm({ providerId: 'deepseek', model: 'm', apiBase: 'https://elsewhere' }).apiBase, CATALOGUE[2].apiBase)
  assert.equal(checkForm({ providerId: 'anthropic', model: 'm', apiBase: ' https://relay/v1 ' }).apiBase, 'https://relay/v1')
  // the catalogue base wins over the record's; a typed one is trimmed of trailing slashes
  assert.equal(endpointOf({ providerId: 'minimax', apiBase: 'https://other' }).path, 'text/chatcompletion_v2')
  assert.equal(endpointOf({ providerId: 'minimax', apiBase: 'https://other' }).base, CATALOGUE[9].apiBase)
  assert.deepEqual(endpointOf({ providerId: 'custom', apiBase: ' https://x.y/v1// ' }), { base: 'https://x.y/v1', path: 'chat/completions', style: 'openai' })
  assert.throws(() => endpointOf({ providerId: 'custom', apiBase: 'x.y' }), /先填好再保存/)
})

test('brains, labels and cloud records', () => {
  const s = { id: 's1', providerId: 'anthropic', model: 'claude-x', apiBase: 'https://relay', concurrency: 9 }
  assert.deepEqual(brainForService(s, 'on'), { source: 'local', service: {
    id: 's1', provider_id: 'anthropic', name: 'Anthropic 兼容', alias: '', base_url: 'https://relay', model_id: 'claude-x',
    provider_type: 'anthropic', concurrency: 9, thinking: 'on' } })
  const unknown = brainForService({ id: 's2', providerId: 'gone', model: 'm', apiBase: 'https://g' }, 'x').service
  assert.deepEqual([unknown.name, unknown.provider_type, unknown.concurrency, unknown.thinking], ['gone', 'openai', 5, 'off'])
  assert.deepEqual(cloudBrain('on'), { source: 'cloud', thinking: 'on' })
  assert.equal(cloudBrain('off'), undefined)
  assert.equal(serviceLabel({ providerId: 'deepseek', model: 'd1', alias: '  ' }), 'DeepSeek[d1]')
  assert.equal(serviceLabel({ providerId: 'deepseek', model: 'd1', alias: '我的' }), '我的')
  assert.deepEqual(fromCloud({ provider_id: 'p', provider_type: 'qwen', model_id: 'q', base_url: 'https://b', alias: '', concurrency: 0, updated_at: 'bad' }),
    { id: 'p', providerId: 'qwen', model: 'q', apiBase: 'https://b', concurrency: 5, createdAt: 0 })
  assert.equal(fromCloud({ updated_at: '2026-01-02T00:00:00Z', concurrency: 3 }).createdAt, Date.UTC(2026, 0, 2))
  assert.match(newServiceId({}, 1700, () => 0.5), /^svc-1700-[0-9a-z]{6}$/)
})

test('local records: unreadable and foreign entries read as none; thinking is on only when "on"', () => {
  const { store } = rig(() => json(404, {}), { entries: {
    [SERVICES_KEY]: JSON.stringify([{ id: 'a' }, 'x', { id: 3 }, null]), [CURRENT_KEY]: '{"model":"m"}', [THINKING_KEY]: 'yes' } })
  assert.deepEqual(store.listServices(), [{ id: 'a' }])
  assert.equal(store.currentService(), null)
  assert.equal(store.thinking(), 'off')
  store.setCurrentService({ providerId: 'qwen' })
  assert.deepEqual(store.currentService(), { providerId: 'qwen', model: '', apiBase: '' })
})

test('providers calls: one refresh and one repeat on 401, none of the six-request limit', async () => {
  const r = rig((c, all) => {
    if (c.url === '/api/v1/auth/login') return ok({ access_token: 'a1', refresh_token: 'r1', user: { id: 'u1' } })
    if (c.url === '/api/v1/auth/refresh') return ok({ access_token: 'a2', refresh_token: 'r2', user: { id: 'u1' } })
    if (c.url === '/api/v1/providers') {
      return all.filter((x) => x.url === '/api/v1/providers').length === 1
        ? json(401, { code: 401 })
        : ok({ providers: [{ provider_id: 'c1', provider_type: 'deepseek', model_id: 'd', base_url: 'https://b' }] })
    }
    return json(404, {})
  }, { entries: { [SERVICES_KEY]: JSON.stringify([{ id: 'local-only' }]) } })
  await r.auth.login('a@b.c', 'pw')
  const list = await r.store.cloudList()
  assert.deepEqual(list.map((s) => s.id), ['c1'])
  assert.deepEqual(JSON.parse(r.storage.getItem(SERVICES_KEY)).map((s) => s.id), ['c1'])
  const tries = r.calls.filter((c) => c.url === '/api/v1/providers')
  assert.deepEqual(tries.map((c) => c.headers.get('authorization')), ['Bearer a1', 'Bearer a2'])
  assert.equal(r.calls.filter((c) => c.url === '/api/v1/auth/refresh').length, 1)
  r.auth.stopRefreshTimer()
})

test('providers calls do not wait behind six held cloud requests', async () => {
  const held = []
  const { store, auth, calls } = rig((c) => (c.url === '/api/v1/providers'
    ? ok({ providers: [] })
    : new Promise((r) => held.push(r))))
  const blocked = Array.from({ length: 6 }, (_, i) => auth.cloudRequest('/api/v1/x/' + i))
  await flush()
  assert.equal(auth.inFlight, 6)
  assert.deepEqual(await store.cloudList(), [])
  assert.equal(calls.filter((c) => c.url === '/api/v1/providers').length, 1)
  held.forEach((r) => r(ok(null)))
  await Promise.all(blocked)
})

test('cloud upsert and delete: body and failure texts', async () => {
  let answer = () => ok(null)
  const { store, calls } = rig((c) => answer(c))
  const s = { id: 's1', providerId: 'deepseek', model: 'd', apiBase: 'https://b/v1', concurrency: 4 }
  await store.cloudUpsert(s, 'DeepSeek', 'sk-1')
  assert.deepEqual(calls[0].body, { provider_id: 's1', name: 'DeepSeek', alias: '', provider_type: 'deepseek', model_id: 'd',
    api_key: 'sk-1', base_url: 'https://b/v1', concurrency: 4, enabled: true, is_default: false })
  answer = () => json(200, { code: 7, message: '别名重复' })
  await assert.rejects(store.cloudUpsert(s, '', ''), /别名重复/)
  answer = () => new Response('gateway', { status: 502 })
  await assert.rejects(store.cloudUpsert(s, '', ''), /云同步失败（502）/)
  await assert.rejects(store.cloudDelete('a/b'), /云同步失败（502）/)
  assert.equal(calls.at(-1).url, '/api/v1/providers/a%2Fb')
})

test('keys: one per provider, cloud first, a credential-store-only key is pushed up', async () => {
  const cloudKeys = new Map()
  const { store, calls, secrets } = rig((c) => {
    const m = /^\/api\/v1\/providers\/([^/]+)\/api-key$/.exec(c.url)
    if (!m) return json(404, {})
    if (c.method === 'GET') return ok({ api_key: cloudKeys.get(m[1]) ?? '' })
    if (c.method === 'PUT') { cloudKeys.set(m[1], c.body.api_key); return ok(null) }
    cloudKeys.delete(m[1])
    return ok(null)
  }, { secrets: new Map([['pellix.llm.key.deepseek', 'sk-local']]) })
  assert.equal(await store.keyGet('deepseek'), 'sk-local')
  await flush(); await flush()
  assert.equal(cloudKeys.get('deepseek'), 'sk-local')
  await store.keySet('qwen', 'sk-q')
  assert.equal(secrets.get('pellix.llm.key.qwen'), 'sk-q')
  secrets.delete('pellix.llm.key.qwen')
  assert.equal(await store.keyEnsure('qwen'), 'sk-q')
  assert.equal(secrets.get('pellix.llm.key.qwen'), 'sk-q', 'ensure writes the store for the node')
  await store.keyClear('qwen')
  assert.equal(await store.keyGet('qwen'), '')
  assert.ok(!secrets.has('pellix.llm.key.qwen'))
  assert.ok(calls.every((c) => !c.url.includes('sk-')))
})

test('test chat: route, headers, body and answers by style', async () => {
  let reply = () => json(200, { choices: [{ message: { content: 'OK' } }] })
  const { store, calls } = rig((c) => reply(c))
  const msgs = [{ role: 'user', content: 'hi' }]
  assert.equal(await store.testChat({ providerId: 'ollama', model: 'llama4' }, '', msgs), 'OK')
  let c = calls.at(-1)
  assert.equal(c.url, '/llm/chat/completions')
  assert.equal(c.headers.get('x-llm-upstream'), 'http://127.0.0.1:11434/v1')
  assert.equal(c.headers.get('authorization'), null)
  assert.deepEqual(c.body, { model: 'llama4', messages: msgs, stream: false })
  reply = () => json(200, { content: [{ type: 'text', text: '好' }] })
  assert.equal(await store.testChat({ providerId: 'anthropic', model: 'c', apiBase: 'https://relay/' }, '', msgs), '好')
  c = calls.at(-1)
  assert.equal(c.url, '/llm/v1/messages')
  assert.deepEqual([c.headers.get('x-api-key'), c.headers.get('anthropic-version'), c.headers.get('x-llm-upstream')], [null, '2023-06-01', 'https://relay'])
  assert.deepEqual(c.body, { model: 'c', max_tokens: 4096, messages: msgs, stream: false })
  await store.testChat({ providerId: 'anthropic', model: 'c', apiBase: 'https://relay' }, 'k1', msgs)
  assert.equal(calls.at(-1).headers.get('x-api-key'), 'k1')
  reply = () => json(200, { choices: [] })
  assert.equal(await store.testChat({ providerId: 'deepseek', model: 'd' }, 'sk', msgs), '')
  assert.equal(calls.at(-1).headers.get('authorization'), 'Bearer sk')
  reply = () => new Response('x'.repeat(400), { status: 401 })
  await assert.rejects(store.testChat({ providerId: 'deepseek', model: 'd' }, 'sk', msgs), (e) => e.message === 'HTTP 401: ' + 'x'.repeat(300))
})

test('test chat gives a silent endpoint up after its limit', async () => {
  const { store } = rig((c) => new Promise((_r, reject) => {
    c.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
  }))
  const started = Date.now()
  await assert.rejects(store.testChat({ providerId: 'deepseek', model: 'd' }, 'sk', [], 30), /60 秒没等到模型回话/)
  assert.ok(Date.now() - started < 5000)
})
