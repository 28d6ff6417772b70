import { test } from 'node:test'
import assert from 'node:assert/strict'
import { costText, countText, moneyText, parseBudget, sessionDate, usageSummary, itemsByDate, fourDecimals } from '../../ui/src/lib/bill.js'
import { lastOkText, loginLine, mergeAccounts, platformLabel, cut } from '../../ui/src/lib/accounts.js'
import { saveIssueTimes, timesOf } from '../../ui/src/lib/prefs.js'
import { mailSettings, SEND_KEY_MIN } from '../../ui/src/lib/channels.js'
import { timeText } from '../../ui/src/lib/format.js'

test('money, cost and count texts', () => {
  for (const [n, want] of [[123.456, '123'], [12.5, '12.5'], [12, '12'], [99.999, '100'], [0.1, '0.1'], [100, '100']]) assert.equal(moneyText(n), want, String(n))
  for (const [c, est, want] of [[null, false, '—'], [0.00456, false, '¥0.0046'], [0.005, true, '≈¥0.005'], [1.2, false, '¥1.2'], [3, false, '¥3']]) assert.equal(costText(c, est), want)
  assert.deepEqual([countText(9999), countText(12345), countText(0)], ['9999', '1.2 万', '0'])
  assert.equal(fourDecimals(1.23), '1.23')
  assert.equal(fourDecimals(0.12345), '0.1235')
  for (const [t, want] of [['abc', null], ['-1', null], ['', 0], ['  ', 0], ['300', 300], ['12.5', 12.5]]) assert.equal(parseBudget(t), want, t)
})

test('China dates: a session at 23:30 UTC is on the next date; a month with a cost-less day has no cost', () => {
  assert.equal(sessionDate(Date.UTC(2026, 11, 26, 23, 30) / 1000), '2026-12-27')
  assert.equal(sessionDate(Date.UTC(2026, 11, 26, 15, 59) / 1000), '2026-12-26')
  const now = Date.UTC(2026, 11, 27, 2)
  const s = usageSummary([
    { date: '2026-12-27', tokens: 100, cost: 0.5, cache_pct: 40 },
    { date: '2026-12-20', tokens: 50, cost: null, cache_pct: null, estimated: true },
    { date: '2026-12-01', tokens: 50, cost: 1, cache_pct: 61 },
    { date: '2026-11-30', tokens: 999, cost: 9 },
  ], now)
  assert.deepEqual(s.today, { tokens: 100, cost: 0.5, estimated: false, cache: 40 })
  assert.deepEqual(s.month, { tokens: 200, cost: null, estimated: true, cache: 51 })
  assert.equal(costText(s.month.cost, s.month.estimated), '—')
  assert.deepEqual(usageSummary([], now), { today: null, month: null })
  const g = itemsByDate([{ id: 1, ts: Date.UTC(2026, 11, 26, 23, 30) / 1000 }, { id: 2, ts: Date.UTC(2026, 11, 27, 1) / 1000 }, { id: 3, ts: Date.UTC(2026, 11, 26, 1) / 1000 }])
  assert.deepEqual(g.map((x) => [x.date, x.items.map((i) => i.id)]), [['2026-12-27', [1, 2]], ['2026-12-26', [3]]])
})

test('receipt time text', () => {
  const now = new Date(2026, 11, 27, 12).getTime()
  assert.equal(timeText(new Date(2026, 11, 27, 9, 5).toISOString(), now), '09:05')
  assert.equal(timeText(new Date(2026, 2, 7, 9, 5).toISOString(), now), '3月7日 09:05')
  assert.equal(timeText(new Date(2025, 2, 7, 9, 5).toISOString(), now), '2025年3月7日 09:05')
  assert.equal(timeText('nonsense', now), '')
  assert.equal(timeText('', now), '')
})

test('platform accounts: device copy wins, labels and fallbacks, order by last ok', () => {
  const list = mergeAccounts({ devices: [
    { status: { accounts: [{ id: 'douyin:1', platform: 'douyin', name: '设备名', status: 'ok', last_ok_at: 100 }] } },
    { status: { accounts: 'broken' } },
    { status: { accounts: [{ id: 'xq:1', platform: 'xueqiu', name: '雪', status: 'dead' }] } },
  ] }, [
    { id: 'douyin:1', platform: 'douyin', nickname: '本机名', status: 'dead', last_ok_at: 999000 },
    { id: 'douyin:2', platform: 'douyin', status: 'expiring', last_ok_at: 200000 },
    { id: 'x', platform: '', status: 'ok' },
  ])
  assert.deepEqual(list.map((a) => [a.id, a.name, a.lastOk]), [
    ['x', '未名平台', null], ['douyin:2', '抖音', 200], ['douyin:1', '设备名', 100], ['xq:1', '雪', null]])
  assert.equal(lastOkText(null), '—')
  assert.equal(lastOkText(new Date(2026, 2, 7, 9, 5).getTime() / 1000), '3/7 09:05')
  assert.deepEqual([platformLabel('wechat_mp'), platformLabel('other'), platformLabel('')], ['公众号', 'other', '未名平台'])
  assert.equal(loginLine(29), '窗口已弹出，抖音首页加载中（29s）…')
  assert.equal(loginLine(30), '等扫码中（30s）…二维码出来后用抖音 App 扫')
  assert.equal(cut('x'.repeat(300)).length, 160)
})

function fakeApi({ threads, failThreads = false }) {
  const calls = []
  return {
    calls,
    digest: { savePreferences: async (p) => { calls.push(['prefs', p]) } },
    threads: async () => { if (failThreads) throw new Error('down'); return threads },
    scheduleThread: async (id, at) => { calls.push(['schedule', id, at]) },
  }
}

test('issue times: emptied fields take defaults; which threads get scheduled', async () => {
  assert.deepEqual(timesOf({ morning_time: '', evening_time: '19:00', stock_am_time: ' ', stock_pm_time: undefined }),
    { morning_time: '08:00', evening_time: '19:00', stock_am_time: '08:30', stock_pm_time: '12:30' })
  const cases = [
    [[{ id: 'd', scenario: 'daily_digest' }, { id: 's', scenario: 'stock_daily' }], ['d', 's'], '已保存，两路简报都按新刊点排好班'],
    [[{ id: 's', scenario: 'stock_daily' }, { id: 'o', scenario: 'other' }], ['s'], '已保存。持仓简报已按新刊点排班；订阅简报还没立项，立项后点一次「保存」补上'],
    [[{ id: 'd', scenario: 'daily_digest' }], ['d'], '已保存。订阅简报已按新刊点排班；持仓简报还没立项，立项后点一次「保存」补上'],
    [[], [], '偏好已存。两路简报的事项还没立项——立项后点一次「保存」即可按新刊点排班'],
  ]
  for (const [threads, scheduled, text] of cases) {
    const api = fakeApi({ threads })
    assert.equal(await saveIssueTimes(api, { morning_time: '', evening_time: '20:00' }, true), text)
    assert.deepEqual(api.calls.filter((c) => c[0] === 'schedule').map((c) => c[1]), scheduled)
    assert.deepEqual(api.calls[0][1], { morning_time: '08:00', evening_time: '20:00', stock_am_time: '08:30', stock_pm_time: '12:30', notes_disabled: true })
    if (scheduled.includes('s')) assert.deepEqual(api.calls.find((c) => c[1] === 's')[2], ['08:30', '12:30'])
  }
  const failing = fakeApi({ failThreads: true })
  assert.equal(await saveIssueTimes(failing, {}, false), '偏好已存。Yelva后台暂时没接上，排班要等配好后再点一次「保存」')
  assert.equal(failing.calls.length, 1)
})

test('mail settings: listed providers use 465, "other" with a letter port 465; missing fields', () => {
  assert.deepEqual(mailSettings({ provider: 'qq', address: ' a@qq.com ', code: 'c0de', port: '25' }).body,
    { smtp_host: 'smtp.qq.com', smtp_port: 465, username: 'a@qq.com', password: 'c0de', from_addr: 'a@qq.com' })
  assert.equal(mailSettings({ provider: 'other', address: 'a@x', code: 'c', host: ' smtp.x ', port: 'abc' }).body.smtp_port, 465)
  assert.equal(mailSettings({ provider: 'other', address: 'a@x', code: 'c', host: 'smtp.x', port: '587' }).body.smtp_port, 587)
  assert.equal(mailSettings({ provider: 'other', address: 'a@x', code: 'c', host: '' }).error, '邮箱地址、授权码、服务器地址都得有')
  assert.equal(mailSettings({ provider: '163', address: '', code: 'c' }).error, '邮箱地址和授权码都得有')
  assert.equal(SEND_KEY_MIN, 8)
})
