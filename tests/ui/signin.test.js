import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, localStorageDump, eventually } from './support/harness.js'

let s
before(async () => {
  s = await startStack()
  signInService(s.cloud)
  s.moxdal.on('GET /sessions', () => ({ json: [] }))
  s.moxdal.on('GET /projects', () => ({ json: { projects: [] } }))
})
after(() => s?.close())

test('sign in, reload: the session comes back through the stored refresh token; no token in local storage', async () => {
  const { page, cloud, bridge, launcher } = s
  await page.goto(launcher.url + '/')
  await page.getByRole('button', { name: '登录' }).waitFor()
  assert.equal(await page.locator('.login-foot').textContent(), 'Pellix v0.8.5')

  // blank fields never reach the service
  await page.getByRole('button', { name: '登录' }).click()
  await page.getByText('填邮箱和密码').waitFor()
  await page.getByLabel('邮箱').fill('a@b.c')
  await page.getByLabel('密码').fill('wrong')
  await page.getByRole('button', { name: '登录' }).click()
  await page.getByText('邮箱或密码不对').waitFor()

  await signIn(page)
  await eventually(() => bridge.secrets.get('refresh_token') === 'rt-1', 'credential written')
  const login = cloud.requests.find((r) => r.path === '/api/v1/auth/login' && r.body.password === 'pw')
  assert.deepEqual(login.body, { email: 'a@b.c', password: 'pw' })

  await page.reload()
  await page.locator('.topbar').waitFor()
  const refresh = cloud.requests.filter((r) => r.path === '/api/v1/auth/refresh')
  assert.equal(refresh.length, 1)
  assert.deepEqual(refresh[0].body, { refresh_token: 'rt-1' })
  await eventually(() => bridge.secrets.get('refresh_token') === 'rt-2', 'credential rewritten')
  // the calls after the restore carry the fresh access token
  await page.getByRole('button', { name: '搜索' }).click()
  await page.getByText('搜对话记录、个股、公众号、抖音号').waitFor()
  const subs = cloud.requests.find((r) => r.path === '/api/v1/digest/subscriptions')
  assert.match(subs?.headers.authorization ?? '', /^Bearer [\w-]+\.[\w-]+\.sig$/)

  const stored = await localStorageDump(page)
  assert.deepEqual(JSON.parse(stored['pellix.cloud_user']), { id: 'u1', name: '测试用户', role: 'user' })
  const all = JSON.stringify(stored)
  assert.ok(!/rt-\d|\.sig/.test(all), all)
  assert.ok(Object.keys(stored).every((k) => k.startsWith('pellix.')), Object.keys(stored).join(','))
})
