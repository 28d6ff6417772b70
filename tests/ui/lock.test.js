import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { pbkdf2Sync, randomBytes, generateKeyPairSync } from 'node:crypto'
import { startStack, signIn, signInService, eventually, localStorageDump, pauseClock } from './support/harness.js'

let s
let origin
before(async () => {
  s = await startStack()
  signInService(s.cloud)
  s.moxdal.on('GET /sessions', () => ({ json: [] }))
  await s.page.clock.install()
  // WebAuthn refuses IP-address origins; the loopback server also answers as localhost.
  origin = s.launcher.url.replace('127.0.0.1', 'localhost')
  await s.page.goto(origin + '/')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

function lockRecord(pin, extra = {}) {
  const salt = randomBytes(16)
  const hash = pbkdf2Sync(pin, salt, 150000, 32, 'sha256').toString('base64')
  return { v: 1, salt: salt.toString('base64'), iter: 150000, hash, bio: false, delay: '60', ...extra }
}

async function seedLock(record) {
  await s.page.evaluate((r) => localStorage.setItem('pellix.applock.u1', JSON.stringify(r)), record)
  await s.page.reload()
}

const lockScreen = () => s.page.locator('.lock-screen')
const pinField = () => s.page.getByLabel('应用锁密码')
const filledDots = () => s.page.locator('.lock-dot.filled').count()

async function typePin(text) {
  await pinField().focus()
  await s.page.keyboard.type(text)
}

async function setHidden(hidden) {
  await s.page.evaluate((h) => {
    if (!window.__visHook) {
      window.__visHook = true
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => !!window.__hid })
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (window.__hid ? 'hidden' : 'visible') })
    }
    window.__hid = h
    document.dispatchEvent(new Event('visibilitychange'))
  }, hidden)
}

test('a stored lock starts locked; the PIN verifies 450 ms after the last digit', async () => {
  const { page } = s
  await seedLock(lockRecord('2468'))
  await lockScreen().waitFor()
  assert.equal(await page.locator('.lock-title').textContent(), 'Pellix 已锁定')
  assert.equal(await page.locator('.lock-dot').count(), 4)

  await typePin('1357')
  assert.equal(await filledDots(), 4)
  assert.equal(await page.locator('.lock-dot').count(), 5)
  await page.clock.runFor(449)
  assert.equal(await page.locator('.lock-error').textContent(), '')
  await page.clock.runFor(1)
  await page.getByText('密码不对').waitFor()
  assert.equal(await pinField().inputValue(), '')

  // a fifth digit within the wait restarts it: 24680 is checked, not 2468
  await typePin('2468')
  assert.equal(await page.locator('.lock-error').textContent(), '', 'typing clears the error')
  await page.clock.runFor(300)
  await typePin('0')
  assert.equal(await page.locator('.lock-dot').count(), 6)
  await page.clock.runFor(450)
  await page.getByText('密码不对').waitFor()
  assert.equal(await lockScreen().count(), 1)

  await typePin('2468')
  await page.clock.runFor(450)
  await lockScreen().waitFor({ state: 'detached' })
})

test('hidden for 59 s stays open at delay "60"; 60 s locks; the privacy shield covers a hidden page', async () => {
  const { page } = s
  await setHidden(true)
  await page.locator('.privacy-shield').waitFor()
  await page.clock.runFor(59000)
  await setHidden(false)
  assert.equal(await page.locator('.privacy-shield').count(), 0)
  assert.equal(await lockScreen().count(), 0)

  await setHidden(true)
  await page.clock.runFor(60000)
  await setHidden(false)
  await lockScreen().waitFor()
  await typePin('2468')
  await page.clock.runFor(450)
  await lockScreen().waitFor({ state: 'detached' })
})

test('with delay "now" an active page is not locked by the sleep check; hiding it locks', async () => {
  const { page } = s
  await seedLock(lockRecord('2468', { delay: 'now' }))
  await typePin('2468')
  await page.clock.runFor(450)
  await lockScreen().waitFor({ state: 'detached' })
  await page.clock.runFor(60000)
  assert.equal(await lockScreen().count(), 0)
  await setHidden(true)
  await setHidden(false)
  await lockScreen().waitFor()
})

test('the platform authenticator unlocks (virtual authenticator)', async () => {
  const { page, context } = s
  const cdp = await context.newCDPSession(page)
  await cdp.send('WebAuthn.enable')
  const { authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
    options: {
      protocol: 'ctap2', transport: 'internal', hasResidentKey: true,
      hasUserVerification: true, isUserVerified: true, automaticPresenceSimulation: true,
    },
  })
  const credId = randomBytes(16).toString('base64')
  const privateKey = generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey.export({ type: 'pkcs8', format: 'der' }).toString('base64')
  await cdp.send('WebAuthn.addCredential', {
    authenticatorId,
    credential: { credentialId: credId, isResidentCredential: false, rpId: 'localhost', privateKey, signCount: 0 },
  })
  await seedLock(lockRecord('2468', { bio: true, credId }))
  await lockScreen().waitFor()
  assert.equal(await page.locator('.lock-bio').count(), 1)
  await page.clock.runFor(350)
  await lockScreen().waitFor({ state: 'detached' })
  const { credentials } = await cdp.send('WebAuthn.getCredentials', { authenticatorId })
  assert.equal(credentials[0].signCount, 1)

  // an unknown credential fails and sends the user to the PIN
  await cdp.send('WebAuthn.clearCredentials', { authenticatorId })
  await page.reload()
  await lockScreen().waitFor()
  await page.clock.runFor(350)
  await page.getByText('没认出来，用密码解').waitFor()
  await cdp.send('WebAuthn.removeVirtualAuthenticator', { authenticatorId })
})

test('forgot PIN clears this device, signs out and removes the lock, so the next sign-in is open', async () => {
  const { page, bridge } = s
  await page.evaluate(() => new Promise((resolve) => {
    localStorage.setItem('pellix.chat.v1.u1', '{"draft":1}')
    localStorage.setItem('teskon.chat.v1.u1', '{"draft":0}')
    const req = indexedDB.open('pellix-notes-u1')
    req.onsuccess = () => { req.result.close(); resolve() }
  }))
  await seedLock(lockRecord('2468'))
  await lockScreen().waitFor()
  await page.getByRole('button', { name: '忘记密码？' }).click()
  const dialog = page.getByRole('alertdialog')
  await dialog.getByText('忘记应用锁密码？').waitFor()
  assert.equal(await dialog.locator('.dlg-msg').textContent(),
    '只能清空本机数据并退出登录。云端的数据都还在（笔记、对话、订阅），重新登录就回来；这台设备上还没同步出去的本地草稿会丢。')
  // the dialog must be usable above the lock screen
  const reloaded = page.waitForEvent('load')
  await dialog.getByRole('button', { name: '清空并退出' }).click()
  await reloaded
  await page.getByRole('button', { name: '登录' }).waitFor()

  const stored = await localStorageDump(page)
  for (const k of ['pellix.applock.u1', 'pellix.chat.v1.u1', 'teskon.chat.v1.u1', 'pellix.cloud_user']) assert.equal(k in stored, false, k)
  await eventually(() => !bridge.secrets.has('refresh_token'), 'credential deleted')
  const dbs = await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name))
  assert.equal(dbs.includes('pellix-notes-u1'), false)

  await signIn(page)
  assert.equal(await lockScreen().count(), 0)
})
