// What the page does with the saved state before anything is shown: a
// credential store that cannot be read once, and keys of the old prefix.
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

const since = (list, mark) => list.slice(mark)

test('a credential read that fails at start leaves the saved sign-in, and the next start restores it', async () => {
  const { page, cloud, bridge, launcher } = s
  await page.goto(launcher.url + '/')
  await page.getByRole('button', { name: '登录' }).waitFor()
  await signIn(page)
  await eventually(() => bridge.secrets.get('refresh_token') === 'rt-1', 'credential written')

  // The keyring is locked for this one start.
  bridge.handlers.secure_get = () => {
    delete bridge.handlers.secure_get
    return { __error: '凭证读取失败: the keyring is locked' }
  }
  const calls = bridge.calls.length
  const requests = cloud.requests.length
  await page.reload()
  await page.getByRole('button', { name: '登录' }).waitFor()
  const names = since(bridge.calls, calls).map(([name]) => name)
  assert.ok(names.includes('secure_get'), names.join(','))
  assert.ok(!names.includes('secure_del'), names.join(','))
  assert.equal(bridge.secrets.get('refresh_token'), 'rt-1')
  // Nor is the token given up at the service.
  const sent = since(cloud.requests, requests).map((r) => r.path)
  assert.ok(!sent.includes('/api/v1/auth/logout'), sent.join(','))

  await page.reload()
  await page.locator('.topbar').waitFor()
  const refresh = since(cloud.requests, requests).filter((r) => r.path === '/api/v1/auth/refresh')
  assert.deepEqual(refresh.map((r) => r.body), [{ refresh_token: 'rt-1' }])
  await eventually(() => bridge.secrets.get('refresh_token') === 'rt-2', 'credential rewritten')
})

test('notes switched off under the old prefix: "笔记" is absent from the first paint', async () => {
  const { page, cloud, launcher } = s
  // The service does not answer the preference: only the stored flag can decide.
  cloud.on('GET /api/v1/digest/preferences', () => ({ status: 500, json: { code: 500, message: 'down' } }))
  await page.goto(launcher.url + '/healthz')
  await page.evaluate(() => {
    localStorage.removeItem('pellix.notes_disabled')
    localStorage.setItem('teskon.notes_disabled', 'on')
  })
  await page.addInitScript(() => {
    window.__notesTabSeen = false
    new MutationObserver(() => {
      for (const t of document.querySelectorAll('.tabbar .tab')) {
        if (t.textContent.includes('笔记')) window.__notesTabSeen = true
      }
    }).observe(document, { childList: true, subtree: true, characterData: true })
  })
  await page.goto(launcher.url + '/')
  await page.locator('.topbar').waitFor()
  const tabs = await page.locator('.tabbar .tab').allTextContents()
  assert.ok(tabs.some((t) => t.includes('动态')), tabs.join(','))
  assert.ok(!tabs.some((t) => t.includes('笔记')), tabs.join(','))
  assert.equal(await page.evaluate(() => window.__notesTabSeen), false)
  const stored = await localStorageDump(page)
  assert.equal(stored['pellix.notes_disabled'], 'on')
  assert.equal('teskon.notes_disabled' in stored, false)
})
