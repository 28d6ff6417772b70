// The same page without the shell bridge: no window frame, no update checks,
// the refresh token in memory only.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, localStorageDump } from './support/harness.js'

let s
before(async () => {
  s = await startStack({ bridge: false })
  signInService(s.cloud)
  s.moxdal.on('GET /sessions', () => ({ json: [] }))
})
after(() => s?.close())

test('without the shell: signs in, shows no frame, and a reload asks to sign in again', async () => {
  const { page, cloud, launcher } = s
  const errors = []
  page.on('pageerror', (e) => errors.push(e.message))
  await page.goto(launcher.url + '/')
  assert.equal(await page.locator('.login-foot').textContent(), 'Pellix v0.4.0')
  await signIn(page)
  assert.equal(await page.locator('#win-frame-btns').count(), 0)
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-shell')), false)
  assert.equal(await page.evaluate(() => typeof window.__pellixBeat), 'undefined')

  await page.reload()
  await page.getByRole('button', { name: '登录' }).waitFor()
  assert.equal(cloud.count('POST /api/v1/auth/refresh'), 0)
  assert.deepEqual(Object.keys(await localStorageDump(page)).filter((k) => k.includes('cloud_user')), [])
  assert.deepEqual(errors, [])
})
