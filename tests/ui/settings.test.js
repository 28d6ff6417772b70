// The settings page frame, the account pane and the bill view.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, savePath, pauseClock } from './support/harness.js'

const NOW = new Date('2026-12-27T10:00:00+08:00')

async function settingsStack(opts) {
  const s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' }, ...opts })
  signInService(s.cloud, { id: 'u1', name: '测试用户', role: 'user', email: 'a@b.c' })
  s.cloud.on('GET /api/v1/user/balance', () => envelope({ balance: 88.5 }))
  s.cloud.on('GET /api/v1/user/quota', () => envelope({ month_spent: 123.456, monthly_budget: 300, pct: 85, blocked: false }))
  s.cloud.on('GET /api/v1/user/mail', () => envelope({ mail: null }))
  s.cloud.on('GET /api/v1/user/serverchan', () => envelope({ serverchan: null }))
  s.cloud.on('GET /api/v1/providers', () => envelope({ providers: [] }))
  s.moxdal.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  await s.page.clock.install({ time: NOW })
  await s.page.goto(s.launcher.url + '/#/mine')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('[data-pane-body="account"]').waitFor()
  return s
}
const navLabels = (page) => page.locator('.settings-nav-item').allTextContents()

test('outside the desktop shell there is no "模型服务" and no "这台电脑"; every pane shows', async () => {
  const s = await settingsStack({ bridge: false })
  try {
    assert.deepEqual(await navLabels(s.page), ['账号', '授权账号', '订阅与追踪', '偏好', '我的记忆', '执行动作'])
    assert.match(await s.page.locator('.settings-foot').textContent(), /^Pellix v\d/)
    for (const id of ['account', 'accounts', 'prefs', 'exec']) {
      await s.page.locator(`[data-pane-item="${id}"]`).click()
      await s.page.locator(`[data-pane-body="${id}"]`).waitFor()
      await s.page.screenshot({ path: savePath(`settings-${id}.png`) })
    }
  } finally {
    await s.close()
  }
})

test('account pane: kept panes, budget checks, money text, sign-out everywhere that fails', async () => {
  const s = await settingsStack()
  const { page, cloud, moxdal } = s
  try {
    assert.deepEqual(await navLabels(page), ['账号', '授权账号', '订阅与追踪', '模型服务', '偏好', '我的记忆', '执行动作', '这台电脑'])
    assert.match(await page.locator('.budget-line').textContent(), /本月已花 ¥123 \/ 预算 ¥300/)
    assert.equal(await page.locator('.balance').textContent(), '¥88.50')
    assert.ok(await page.locator('.bar-fill.warn').count())
    const field = page.getByLabel('每月预算')
    assert.equal(await field.inputValue(), '300')

    // the account pane keeps its state; the accounts pane is built anew each time
    await field.fill('250')
    await page.locator('[data-pane-item="accounts"]').click()
    await page.locator('[data-pane-body="accounts"]').waitFor()
    const loads = moxdal.count('GET /homenode/my')
    await page.locator('[data-pane-item="account"]').click()
    assert.equal(await field.inputValue(), '250')
    await page.locator('[data-pane-item="accounts"]').click()
    await eventually(() => moxdal.count('GET /homenode/my') === loads + 1, 'accounts pane reloads')
    await page.locator('[data-pane-item="account"]').click()

    const puts = []
    cloud.on('PUT /api/v1/user/quota', (r) => { puts.push(r.body); return envelope({ month_spent: 12.5, monthly_budget: r.body.monthly_budget, pct: 1 }) })
    await field.fill('')
    await field.pressSequentially('abc')
    await page.getByRole('button', { name: '保存' }).click()
    await page.getByText('预算填个数字（元），留空=不限').waitFor()
    await field.fill('-1')
    await page.getByRole('button', { name: '保存' }).click()
    await page.getByText('预算填个数字（元），留空=不限').waitFor()
    assert.equal(puts.length, 0)
    await field.fill('')
    await page.getByRole('button', { name: '保存' }).click()
    await page.getByText('预算改成不限了').waitFor()
    assert.deepEqual(puts, [{ monthly_budget: 0 }])
    assert.match(await page.locator('.budget-line').textContent(), /¥12.5 \/ 不限/)

    cloud.on('POST /api/v1/auth/logout-all', () => ({ status: 500, json: { code: 500, message: 'down' } }))
    await page.getByRole('button', { name: '登出所有设备' }).click()
    await page.locator('.dlg-card').getByRole('button', { name: '全部登出' }).click()
    await page.getByLabel('密码').waitFor()
    assert.equal(cloud.count('POST /api/v1/auth/logout-all'), 1)
    assert.equal(await page.evaluate(() => localStorage.getItem('pellix.cloud_user')), null)
  } finally {
    await s.close()
  }
})

test('bill: China dates, a cost-less day, both reconciliation lines and both check results', async () => {
  const s = await settingsStack()
  const { page, cloud, moxdal } = s
  try {
    let reconciled = true
    cloud.on('GET /api/v1/user/bill', () => envelope({
      month: '2026-12', usage_tokens: 12345, usage_cost: 1.23456, charge_total: reconciled ? 1.23456 : 1.2,
      reconciled, items: [{ model_id: 'glm-5.2', requests: 3, tokens: 12345, cost: 1.23456 }, { model_id: '', requests: 1, tokens: 0, cost: 0 }],
    }))
    cloud.on('GET /api/v1/user/receipts', (r) => (r.query.includes('verify=1')
      ? envelope(reconciled ? { ok: true, count: 12 } : { ok: false, count: 5 })
      : envelope({ receipts: [{ id: 'abcdef123456', title: '发周报', kind: 'email.send', created_at: '2026-12-27T01:05:00Z', outcome: '已发出' }], total: 1 })))
    moxdal.on('GET /usage', () => ({ json: {
      items: [
        { id: 'u1', ts: Date.UTC(2026, 11, 26, 23, 30) / 1000, kind: 'chat', goal: '深夜问', state: 'done', usage_recorded: true,
          models: [{ name: 'GLM', prompt: 12000, completion: 30, cache_pct: 50 }], tokens: 12030, cost: 0.004 },
        { id: 'u2', ts: Date.UTC(2026, 11, 26, 15, 0) / 1000, kind: 'agent', goal: '', state: 'stopped', usage_recorded: false, tokens: 800, cost: null, estimated: true },
      ],
      days: [
        { date: '2026-12-27', tokens: 12030, cost: 0.004, cache_pct: 50, sessions: 1 },
        { date: '2026-12-26', tokens: 800, cost: null, estimated: true, sessions: 1 },
      ],
    } }))
    await page.getByRole('button', { name: '看账单 ›' }).click()
    await page.locator('[data-line="reconcile"]').waitFor()
    assert.equal(await page.locator('[data-line="reconcile"]').textContent(), '账实相符：用量合计与扣费流水（¥1.2346）分毫不差')
    assert.match(await page.locator('[data-section="month"]').textContent(), /（未记模型）.*合计12,345 token¥1\.2346/)
    await page.locator('[data-date="2026-12-27"]').waitFor()
    assert.match(await page.locator('[data-date="2026-12-27"]').textContent(), /深夜问.*GLM · 输入 1\.2 万 · 输出 30 · 缓存 50%.*完成.*¥0\.004/)
    assert.match(await page.locator('[data-date="2026-12-26"]').textContent(), /（无标题）.*未记模型 · 800 token.*已停止.*—/)
    assert.match(await page.locator('[data-sum="今日"]').textContent(), /1\.2 万 token · ¥0\.004.*缓存命中 50%/)
    assert.match(await page.locator('[data-sum="本月"]').textContent(), /1\.3 万 token · —/)
    assert.match(await page.locator('[data-section="receipts"]').textContent(), /办事回执（1）.*发邮件 · 09:05 · 编号 abcdef12/)
    await page.getByRole('button', { name: '验一验' }).click()
    assert.equal(await page.locator('[data-line="verify"]').textContent().then((t) => t.trim()), '回执链验证通过：12 条顺链重算分毫不差')
    await page.screenshot({ path: savePath('bill.png'), fullPage: true })

    await page.getByRole('button', { name: '返回' }).click()
    await eventually(async () => (await page.locator('[data-overlay="bill"]').count()) === 0, 'bill closed')
    reconciled = false
    await page.getByRole('button', { name: '看账单 ›' }).click()
    await page.locator('[data-line="reconcile"]').waitFor()
    assert.equal(await page.locator('[data-line="reconcile"]').textContent(), '账有出入：用量 ¥1.2346 vs 流水 ¥1.2——先别慌，找客服前再刷一次')
    await page.getByRole('button', { name: '验一验' }).click()
    await eventually(async () => (await page.locator('[data-line="verify"]').textContent().catch(() => '')).includes('链对不上'), 'bad chain')
    assert.equal((await page.locator('[data-line="verify"]').textContent()).trim(), '链对不上（第 5 条起）——立刻反馈')
  } finally {
    await s.close()
  }
})
