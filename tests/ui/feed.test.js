// The feed segment: chips, read marks, pages, avatars.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, savePath, pauseClock } from './support/harness.js'

const NOW = new Date('2026-12-27T15:00:00+08:00')
const svg = (w) => ({ headers: { 'content-type': 'image/svg+xml' }, text: `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${w}"><rect width="${w}" height="${w}" fill="#abc"/></svg>` })
const subs = [
  { id: 1, name: '财新', type: 'wechat_mp', avatar_url: '/avatars/empty.svg' },
  { id: 2, name: '贵州茅台', type: 'stock' },
  { id: 3, name: '东财研报', type: 'stock' },
  { id: 4, name: '路透', type: 'rss', avatar_url: '/avatars/ok.svg' },
]
const at = (d, h) => new Date(`2026-12-${d}T${String(h).padStart(2, "0")}:00:00+08:00`).toISOString()
const base = [
  { subscription_id: 1, title: '央行公告', url: 'https://mp.example/a', collected_at: at(27, 10), published_at: at(27, 9) },
  { subscription_id: 2, stock_name: '贵州茅台', source: '东财·公告', title: '茅台分红', collected_at: at(27, 9) },
  { subscription_id: 3, stock_name: '东财研报', source: '东财·研报', title: '研报一篇', collected_at: at(26, 20) },
  { subscription_id: 4, title: '外电', url: 'javascript:alert(1)', collected_at: at(25, 8) },
]

async function feedStack({ watches = [], total = 4 } = {}) {
  const s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' } })
  signInService(s.cloud)
  const state = { watches }
  s.cloud.on('GET /api/v1/digest/subscriptions', () => envelope({ subscriptions: subs }))
  s.cloud.on('GET /api/v1/watches', () => envelope({ watches: state.watches }))
  s.cloud.on('GET /api/v1/digest/archives', () => envelope({ archives: [] }))
  s.moxdal.on('GET /avatars/empty.svg', () => svg(140))
  s.moxdal.on('GET /avatars/ok.svg', () => svg(40))
  s.moxdal.on('GET /digest/feed_items', (r) => {
    const q = new URLSearchParams(r.query)
    const channel = q.get('channel')
    const offset = Number(q.get('offset'))
    if (channel === 'stock') return { json: { items: base.filter((i) => i.stock_name), total: 2 } }
    if (channel === 'watch') return { json: { items: [{ watch_id: 'w1', title: '追踪进展', collected_at: at(27, 11), channel: 'watch' }], total: 1 } }
    const page = offset === 0 ? base : [{ subscription_id: 4, title: `更早的${offset}`, collected_at: at(20, 8) }]
    return { json: { items: page, total } }
  })
  await s.page.clock.install({ time: NOW })
  await s.page.goto(s.launcher.url + '/#/feed')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('.feed-row').first().waitFor()
  return { ...s, state }
}
const feedCalls = (moxdal) => moxdal.requests.filter((r) => r.path === '/digest/feed_items').map((r) => Object.fromEntries(new URLSearchParams(r.query)))

test('day groups, source names, the 140 × 140 avatar, read marks by item key and unsafe links', async () => {
  const s = await feedStack()
  const { page, cloud, moxdal } = s
  try {
    assert.deepEqual(await page.locator('.feed-day h4').allTextContents(), ['今天', '昨天', '12月25日'])
    assert.deepEqual(feedCalls(moxdal)[0], { limit: '50', offset: '0', subs: '1,2,3,4', watch_user: 'u1' })
    const metas = await page.locator('.feed-meta b').allTextContents()
    assert.deepEqual(metas, ['财新', '贵州茅台 · 东方财富', '东财研报', '路透'])
    assert.deepEqual(await page.locator('[data-chip]').allTextContents(), ['公众号', '抖音号', '财经'])
    // The platforms' empty 140 × 140 placeholder gives way to the coloured initial; a real avatar stays.
    await page.locator('.feed-row', { hasText: '央行公告' }).locator('.feed-initial', { hasText: '财' }).waitFor()
    assert.equal(await page.locator('.feed-row', { hasText: '外电' }).locator('img.feed-avatar').count(), 1)
    await page.screenshot({ path: savePath('feed.png') })

    const row = page.locator('.feed-row', { hasText: '央行公告' })
    await row.click()
    await page.getByRole('link', { name: '查看原文' }).waitFor()
    await row.click()
    await row.click()
    assert.match(await row.getAttribute('class'), /read/)
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('pellix.feed.read')))
    assert.deepEqual(stored, [`|1|央行公告|${at(27, 10)}`])
    await eventually(() => cloud.count('POST /api/v1/reads') === 1, 'one receipt')
    assert.deepEqual(cloud.requests.find((r) => r.path === '/api/v1/reads').body, { item_key: 'https://mp.example/a', kind: 'feed', action: 'open' })

    await page.locator('.feed-row', { hasText: '外电' }).click()
    assert.equal(await page.getByRole('link', { name: '查看原文' }).count(), 0, 'a javascript: address gets no link')
    await page.getByRole('button', { name: 'Yelva总结' }).click()
    await eventually(async () => (await page.locator('.chat-panel').isVisible()), 'chat opens')
  } finally {
    await s.close()
  }
})

test('财经 twice returns to the full list without reloading; more asks at offset = shown length', async () => {
  const s = await feedStack({ total: 6 })
  const { page, moxdal } = s
  try {
    await page.locator('[data-chip="stock"]').click()
    await eventually(async () => (await page.locator('.feed-row').count()) === 2, 'stock list')
    assert.equal(feedCalls(moxdal).at(-1).channel, 'stock')
    await page.locator('[data-chip="stock"]').click()
    await eventually(async () => (await page.locator('.feed-row').count()) === 4, 'full list again')
    await page.locator('[data-chip="stock"]').click()
    await page.locator('[data-chip="stock"]').click()
    assert.equal(feedCalls(moxdal).filter((q) => q.channel === 'stock').length, 1)

    await page.getByRole('button', { name: '加载更多' }).click()
    await page.locator('.feed-row', { hasText: '更早的4' }).waitFor()
    assert.equal(feedCalls(moxdal).at(-1).offset, '4')
    await page.getByRole('button', { name: '加载更多' }).click()
    await page.locator('.feed-row', { hasText: '更早的5' }).waitFor()
    assert.equal(await page.getByRole('button', { name: '加载更多' }).count(), 0)
  } finally {
    await s.close()
  }
})

test('the 追踪 chip shows while a topic is watching and goes after the last one closes', async () => {
  const s = await feedStack({ watches: [{ id: 'w1', status: 'watching' }] })
  const { page, state } = s
  try {
    await page.locator('[data-chip="watch"]').click()
    await page.locator('.feed-row', { hasText: '追踪进展' }).waitFor()
    state.watches = [{ id: 'w1', status: 'closed' }]
    await page.clock.runFor(3100)
    await page.evaluate(() => window.dispatchEvent(new Event('focus')))
    await eventually(async () => (await page.locator('[data-chip="watch"]').count()) === 0, 'chip goes')
  } finally {
    await s.close()
  }
})
