// "授权账号" against the fake bridge and a fake node overview.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, savePath, pauseClock } from './support/harness.js'

const at = (iso) => Date.parse(iso) / 1000
const DEVICES = { devices: [
  { name: 'pc1', status: { accounts: [{ id: 'douyin:1', platform: 'douyin', name: '设备上的名字', status: 'ok', last_ok_at: at('2026-03-07T09:05:00+08:00') }] } },
  { name: 'pc2', status: { accounts: 'not a list' } },
] }

async function accountsStack({ overview: first, ...opts } = {}) {
  const s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' }, ...opts })
  signInService(s.cloud)
  let overview = first ?? (() => ({ json: DEVICES }))
  s.moxdal.on('GET /homenode/my', () => overview())
  s.setOverview = (fn) => { overview = fn }
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/#/accounts')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('[data-pane-body="accounts"]').waitFor()
  return s
}
const rows = (page) => page.locator('.acct-row').evaluateAll((els) => els.map((e) => e.innerText.replace(/\s+/g, ' ').trim()))

test('merged list, login line at 30 s, quiet loads, login success and a cut error', async () => {
  let login
  const s = await accountsStack({ handlers: {
    accounts_list: () => [
      { id: 'douyin:1', platform: 'douyin', nickname: '本机的名字', status: 'dead', last_ok_at: 1 },
      { id: 'douyin:2', platform: 'douyin', status: 'expiring', last_ok_at: Date.parse('2026-12-01T08:00:00+08:00') },
      { id: 'xueqiu:9', platform: 'xueqiu', nickname: '雪友', status: 'weird' },
    ],
    douyin_login_start: () => new Promise((r) => { login = r }),
  } })
  const { page } = s
  try {
    await page.locator('.acct-row').first().waitFor()
    assert.deepEqual(await rows(page), [
      '抖 抖音 抖音 最近正常 12/1 08:00 临期 移除',
      '设 设备上的名字 抖音 最近正常 3/7 09:05 正常 移除',
      '雪 雪友 雪球 最近正常 — 失效 移除',
    ])
    await page.screenshot({ path: savePath('settings-accounts-list.png') })

    await page.getByRole('button', { name: '扫码登录' }).click()
    const line = page.locator('[data-line="login"]')
    assert.equal(await line.textContent(), '窗口已弹出，抖音首页加载中（0s）…')
    assert.ok(await page.getByRole('button', { name: '等扫码…' }).isDisabled())
    assert.ok(await page.getByRole('button', { name: '移除' }).first().isDisabled())
    await page.clock.runFor(29_000)
    assert.equal(await line.textContent(), '窗口已弹出，抖音首页加载中（29s）…')
    await page.clock.runFor(1_000)
    assert.equal(await line.textContent(), '等扫码中（30s）…二维码出来后用抖音 App 扫')
    await eventually(() => login, 'login started')
    login({ ok: true, keys: 3 })
    await eventually(async () => (await line.textContent()) === '已登录（3 键），账号已进上面的清单', 'login done')

    s.bridge.handlers.douyin_login_start = () => ({ __error: '登录窗口打不开：' + '错'.repeat(300) })
    await page.getByRole('button', { name: '扫码登录' }).click()
    await eventually(async () => (await line.textContent()).startsWith('登录窗口打不开'), 'login error')
    assert.equal((await line.textContent()).length, 160)

    s.bridge.handlers.accounts_remove = () => ({ __error: '这个平台的登录态还没接进桌面，暂时只能在手机上看' })
    await page.locator('[data-account="xueqiu:9"]').getByRole('button', { name: '移除' }).click()
    await page.locator('.dlg-card').getByText('移除「雪友」？').waitFor()
    await page.locator('.dlg-card').getByRole('button', { name: '移除' }).click()
    await page.getByText('这个平台的登录态还没接进桌面，暂时只能在手机上看').waitFor()
    assert.deepEqual(s.bridge.calls.filter((c) => c[0] === 'accounts_remove').map((c) => c[1]), [{ id: 'xueqiu:9' }])
  } finally {
    await s.close()
  }
})

test('without the bridge: no loading card on a quiet load, the device list alone, the two desktop-only texts', async () => {
  const s = await accountsStack({ bridge: false, overview: () => ({ json: { devices: [] } }) })
  const { page, moxdal } = s
  try {
    await page.getByText('还没有授权账号').waitFor()
    let release
    s.setOverview(() => ({ json: DEVICES, hold: new Promise((r) => { release = r }) }))
    const loads = moxdal.count('GET /homenode/my')
    await page.clock.runFor(15_000)
    await eventually(() => moxdal.count('GET /homenode/my') === loads + 1, 'quiet load')
    assert.equal(await page.locator('[data-loading]').count(), 0, 'a quiet load shows no loading card')
    assert.ok(await page.getByText('还没有授权账号').isVisible())
    release()
    await page.locator('.acct-row').first().waitFor()
    assert.equal((await rows(page)).length, 1)
    await page.getByRole('button', { name: '扫码登录' }).click()
    await page.getByText('要在 Pellix 桌面端里才能扫码登录').waitFor()
    await page.getByRole('button', { name: '移除' }).click()
    await page.locator('.dlg-card').getByRole('button', { name: '移除' }).click()
    await page.getByText('要在 Pellix 桌面端里才能移除账号').waitFor()
  } finally {
    await s.close()
  }
})
