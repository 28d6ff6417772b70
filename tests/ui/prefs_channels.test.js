// The preferences pane (notes, app lock, issue times) and the execution channels pane.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, localStorageDump, savePath, pauseClock } from './support/harness.js'

let s
let prefs = { morning_time: '07:30', evening_time: '18:00', stock_am_time: '08:30', stock_pm_time: '12:30', notes_disabled: false }
before(async () => {
  s = await startStack()
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/digest/preferences', () => envelope(prefs))
  s.cloud.on('GET /api/v1/user/mail', () => envelope({ mail: null }))
  s.cloud.on('GET /api/v1/user/serverchan', () => envelope({ serverchan: null }))
  s.cloud.on('GET /api/v1/user/quota', () => envelope({ month_spent: 0, monthly_budget: 0 }))
  s.moxdal.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  s.cloud.on('GET /api/v1/providers', () => envelope({ providers: [] }))
  await s.page.clock.install()
  await s.page.goto(s.launcher.url + '/#/settings')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

const prefsPane = () => s.page.locator('[data-pane-body="prefs"]')
const execPane = () => s.page.locator('[data-pane-body="exec"]')
const notesTab = () => s.page.locator('.tabbar [data-tab="notes"]')
const lockRecord = () => s.page.evaluate(() => JSON.parse(localStorage.getItem('pellix.applock.u1') ?? 'null'))

test('issue times: an emptied time stores its default; only the stock thread scheduled; a failing /threads', async () => {
  const { page, cloud, moxdal } = s
  await page.locator('[data-pane-item="prefs"]').click()
  const morning = prefsPane().getByLabel('早刊（默认 08:00）')
  await eventually(async () => (await morning.inputValue()) === '07:30', 'stored times')
  const saved = []
  cloud.on('PUT /api/v1/digest/preferences', (r) => { saved.push(r.body); return envelope(null) })
  moxdal.on('GET /threads', () => ({ json: { threads: [{ id: 't-stock', scenario: 'stock_daily' }, { id: 't-x', scenario: 'other' }] } }))
  const scheduled = []
  moxdal.on('PUT /threads/t-stock/schedule', (r) => { scheduled.push(r.body); return { json: { ok: true } } })
  await morning.fill('')
  await prefsPane().getByRole('button', { name: '保存' }).click()
  await prefsPane().locator('[data-line="times"]').waitFor()
  assert.equal(await prefsPane().locator('[data-line="times"]').textContent(), '已保存。持仓简报已按新刊点排班；订阅简报还没立项，立项后点一次「保存」补上')
  assert.deepEqual(saved, [{ morning_time: '08:00', evening_time: '18:00', stock_am_time: '08:30', stock_pm_time: '12:30', notes_disabled: false }])
  assert.deepEqual(scheduled, [{ at_times: ['08:30', '12:30'], auto_approve: true }])
  assert.equal(await morning.inputValue(), '08:00')
  assert.equal(moxdal.requests.filter((r) => r.path.endsWith('/schedule')).length, 1)

  moxdal.on('GET /threads', () => ({ status: 502, json: {} }))
  await prefsPane().getByRole('button', { name: '保存' }).click()
  await eventually(async () => (await prefsPane().locator('[data-line="times"]').textContent()) === '偏好已存。Yelva后台暂时没接上，排班要等配好后再点一次「保存」', 'threads failure')
})

test('notes switch: the tab goes only after the cloud accepted; a failure leaves it', async () => {
  const { page, cloud } = s
  const notes = prefsPane().getByRole('switch', { name: '笔记开关' })
  assert.equal(await notes.getAttribute('aria-checked'), 'true')
  cloud.on('PUT /api/v1/digest/preferences', () => ({ status: 500, json: { code: 500, message: '存不上' } }))
  await notes.click()
  await prefsPane().getByText('存不上').waitFor()
  assert.ok(await notesTab().isVisible())
  assert.equal(await notes.getAttribute('aria-checked'), 'true')

  let accept
  cloud.on('PUT /api/v1/digest/preferences', (r) => ({ ...envelope(null), hold: new Promise((res) => { accept = () => { prefs = { ...prefs, ...r.body }; res() } }) }))
  await notes.click()
  await eventually(() => accept, 'preference sent')
  assert.ok(await notesTab().isVisible(), 'still there while the cloud has not answered')
  assert.notEqual(await page.evaluate(() => localStorage.getItem('pellix.notes_disabled')), 'on')
  accept()
  await prefsPane().getByText('已关闭，底栏不再显示笔记入口').waitFor()
  assert.equal(await notesTab().count(), 0)
  assert.equal(await page.evaluate(() => localStorage.getItem('pellix.notes_disabled')), 'on')
})

test('app lock: set-up, delay change and removal change the lock record', async () => {
  const { page } = s
  const sw = prefsPane().getByRole('switch', { name: '应用锁开关' })
  await sw.click()
  await prefsPane().getByPlaceholder('输入 4~6 位数字密码').fill('1234')
  await prefsPane().getByPlaceholder('再输一遍').fill('1243')
  await prefsPane().getByRole('button', { name: '上锁' }).click()
  await prefsPane().getByText('两次输入的密码不一样').waitFor()
  assert.equal(await lockRecord(), null)
  await prefsPane().getByPlaceholder('输入 4~6 位数字密码').fill('1234')
  await prefsPane().getByPlaceholder('再输一遍').fill('1234')
  await prefsPane().getByRole('button', { name: '上锁' }).click()
  await eventually(() => lockRecord(), 'lock record')
  assert.equal((await lockRecord()).delay, '60')
  // the lock is on: unlock the screen it put up
  await page.getByLabel('应用锁密码').focus()
  await page.keyboard.type('1234')
  await page.clock.runFor(500)
  await page.locator('.lock-screen').waitFor({ state: 'detached' })
  await prefsPane().getByText('已上锁，切后台或重开 Pellix 都要先解锁').waitFor()

  await prefsPane().getByRole('button', { name: '5 分钟' }).click()
  await eventually(async () => (await lockRecord()).delay === '300', 'delay stored')
  assert.equal(await prefsPane().getByRole('button', { name: '5 分钟' }).getAttribute('aria-pressed'), 'true')
  await page.screenshot({ path: savePath('settings-prefs-locked.png'), fullPage: true })

  await sw.click()
  await prefsPane().getByPlaceholder('输密码关闭应用锁').fill('9999')
  await prefsPane().getByRole('button', { name: '关闭应用锁' }).click()
  await prefsPane().getByText('密码不对，关不了').waitFor()
  assert.ok(await lockRecord())
  await prefsPane().getByPlaceholder('输密码关闭应用锁').fill('1234')
  await prefsPane().getByRole('button', { name: '关闭应用锁' }).click()
  await prefsPane().getByText('应用锁已关').waitFor()
  assert.equal(await lockRecord(), null)
})

test('channels: "其他邮箱" with a letter port saves 465; a 7-character SendKey sends nothing; configured cards offer only "解除"', async () => {
  const { page, cloud } = s
  await page.locator('[data-pane-item="exec"]').click()
  const mails = []
  cloud.on('PUT /api/v1/user/mail', (r) => { mails.push(r.body); return envelope({ mail: { username: r.body.username } }) })
  await execPane().getByLabel('邮箱类型').selectOption('other')
  await execPane().getByLabel('你的邮箱地址').fill(' me@corp.example ')
  await execPane().getByLabel('授权码').fill('auth-code-secret')
  await execPane().getByRole('button', { name: '保存' }).first().click()
  await execPane().getByText('邮箱地址、授权码、服务器地址都得有').waitFor()
  await execPane().getByLabel('SMTP 服务器').fill('smtp.corp.example')
  await execPane().getByLabel('端口').fill('abc')
  await execPane().getByRole('button', { name: '保存' }).first().click()
  await execPane().getByText('配好了——以后Yelva可以替你发邮件（每封发出前都要你确认）').waitFor()
  assert.deepEqual(mails, [{ smtp_host: 'smtp.corp.example', smtp_port: 465, username: 'me@corp.example', password: 'auth-code-secret', from_addr: 'me@corp.example' }])
  const mailCard = execPane().locator('[data-card="mail"]')
  assert.match(await mailCard.textContent(), /Yelva可以用 me@corp.example 替你发邮件/)
  assert.deepEqual(await mailCard.getByRole('button').allTextContents(), ['解除'])

  const keys = []
  cloud.on('PUT /api/v1/user/serverchan', (r) => { keys.push(r.body); return envelope({ serverchan: { send_key_tail: r.body.send_key.slice(-4) } }) })
  await execPane().getByLabel('SendKey').fill(' SCT1234 ')
  await execPane().getByRole('button', { name: '保存' }).click()
  await execPane().locator('[data-line="serverchan"]').waitFor()
  assert.match(await execPane().locator('[data-line="serverchan"]').textContent(), /SendKey/)
  assert.equal(keys.length, 0)
  await execPane().getByLabel('SendKey').fill('SCT1234567890abcd')
  await execPane().getByRole('button', { name: '保存' }).click()
  await execPane().getByText('SendKey 存好了').waitFor()
  assert.deepEqual(keys, [{ send_key: 'SCT1234567890abcd' }])
  const pushCard = execPane().locator('[data-card="serverchan"]')
  assert.match(await pushCard.textContent(), /SendKey 尾号 abcd/)
  assert.deepEqual(await pushCard.getByRole('button').allTextContents(), ['解除'])
  await page.screenshot({ path: savePath('settings-exec-configured.png'), fullPage: true })

  cloud.on('DELETE /api/v1/user/serverchan', () => envelope({ serverchan: null }))
  await pushCard.getByRole('button', { name: '解除' }).click()
  await page.locator('.dlg-card').getByRole('button', { name: '解除' }).click()
  await pushCard.getByText('已解除').waitFor()

  const dump = JSON.stringify(await localStorageDump(page))
  for (const secret of ['auth-code-secret', 'SCT1234567890abcd', '1234567890']) assert.ok(!dump.includes(secret), secret)
})
