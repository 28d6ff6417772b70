// The shell's own calls through the loopback server: search loads that hit
// stale tokens, refusals of the refresh, and the desktop beat's 429 back-off.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually } from './support/harness.js'

let s
let staleBelow = 0 // tokens with a lower serial number are refused
const serial = (r) => {
  const part = (r.headers.authorization ?? '').split('.')[1]
  try { return JSON.parse(Buffer.from(part, 'base64url').toString()).n } catch { return 0 }
}
const guarded = (answer) => (r) => (serial(r) < staleBelow ? { status: 401, json: { code: 401, message: '需要登录' } } : answer(r))

before(async () => {
  s = await startStack()
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/digest/subscriptions', guarded(() => envelope({ subscriptions: [{ id: 7, type: 'wechat_mp', name: '季度观察' }] })))
  s.moxdal.on('GET /sessions', guarded(() => ({ json: [{ id: 's1', kind: 'chat', goal: '季度报告怎么写' }, { id: 's2', kind: 'agent', goal: '季度任务' }] })))
  s.moxdal.on('GET /projects', guarded(() => ({ json: { projects: [{ id: 'p/1', name: '季度项目', session_count: 2 }] } })))
  s.moxdal.on('GET /projects/p%2F1/sessions', guarded(() => ({ json: { sessions: [{ id: 'x1', title: '整理季度数据', updated_at: 0 }] } })))
  await s.page.clock.install()
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
})
after(() => s?.close())

test('the desktop beat: a 429 with retry_after 10 waits 3 s plus jitter, then notifies only from the second run', async () => {
  const { page, cloud, bridge } = s
  let archive = { id: 1, generated_at: '2026-01-01T08:00:00Z', digest_date: '1月1日', edition: 'morning' }
  // the chat panel's context load and the digest view ask once each at sign-in: let them arrive first
  await eventually(() => cloud.count('GET /api/v1/digest/archives') >= 2, 'chat context and digest loads')
  const base = cloud.count('GET /api/v1/digest/archives')
  const archives = () => cloud.count('GET /api/v1/digest/archives') - base
  cloud.on('GET /api/v1/digest/archives', () =>
    archives() === 1 ? { status: 429, json: { retry_after: 10 } } : envelope({ archives: [archive] }))
  cloud.on('GET /api/v1/watches', () => envelope({ watches: [] }))
  await page.clock.runFor(20000)
  await eventually(() => archives() === 1, 'first beat')
  await page.clock.runFor(2999)
  assert.equal(archives(), 1)
  await page.clock.runFor(501)
  const state = await eventually(() => page.evaluate(() => localStorage.getItem('pellix.beat.u1')), 'beat state saved')
  assert.deepEqual(JSON.parse(state), { digest: 1, watch: {} })
  assert.equal(archives(), 2)
  assert.deepEqual(bridge.notifications, [])

  archive = { id: 2, generated_at: '2026-01-01T18:00:00Z', digest_date: '1月1日', edition: 'evening' }
  await page.evaluate(() => { window.__PELLIX_AWAY__ = true })
  await page.clock.runFor(60000)
  await eventually(() => bridge.notifications.length === 1, 'notification')
  assert.deepEqual(bridge.notifications, [{ title: '简报出刊了', body: '1月1日 的晚刊已到，等在动态页里。' }])
  await page.evaluate(() => { window.__PELLIX_AWAY__ = false })
})

test('search loads that all meet a stale token share one refresh and then show their rows', async () => {
  const { page, cloud } = s
  const before = cloud.count('POST /api/v1/auth/refresh')
  // every token issued so far (login and refreshes) is now stale; the next one is good
  staleBelow = before + 2
  await page.getByRole('button', { name: '搜索' }).click()
  await page.getByPlaceholder('搜对话、项目、会话、个股、公众号、抖音号').fill('季度')
  await page.getByText('季度报告怎么写').waitFor()
  await page.locator('.search-row-title', { hasText: '整理季度数据' }).waitFor()
  await page.getByText('季度观察').waitFor()
  assert.equal(cloud.count('POST /api/v1/auth/refresh') - before, 1)
  assert.equal(await page.getByText('季度任务').count(), 0, 'agent sessions are not chat sessions')
  for (const g of ['对话记录', '项目', '项目会话', '公众号']) assert.equal(await page.locator('.search-group h3', { hasText: g }).count() >= 1, true, g)
  const projectRow = page.locator('.search-row', { has: page.locator('.search-row-title', { hasText: /^季度项目$/ }) })
  assert.equal(await projectRow.locator('.search-row-hint').textContent(), '2 个对话 · ')
  await page.getByRole('button', { name: '收起搜索' }).click()
})

for (const [status, signsOut] of [[500, false], [403, true]]) {
  test(`a refresh answered ${status} ${signsOut ? 'signs out to the login view' : 'keeps the user signed in'}`, async () => {
    const { page, cloud } = s
    staleBelow = 1e9
    cloud.on('POST /api/v1/auth/refresh', () => ({ status, json: { code: status, message: 'no' } }))
    const before = cloud.count('POST /api/v1/auth/refresh')
    await page.getByRole('button', { name: '搜索' }).click()
    await eventually(() => cloud.count('POST /api/v1/auth/refresh') > before, 'refresh tried')
    if (signsOut) {
      await page.getByRole('button', { name: '登录' }).waitFor()
      assert.equal(await page.evaluate(() => localStorage.getItem('pellix.cloud_user')), null)
      await eventually(() => !s.bridge.secrets.has('refresh_token'), 'credential deleted')
    } else {
      await page.getByText('没搜到').or(page.getByText('搜对话记录、个股、公众号、抖音号')).first().waitFor()
      assert.equal(await page.locator('.topbar').count(), 1)
      await page.getByRole('button', { name: '收起搜索' }).click()
    }
  })
}
