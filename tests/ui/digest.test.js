// The digest segment against the fake cloud and agent server.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, savePath, pauseClock } from './support/harness.js'

const NOW = new Date('2026-12-27T15:00:00+08:00')
const subs = [{ id: 1, name: '财新', type: 'wechat_mp' }, { id: 2, name: '贵州茅台', type: 'stock', feed_url: '600519' }, { id: 3, name: '路透', type: 'rss' }]

function picked(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: 100 + i, title: `要闻${i + 1}`, picked: true, subscription_id: i < 5 ? 1 : 3, summary: `摘要${i + 1}`,
    why: i === 0 ? '利空：大股东减持' : '影响下游', url: i === 0 ? 'https://news.example/1' : '', published_at: '2026-12-27T09:05:00+08:00',
    feedback: i === 2 ? 'mute' : '', read_at: '',
  }))
}

async function digestStack({ archives, issuesById, threadHandler, cards } = {}) {
  const s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' } })
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/digest/subscriptions', () => envelope({ subscriptions: subs }))
  s.cloud.on('GET /api/v1/digest/archives', () => envelope({ archives: archives() }))
  s.cloud.onMatch('GET', /^\/api\/v1\/digest\/archives\/([^/]+)$/, (r) => envelope(issuesById()[r.params[0]]))
  s.cloud.onMatch('POST', /^\/api\/v1\/digest\/items\/([^/]+)\/feedback$/, () => envelope(null))
  s.cloud.on('GET /api/v1/digest/stock-cards', () => envelope({ cards: cards ?? [{ code: '600519', tech: { trend: '弱势', close: 1500, lo_52: 1200, hi_52: 1800, streak_days: 0, streak_pct: 0 } }] }))
  s.cloud.on('POST /api/v1/memory', () => envelope({ id: 'm1' }))
  s.cloud.on('POST /api/v1/watches', () => envelope({ id: 'w1' }))
  s.cloud.on('GET /api/v1/watches', () => envelope({ watches: [] }))
  s.moxdal.onMatch('POST', /^\/threads\/([^/]+)\/handoff$/, threadHandler ?? (() => ({ json: { ok: true } })))
  await s.page.clock.install({ time: NOW })
  await s.page.goto(s.launcher.url + '/#/digest')
  await signIn(s.page)
  await pauseClock(s.page)
  return s
}

const issue = (id, edition, extra = {}) => ({ id, edition, digest_date: '2026-12-27', overview: `第${id}期导读`, generated_at: '2026-12-27T14:00:00+08:00', thread_id: 'th-9', source_health: '{"财新":{"ok":true},"路透":{"ok":false}}', ...extra })

test('an issue with seven picked items, one muted: lists, status line, verdict labels and the flash edition', async () => {
  const items = [...picked(7), { id: 200, title: '政策要点', face: '政策', subscription_id: 1 }, { id: 201, title: '无关消息', subscription_id: 3, url: 'javascript:alert(1)' }]
  const s = await digestStack({ archives: () => [issue('a2', 'flash-0930')], issuesById: () => ({ a2: { archive: issue('a2', 'flash-0930'), items } }) })
  const { page, cloud } = s
  try {
    await page.locator('[data-list="top"]').waitFor()
    assert.equal(await page.locator('[data-edition]').textContent(), '特刊 09:30')
    assert.equal(await page.locator('.digest-status').textContent(), '采到 9 条更新，选出 7 条 · 来源 1/2 个正常 · 1 个拉取失败')
    assert.deepEqual(await page.locator('[data-list="top"] .digest-num').allTextContents(), ['01', '02', '03', '04', '05'])
    assert.deepEqual(await page.locator('[data-list="top"] .digest-title').allTextContents(), ['要闻1', '要闻2', '要闻4', '要闻5', '要闻6'])
    assert.deepEqual(await page.locator('[data-list="all"] .digest-title').allTextContents(), ['要闻7'])
    assert.match(await page.locator('[data-source="路透"]').textContent(), /路透（1 条）.*最近拉取失败/)
    assert.equal(await page.locator('[data-face="政策"] h4').textContent(), '政策面')
    assert.match(await page.locator('[data-list="muted"]').textContent(), /▸ 已屏蔽 1 条（这类以后少推）/)
    await page.screenshot({ path: savePath('digest-issue.png') })

    await page.locator('[data-item="100"]').click()
    assert.match(await page.locator('[data-open-item="100"]').textContent(), /判词：利空：大股东减持/)
    assert.match(await page.locator('[data-open-item="100"]').textContent(), /来自 财新 · 09:05/)
    await eventually(() => cloud.count('POST /api/v1/digest/items/100/feedback') === 1, 'opening marks read')
    await page.locator('[data-item="101"]').click()
    assert.match(await page.locator('[data-open-item="101"]').textContent(), /为什么值得看：影响下游/)
    // A second open of the same item sends no second receipt.
    await page.locator('[data-item="101"]').click()
    await page.locator('[data-item="101"]').click()
    await eventually(() => cloud.count('POST /api/v1/reads') >= 2, 'receipts')
    assert.deepEqual(cloud.requests.filter((r) => r.path === '/api/v1/reads').map((r) => r.body.item_key), ['https://news.example/1', 'digest:101'])

    // A "javascript:" item address opens nothing.
    await page.locator('[data-list="rest"] .link-btn').first().click()
    await page.getByRole('button', { name: '无关消息' }).click()
    assert.equal((s.bridge.opened ?? []).length, 0)
    assert.equal(page.context().pages().length, 1)
  } finally {
    await s.close()
  }
})

test('item actions: valuable twice clears, muting the open item hands off to the thread, remember and track', async () => {
  const items = picked(6)
  const s = await digestStack({ archives: () => [issue('a1', 'daily')], issuesById: () => ({ a1: { archive: issue('a1', 'daily'), items } }) })
  const { page, cloud, moxdal } = s
  try {
    await page.locator('[data-item="100"]').click()
    const open = page.locator('[data-open-item="100"]')
    await open.getByRole('button', { name: '有价值' }).click()
    await page.locator('[data-note-of="100"]', { hasText: '已记下：这类合口味' }).waitFor()
    await open.getByRole('button', { name: '有价值' }).click()
    await page.locator('[data-note-of="100"]', { hasText: '已撤销，这类恢复推送' }).waitFor()
    assert.deepEqual(cloud.requests.filter((r) => r.path.endsWith('/100/feedback')).map((r) => r.body.feedback), ['', 'valuable', ''])

    await open.getByRole('button', { name: '记住' }).click()
    await page.locator('[data-note-of="100"]', { hasText: '已记进我的记忆' }).waitFor()
    const mem = cloud.requests.find((r) => r.path === '/api/v1/memory').body
    assert.deepEqual(mem, { kind: 'interest', title: '要闻1', body: '摘要1\n判词：利空：大股东减持\n来自简报（财新 · 09:05）\nhttps://news.example/1', tags: '' })
    assert.equal(await open.getByRole('button', { name: '已记住' }).isDisabled(), true)

    const watchReads = cloud.count('GET /api/v1/watches')
    await open.getByRole('button', { name: '追踪' }).click()
    await page.locator('[data-note-of="100"]', { hasText: '已开始追踪' }).waitFor()
    await eventually(() => cloud.count('GET /api/v1/watches') === watchReads + 1, 'the feed reads its watches again')
    assert.deepEqual(cloud.requests.find((r) => r.path === '/api/v1/watches' && r.method === 'POST').body, { topic: '要闻1', gist: '利空：大股东减持', keywords: [] })
    assert.match(await page.evaluate(() => localStorage.getItem('pellix.digest-acts')), /"100":\{"mem":true,"watch":true\}/)

    await open.getByRole('button', { name: '别再推这类' }).click()
    await page.locator('[data-note-of="100"]', { hasText: '已转告Yelva：这类以后少推' }).waitFor()
    assert.equal(await page.locator('[data-open-item="100"]').count(), 0)
    const handoff = moxdal.requests.find((r) => r.path === '/threads/th-9/handoff')
    assert.equal(handoff.body.text, '简报反馈：这条以后别再推给我——《要闻1》（财新）')
  } finally {
    await s.close()
  }
})

test('a refresh keeps an older issue the user reads, and moves from the newest to a newer one', async () => {
  let list = [issue('a2', 'evening'), issue('a1', 'morning')]
  const byId = { a1: { archive: issue('a1', 'morning'), items: picked(1) }, a2: { archive: issue('a2', 'evening'), items: picked(2) }, a3: { archive: issue('a3', 'stock_am', { stocks: JSON.stringify([{ name: '贵州茅台', stance: '偏空', impact: '高', why: '估值' }]) }), items: [{ id: 9, title: '茅台公告', picked: true, subscription_id: 2 }] } }
  const s = await digestStack({ archives: () => list, issuesById: () => byId })
  const { page } = s
  try {
    await page.locator('[data-edition]', { hasText: '晚刊' }).waitFor()
    await page.locator('[data-issue="a1"]').click()
    await page.locator('[data-edition]', { hasText: '早刊' }).waitFor()
    list = [issue('a3', 'stock_am'), ...list]
    const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')))
    await page.clock.runFor(3100)
    await focus()
    await page.clock.runFor(200)
    await page.getByRole('button', { name: '回到最新 ›' }).waitFor()
    assert.equal(await page.locator('[data-edition]').textContent(), '早刊')
    await page.getByRole('button', { name: '回到最新 ›' }).click()
    await page.locator('[data-edition]', { hasText: '持仓早报' }).waitFor()
    await page.locator('[data-stock="贵州茅台"]', { hasText: '偏弱势' }).waitFor()
    assert.match(await page.locator('[data-stock="贵州茅台"]').textContent(), /偏空.*大波动风险·高.*估值.*偏弱势.*收 1500 近一年股价波动 1200~1800/)
    await page.locator('[data-stock="贵州茅台"] .link-btn').click()
    await page.locator('[data-overlay="stock"]').waitFor()
  } finally {
    await s.close()
  }
})

test('stock detail: quote, figures, company card and lists; back removes its history entry', async () => {
  const items = Array.from({ length: 12 }, (_, i) => ({ id: 300 + i, title: `茅台消息${i + 1}`, picked: true, subscription_id: 2, published_at: `2026-12-${String(10 + i).padStart(2, '0')}T09:00:00+08:00`, summary: `摘要${i}` }))
  const stockIssue = issue('s1', 'stock_am', { stocks: JSON.stringify([{ name: '贵州茅台', stance: '偏多', impact: '低' }]) })
  const s = await digestStack({ archives: () => [stockIssue], issuesById: () => ({ s1: { archive: stockIssue, items } }), cards: [{ code: '600519', tech: { trend: '强势', close: 1500, chg_pct: 0, market_cap: 18800, float_cap: 0, pe: 25.55, lo_52: 1200, hi_52: 1800, vol_ratio: 1.26, streak_days: 2, streak_pct: 1.5 }, card: { what: '白酒', source: 'profile' }, main_business: '酒', company_name: '贵州茅台酒股份有限公司', establish_date: '1999-11-20', province: '贵州', city: '遵义' }] })
  const { page, cloud } = s
  try {
    await page.locator('[data-stock="贵州茅台"]', { hasText: '强势' }).waitFor()
    await page.locator('[data-stock="贵州茅台"] .link-btn').click()
    const detail = page.locator('[data-overlay="stock"]')
    await detail.locator('[data-quote]').waitFor()
    assert.equal(await detail.locator('[data-change]').textContent(), '+0.00% ')
    assert.match(await detail.locator('[data-change]').getAttribute('class'), /up/)
    assert.match(await detail.locator('[data-quote]').textContent(), /总市值 1\.88 万亿 · 流通市值 — · 市盈率 25\.6 · 市净率 — · 近一年股价 1200~1800.*量比 1\.3 · 连涨2天 \+1\.5%/)
    assert.match(await detail.locator('[data-company]').textContent(), /公司全称：贵州茅台酒股份有限公司成立：1999-11-20 · 贵州遵义/)
    assert.doesNotMatch(await detail.textContent(), /官方主营/)
    assert.equal(await detail.locator('.digest-row').count(), 5)
    assert.equal(await detail.locator('.digest-title').first().textContent(), '茅台消息12')
    await detail.getByRole('button', { name: '查看更多（还有 7 条）' }).click()
    assert.equal(await detail.locator('.digest-row').count(), 12)
    await page.screenshot({ path: savePath('stock-detail.png') })
    await detail.locator('[data-item="311"]').click()
    await eventually(() => cloud.count('POST /api/v1/digest/items/311/feedback') === 1, 'read mark')
    const depth = await page.evaluate(() => history.length)
    await detail.getByRole('button', { name: '返回' }).click()
    await detail.waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => history.state?.pellixStock), undefined)
    assert.equal(await page.evaluate(() => history.length), depth)
    // The system back step closes it the same way.
    await page.locator('[data-stock="贵州茅台"] .link-btn').click()
    await detail.waitFor()
    await page.goBack()
    await detail.waitFor({ state: 'detached' })
  } finally {
    await s.close()
  }
})
