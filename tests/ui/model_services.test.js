// The model services pane: connection tests through /llm/, saves, keys and the cloud mirror.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, startOrigin, signIn, signInService, envelope, eventually, localStorageDump, savePath, pauseClock } from './support/harness.js'

let s, llm
let cloudProviders = []
let listAnswer = () => envelope({ providers: cloudProviders })
let upsertAnswer = () => envelope(null)
const cloudKeys = new Map()

before(async () => {
  llm = await startOrigin('llm')
  s = await startStack()
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/providers', () => listAnswer())
  s.cloud.on('PUT /api/v1/providers', (r) => upsertAnswer(r))
  s.cloud.on('GET /api/v1/user/quota', () => envelope({ month_spent: 0, monthly_budget: 0 }))
  s.cloud.on('GET /api/v1/user/balance', () => envelope({ balance: 1 }))
  s.moxdal.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  for (const m of ['GET', 'PUT', 'DELETE']) {
    for (const id of ['deepseek', 'zhipu', 'custom', 'anthropic', 'minimax', 'ollama']) {
      s.cloud.on(`${m} /api/v1/providers/${id}/api-key`, (r) => {
        if (m === 'PUT') cloudKeys.set(id, r.body.api_key)
        if (m === 'DELETE') cloudKeys.delete(id)
        return envelope(m === 'GET' ? { api_key: cloudKeys.get(id) ?? '' } : null)
      })
    }
  }
  cloudProviders = [{ provider_id: 'c-ds', provider_type: 'deepseek', model_id: 'deepseek-flash', base_url: 'https://elsewhere.example/v1', alias: '', concurrency: 0 }]
  await s.page.clock.install()
  await s.page.goto(s.launcher.url + '/#/model-settings')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('[data-pane-body="model"]').waitFor()
})
after(async () => {
  await s?.close()
  await llm?.close()
})

const pane = () => s.page.locator('[data-pane-body="model"]')
const message = () => pane().locator('[data-line="message"]')
async function messageText() {
  await message().waitFor()
  return (await message().textContent()).trim()
}
async function vendor(label) {
  await pane().getByRole('radio', { name: label }).click()
}

test('the cloud list replaces the local one; a test uses the catalogue base, the minimax path, no key for ollama, anthropic headers', async () => {
  const { page } = s
  await pane().locator('[data-service="c-ds"]').waitFor()
  const seen = []
  await page.route('**/llm/**', (route) => {
    const r = route.request()
    seen.push({ path: new URL(r.url()).pathname, headers: r.headers(), body: r.postDataJSON() })
    return route.fulfill({ json: { choices: [{ message: { content: 'OK' } }], content: [{ text: 'OK' }] } })
  })
  await pane().locator('[data-service="c-ds"]').click()
  await pane().getByLabel('API Key', { exact: true }).fill('sk-ds-1')
  await pane().getByRole('button', { name: '测试链接' }).click()
  assert.equal(await messageText(), '连通成功，模型回话：OK')
  assert.equal(seen[0].path, '/llm/chat/completions')
  assert.equal(seen[0].headers['x-llm-upstream'], 'https://api.deepseek.com/v1')
  assert.equal(seen[0].headers.authorization, 'Bearer sk-ds-1')
  assert.deepEqual(seen[0].body, { model: 'deepseek-flash', messages: [{ role: 'user', content: '请只回复两个字母：OK' }], stream: false })

  await vendor('MiniMax')
  await pane().getByLabel('API Key', { exact: true }).fill('eyJ-m')
  await pane().getByRole('button', { name: '测试链接' }).click()
  await eventually(() => seen.length === 2, 'minimax test')
  assert.equal(seen[1].path, '/llm/text/chatcompletion_v2')

  await vendor('Ollama 本地模型')
  assert.equal(await pane().getByLabel('API Key', { exact: true }).count(), 0)
  await pane().getByText('本地服务，无需 API Key。').waitFor()
  await pane().getByRole('button', { name: '测试链接' }).click()
  await eventually(() => seen.length === 3, 'ollama test')
  assert.equal(seen[2].headers.authorization, undefined)
  assert.equal(seen[2].headers['x-api-key'], undefined)
  assert.equal(seen[2].headers['x-llm-upstream'], 'http://127.0.0.1:11434/v1')

  await vendor('Anthropic 兼容')
  await pane().getByLabel('接口地址', { exact: true }).fill('https://relay.example/')
  await pane().getByLabel('API Key', { exact: true }).fill('sk-ant-1')
  await pane().getByRole('button', { name: '测试链接' }).click()
  await eventually(() => seen.length === 4, 'anthropic test')
  assert.equal(seen[3].path, '/llm/v1/messages')
  assert.equal(seen[3].headers['x-api-key'], 'sk-ant-1')
  assert.equal(seen[3].headers['anthropic-version'], '2023-06-01')
  assert.equal(seen[3].headers['x-llm-upstream'], 'https://relay.example')
  assert.equal(seen[3].body.max_tokens, 4096)
  await page.unroute('**/llm/**')
  await pane().getByRole('button', { name: '取消' }).click()
})

test('through the real model route: a cut reply, "（空）", an HTTP error, and a silent endpoint given up after 60 s', async () => {
  const { page } = s
  let answer = () => ({ json: { choices: [{ message: { content: '  ' + '好'.repeat(70) + '  ' } }] } })
  llm.on('POST /v1/chat/completions', (r) => answer(r))
  llm.on('POST /v1/messages', () => ({ json: { content: [{ type: 'text', text: '' }] } }))
  await pane().getByRole('button', { name: '＋ 添加服务' }).first().click()
  await vendor('自定义（OpenAI 兼容）')
  await pane().getByLabel('接口地址', { exact: true }).fill(llm.url + '/v1')
  await pane().getByLabel('模型', { exact: true }).fill('m1')
  await pane().getByLabel('API Key', { exact: true }).fill('k-custom')
  const test = pane().getByRole('button', { name: '测试链接' })
  await test.click()
  assert.equal(await messageText(), '连通成功，模型回话：' + '好'.repeat(60))
  const sent = llm.requests.at(-1)
  assert.equal(sent.headers.authorization, 'Bearer k-custom')
  assert.equal(sent.headers['x-llm-upstream'], undefined, 'the route strips its own header')

  answer = () => ({ json: { choices: [{ message: { content: '' } }] } })
  await test.click()
  await eventually(async () => (await messageText()) === '连通成功，模型回话：（空）', 'empty reply')

  answer = () => ({ status: 401, text: '{"error":"bad key"}' })
  await test.click()
  await eventually(async () => (await messageText()) === 'HTTP 401: {"error":"bad key"}', 'HTTP error')

  let held
  answer = () => ({ hold: new Promise((r) => { held = r }), json: {} })
  const before = llm.requests.length
  await test.click()
  await eventually(() => llm.requests.length === before + 1, 'silent request arrived')
  assert.ok(await test.isDisabled())
  assert.ok(await pane().getByRole('button', { name: '取消' }).isDisabled())
  await page.clock.runFor(59_000)
  assert.ok(await test.isDisabled())
  await page.clock.runFor(1_000)
  await eventually(async () => (await messageText()) === '60 秒没等到模型回话，检查接口地址和网络后再试', 'given up')
  assert.equal(await test.isDisabled(), false)
  held()

  await vendor('Anthropic 兼容')
  await pane().getByLabel('接口地址', { exact: true }).fill(llm.url)
  await pane().getByLabel('API Key', { exact: true }).fill('k-ant')
  await test.click()
  await eventually(async () => (await messageText()) === '连通成功，模型回话：（空）', 'anthropic empty')
  assert.equal(llm.requests.at(-1).headers['x-api-key'], 'k-ant')
  await pane().getByRole('button', { name: '取消' }).click()
})

test('saving: concurrency bounds, one key per provider, cloud notes, deleting the only current service, no key in local storage', async () => {
  const { page, bridge, cloud } = s
  const puts = []
  upsertAnswer = (r) => { puts.push(r.body); return envelope(null) }
  const addDeepseek = async (concurrency, key) => {
    await pane().getByRole('button', { name: '＋ 添加服务' }).first().click()
    await vendor('DeepSeek')
    const field = pane().getByRole('spinbutton')
    await field.fill('')
    await field.pressSequentially(concurrency)
    if (key) await pane().getByLabel('API Key', { exact: true }).fill(key)
    await pane().getByRole('button', { name: '保存' }).click()
    await pane().getByRole('button', { name: '＋ 添加服务' }).first().waitFor()
  }
  await addDeepseek('0', 'sk-shared')
  await addDeepseek('80')
  await addDeepseek('abc')
  assert.deepEqual(puts.map((p) => p.concurrency), [1, 50, 5])
  assert.deepEqual(puts.map((p) => p.api_key), ['sk-shared', '', ''])
  assert.deepEqual(puts[0].provider_type, 'deepseek')
  assert.equal(puts[0].base_url, 'https://api.deepseek.com/v1')
  assert.equal(bridge.secrets.get('pellix.llm.key.deepseek'), 'sk-shared')
  assert.deepEqual([...bridge.secrets.keys()].filter((k) => k.startsWith('pellix.llm.key.')), ['pellix.llm.key.deepseek'], 'one key per provider, none per service')

  // the second deepseek service sees the shared key; clearing it clears it for every deepseek service
  const cards = pane().locator('.svc-card')
  await cards.nth(1).click()
  await pane().locator('[data-line="stored-key"]').waitFor()
  await pane().getByRole('button', { name: '清除' }).click()
  assert.equal(await messageText(), '这个接入方式的已存密钥已清除。')
  assert.equal(bridge.secrets.has('pellix.llm.key.deepseek'), false)
  assert.equal(cloudKeys.has('deepseek'), false)
  await pane().getByRole('button', { name: '取消' }).click()
  await cards.nth(2).click()
  await page.waitForTimeout(200)
  assert.equal(await pane().locator('[data-line="stored-key"]').count(), 0)
  await pane().getByRole('button', { name: '取消' }).click()

  // a failing upsert leaves the service saved locally with a note
  upsertAnswer = () => ({ status: 200, json: { code: 3, message: '云端满了' } })
  await addDeepseek('3')
  assert.equal(await pane().locator('[data-line="note"]').textContent(), '已保存到本机；云端没同步上（云端满了），手机端暂用不了它')

  const dump = await localStorageDump(page)
  for (const [k, v] of Object.entries(dump)) {
    for (const secret of ['sk-shared', 'sk-ds-1', 'k-custom', 'k-ant', 'sk-ant-1']) assert.ok(!v.includes(secret), `${secret} in ${k}`)
  }
  await page.screenshot({ path: savePath('settings-model.png'), fullPage: true })

  // the cloud list fails: the local copy shows with its note
  listAnswer = () => ({ status: 500, json: { code: 500, message: 'down' } })
  await page.reload()
  await pane().locator('[data-line="note"]').waitFor()
  assert.equal(await pane().locator('[data-line="note"]').textContent(), '云端清单暂时拉不到，先按本机缓存显示；改动只落本机')
  assert.ok(await pane().locator('.svc-card').count() >= 4)

  // one service left and current: deleting it leaves none marked
  await page.evaluate(() => {
    localStorage.setItem('pellix.modelServices.v1', JSON.stringify([{ id: 'only', providerId: 'qwen', model: 'q', apiBase: 'https://dashscope.aliyuncs.com/compatible-mode/v1', concurrency: 5, createdAt: 1 }]))
    localStorage.setItem('pellix.llm.config.v1', JSON.stringify({ providerId: 'qwen', model: 'q', apiBase: 'https://dashscope.aliyuncs.com/compatible-mode/v1' }))
  })
  cloud.on('DELETE /api/v1/providers/only', () => ({ status: 500, json: { code: 500, message: '没删成' } }))
  await page.reload()
  await pane().getByText('使用中').waitFor()
  await pane().getByRole('button', { name: '删除' }).click()
  await pane().getByRole('button', { name: '确认删除？' }).click()
  await pane().getByText('还没有配置模型服务，先添加一个吧。').waitFor()
  assert.equal(await pane().getByText('使用中').count(), 0)
  await eventually(async () => (await pane().locator('[data-line="note"]').textContent().catch(() => '')) === '本机已删；云端删除没成功（没删成）', 'delete note')
  assert.notEqual(await page.evaluate(() => localStorage.getItem('pellix.llm.config.v1')), null, 'the stored marker stays')
})
