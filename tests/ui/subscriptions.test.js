// The subscriptions and tracking pane of the settings page, and the monitor detail.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, savePath, pauseClock } from './support/harness.js'

// A 2 × 2 PNG: the scan only needs an image chromium can decode.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64')
const sub = (id, type, name, extra = {}) => ({ id, type, name, feed_url: type === 'stock' ? extra.code ?? '' : 'https://feed/' + id, status: 'active', ...extra })

async function subsStack(state, { user } = {}) {
  const s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' } })
  signInService(s.cloud, user)
  s.cloud.on('GET /api/v1/digest/subscriptions', () => envelope({ subscriptions: state.subs ?? [] }))
  s.cloud.on('POST /api/v1/digest/subscriptions', (r) => (state.create ? state.create(r) : envelope({ id: 'new' })))
  s.cloud.onMatch('PATCH', /^\/api\/v1\/digest\/subscriptions\/([^/]+)$/, () => envelope(null))
  s.cloud.on('GET /api/v1/watches', () => envelope({ watches: state.watches ?? [] }))
  s.cloud.on('POST /api/v1/watches', (r) => envelope({ id: 'w-new', topic: r.body.topic, status: 'watching' }))
  s.cloud.onMatch('PATCH', /^\/api\/v1\/watches\/([^/]+)$/, () => envelope(null))
  s.cloud.on('GET /api/v1/monitors', () => envelope({ monitors: state.monitors ?? [] }))
  s.cloud.on('GET /api/v1/stock/search', (r) => (state.search ? state.search(new URLSearchParams(r.query).get('q')) : envelope({ items: [] })))
  s.cloud.on('GET /api/v1/digest/archives', () => envelope({ archives: [] }))
  s.moxdal.on('GET /digest/feed_items', () => ({ json: { items: state.feed ?? [], total: (state.feed ?? []).length } }))
  s.moxdal.on('GET /digest/douyin_watch/login/status', () => ({ hold: state.statusHold, json: state.status ?? { configured: false } }))
  await s.page.goto(s.launcher.url + '/#/mine')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('[data-pane-item="subs"]').click()
  return s
}
const addType = (page, type) => page.locator('[data-add-type]').selectOption(type)

test('groups fold at five, a whole Douyin share text resolves, topics add first and end through the plain close when the summary fails', async () => {
  const wechat = Array.from({ length: 7 }, (_, i) => sub(`m${i}`, 'wechat_mp', `号${String.fromCharCode(0x4e00 + i)}`))
  const state = {
    subs: [...wechat, sub('d1', 'douyin_watch', '人民日报', { feed_url: '' }), sub('s1', 'stock', '贵州茅台', { code: '600519', starred: true }), sub('r1', 'rss', '路透', { status: 'paused' })],
    watches: [{ id: 'w1', topic: '发布会', status: 'watching' }, { id: 'w0', topic: '旧事', status: 'closed' }],
  }
  const s = await subsStack(state)
  const { page, cloud, moxdal } = s
  try {
    const group = page.locator('[data-group="wechat_mp"]')
    await group.locator('[data-sub]').first().waitFor()
    assert.deepEqual(await page.locator('[data-group]').evaluateAll((els) => els.map((e) => e.dataset.group)), ['wechat_mp', 'rss', 'douyin_watch', 'stock'])
    assert.equal(await group.locator('[data-sub]').count(), 5)
    await page.screenshot({ path: savePath('settings-subs.png') })
    await group.getByRole('button', { name: '查看更多（2）' }).click()
    assert.equal(await group.locator('[data-sub]').count(), 7)
    await page.getByText('★ 特别关注：出刊排前、导读先说').waitFor()
    assert.equal(await page.locator('[data-sub="r1"].dim').count(), 1, 'a paused subscription is dimmed')

    // Only watching topics; the new one goes first and the feed reads its watches again.
    const topics = page.locator('[data-section="topics"]')
    assert.match(await topics.locator('.collapse-head').textContent(), /追踪（1）/)
    await topics.getByRole('button', { name: '添加追踪' }).click()
    await topics.getByPlaceholder('要追踪的事件，事件名或一句话，如：XX 发布会').fill('  新品上市 ')
    const reads = cloud.count('GET /api/v1/watches')
    await topics.getByPlaceholder('检索词（选填，空格分隔，留空用事件名）').press('Enter')
    await topics.locator('[data-watch="w-new"]').waitFor()
    assert.deepEqual(cloud.requests.find((r) => r.method === 'POST' && r.path === '/api/v1/watches').body, { topic: '新品上市', gist: '新品上市', keywords: '新品上市' })
    assert.deepEqual(await topics.locator('[data-watch]').evaluateAll((els) => els.map((e) => e.dataset.watch)), ['w-new', 'w1'])
    await eventually(() => cloud.count('GET /api/v1/watches') > reads, 'the feed reads its watches again')

    moxdal.on('POST /digest/watch/close', () => ({ status: 500, json: { error: '总结没做成' } }))
    await topics.locator('[data-watch="w1"]').getByRole('button', { name: '结束追踪' }).click()
    await page.getByRole('alertdialog').getByText('结束追踪「发布会」？').waitFor()
    await page.locator('.dlg-ok').click()
    await topics.locator('[data-watch="w1"]').waitFor({ state: 'detached' })
    const close = moxdal.requests.find((r) => r.path === '/digest/watch/close')
    assert.deepEqual(close.body, { watch_id: 'w1', watch_user: 'u1' })
    assert.deepEqual(cloud.requests.filter((r) => r.method === 'PATCH' && r.path.startsWith('/api/v1/watches/')).map((r) => [r.path, r.body]), [['/api/v1/watches/w1', { status: 'closed' }]])
    assert.equal(await topics.locator('[data-watch-error]').count(), 0)

    // Douyin: the link inside a share text with Chinese punctuation; resolving fills the name.
    moxdal.on('POST /digest/douyin_watch/resolve', () => ({ json: { name: '央视新闻', feed_url: 'douyin://u/9' } }))
    await page.locator('[data-section="add"] .collapse-head').click()
    await addType(page, 'douyin_watch')
    await page.locator('[data-add-link]').fill('7.43 复制打开抖音，看看【央视新闻的作品】https://v.douyin.com/iRNBho6u/，快来！')
    await page.getByRole('button', { name: '识别账号' }).click()
    await page.locator('[data-add-ok]', { hasText: '认出来了：「央视新闻」，自动拉取已接通。' }).waitFor()
    assert.deepEqual(moxdal.requests.find((r) => r.path === '/digest/douyin_watch/resolve').body, { url: 'https://v.douyin.com/iRNBho6u/' })
    assert.equal(await page.locator('[data-add-name]').inputValue(), '央视新闻')
    await page.locator('[data-subscribe]').click()
    await page.locator('[data-add-ok]', { hasText: '已订阅「央视新闻」' }).waitFor()
    assert.deepEqual(cloud.requests.find((r) => r.method === 'POST' && r.path === '/api/v1/digest/subscriptions').body, { type: 'douyin_watch', name: '央视新闻', feed_url: 'douyin://u/9' })

    // Editing the link forgets the resolved address.
    await page.locator('[data-add-link]').fill('https://v.douyin.com/x/')
    await page.getByRole('button', { name: '识别账号' }).click()
    await page.locator('[data-add-ok]', { hasText: '认出来了：「央视新闻」' }).waitFor()
    await page.locator('[data-add-link]').fill('https://v.douyin.com/y/')
    await page.locator('[data-subscribe]').click()
    await eventually(() => cloud.requests.filter((r) => r.method === 'POST' && r.path === '/api/v1/digest/subscriptions').length === 2, 'second subscribe')
    assert.equal(cloud.requests.filter((r) => r.method === 'POST' && r.path === '/api/v1/digest/subscriptions')[1].body.feed_url, '')
  } finally {
    await s.close()
  }
})

test('the stock search runs 250 ms after the last key, and a stock needs a chosen suggestion', async () => {
  const state = { subs: [sub('m1', 'wechat_mp', '财新')], search: (q) => envelope({ items: q === '茅台' ? [{ name: '贵州茅台', code: '600519' }] : [] }) }
  const s = await subsStack(state)
  const { page, cloud } = s
  const searches = () => cloud.requests.filter((r) => r.path === '/api/v1/stock/search').map((r) => new URLSearchParams(r.query).get('q'))
  try {
    await page.locator('[data-sub="m1"]').waitFor()
    await page.locator('[data-section="add"] .collapse-head').click()
    await addType(page, 'stock')
    const field = page.locator('[data-stock-query]')
    await field.pressSequentially('茅')
    await page.clock.runFor(200)
    await field.pressSequentially('台')
    await page.clock.runFor(249)
    assert.deepEqual(searches(), [], 'no search before the pause after the last key')
    await page.clock.runFor(1)
    await page.locator('[data-suggestions] [data-code="600519"]').waitFor()
    assert.deepEqual(searches(), ['茅台'])

    await page.locator('[data-subscribe]').click()
    await page.locator('[data-add-error]', { hasText: '先从候选里选一只股票（搜代码、名称或拼音简写）' }).waitFor()
    await page.locator('[data-code="600519"]').click()
    assert.equal(await field.inputValue(), '贵州茅台（600519）')
    await page.locator('[data-subscribe]').click()
    await page.locator('[data-add-ok]', { hasText: '已订阅「贵州茅台」' }).waitFor()
    assert.deepEqual(cloud.requests.find((r) => r.method === 'POST' && r.path === '/api/v1/digest/subscriptions').body, { type: 'stock', name: '贵州茅台', feed_url: '600519' })
    assert.equal(await field.inputValue(), '')

    await field.pressSequentially('zzz')
    await page.clock.runFor(250)
    await page.locator('[data-stock-none]').waitFor()
    await field.fill('')
    await field.dispatchEvent('input')
    await page.clock.runFor(1000)
    assert.deepEqual(searches(), ['茅台', 'zzz'], 'an empty query searches nothing')
  } finally {
    await s.close()
  }
})

test('a partly matched stock screenshot: unmatched rows stay unticked after 全选, the rest go one by one, failures and unmatched are counted', async () => {
  const dictionary = { 贵州茅台: '600519', 五粮液: '000858', 招商银行: '600036' }
  const state = {
    subs: [sub('s1', 'stock', '招商银行', { code: '600036' })],
    search: (q) => envelope({ items: dictionary[q] ? [{ name: q, code: dictionary[q] }, { name: q + 'B', code: '900001' }] : [{ name: q + '控股', code: '000001' }] }),
    create: (r) => (r.body.name === '五粮液' ? { status: 500, json: { code: 500, message: 'boom' } } : envelope({ id: 'n' })),
  }
  const s = await subsStack(state)
  const { page, cloud, moxdal } = s
  moxdal.on('POST /digest/accounts/scan', () => ({ json: { accounts: [{ name: '贵州茅台' }, { name: '某某科技' }, { name: '五粮液' }, { name: '招商银行' }], truncated: true, note: '认得挺清楚' } }))
  try {
    await page.locator('[data-sub="s1"]').waitFor()
    await page.locator('[data-section="add"] .collapse-head').click()
    await addType(page, 'stock')
    await page.locator('[data-scan-file]').setInputFiles({ name: 'list.png', mimeType: 'image/png', buffer: PNG })
    const sheet = page.locator('[data-sheet="scan"]')
    await sheet.waitFor()
    const scan = moxdal.requests.find((r) => r.path === '/digest/accounts/scan').body
    assert.equal(scan.kind, 'stock')
    assert.match(scan.image, /^data:image\/jpeg;base64,/)
    await sheet.getByText('账号太多，只认了前 50 个。').waitFor()
    await sheet.getByText('认得挺清楚').waitFor()
    assert.match(await sheet.locator('.sheet-head b').textContent(), /^ 认出 4 个「A股」 $/)

    const rows = async () => sheet.locator('[data-candidate]').evaluateAll((els) => els.map((e) => [e.dataset.candidate, e.querySelector('input').checked, e.querySelector('input').disabled, e.querySelector('.tag').textContent]))
    const want = (ticked) => [['贵州茅台', ticked, false, '600519'], ['某某科技', false, true, '没对上字典'], ['五粮液', ticked, false, '000858'], ['招商银行', false, true, '已订阅']]
    assert.deepEqual(await rows(), want(true), 'an exact name takes the code; a near hit is no match')
    await sheet.getByRole('button', { name: '全不选' }).click()
    assert.deepEqual(await rows(), want(false))
    await sheet.getByRole('button', { name: '全选' }).click()
    assert.deepEqual(await rows(), want(true), '全选 never ticks the unmatched or subscribed rows')

    await sheet.getByRole('button', { name: '订阅所选（2）' }).click()
    await sheet.waitFor({ state: 'detached' })
    await page.locator('[data-add-ok]').waitFor()
    assert.equal(await page.locator('[data-add-ok]').textContent(), '已订阅 1 个「A股」，1 个没订上：五粮液，稍后再试；另 1 个名字没对上股票字典，没敢订（可搜代码手动加）')
    assert.deepEqual(cloud.requests.filter((r) => r.method === 'POST' && r.path === '/api/v1/digest/subscriptions').map((r) => r.body), [
      { type: 'stock', name: '贵州茅台', feed_url: '600519' },
      { type: 'stock', name: '五粮液', feed_url: '000858' },
    ])

    // A dictionary that cannot be reached names the cause.
    state.search = () => ({ status: 500, json: { code: 500, message: 'down' } })
    await page.locator('[data-scan-file]').setInputFiles({ name: 'list.png', mimeType: 'image/png', buffer: PNG })
    await page.locator('[data-add-error]', { hasText: '股票字典连不上，名字对不了代码——检查网络再试，或直接搜代码添加' }).waitFor()
    assert.equal(await sheet.count(), 0)
  } finally {
    await s.close()
  }
})

test('an admin logs the collector in by QR code: polls every 2500 ms, closes 1200 ms after ok, offers 重新获取 on expired, stops when closed', async () => {
  let releaseStatus
  const state = { subs: [sub('m1', 'wechat_mp', '财新')], statusHold: new Promise((r) => { releaseStatus = r }) }
  const s = await subsStack(state, { user: { id: 'u1', name: '管理员', role: 'admin' } })
  const { page, moxdal } = s
  const qr = 'data:image/png;base64,' + PNG.toString('base64')
  const answers = []
  moxdal.on('POST /digest/douyin_watch/login/start', () => ({ json: { ok: true, phase: 'waiting', qr_data_url: qr, text: '请扫码' } }))
  moxdal.on('POST /digest/douyin_watch/login/poll', () => ({ json: answers.shift() ?? { ok: true, phase: 'waiting' } }))
  const polls = () => moxdal.count('POST /digest/douyin_watch/login/poll')
  const statusReads = () => moxdal.count('GET /digest/douyin_watch/login/status')
  try {
    await page.locator('[data-sub="m1"]').waitFor()
    await page.locator('[data-section="add"] .collapse-head').click()
    await addType(page, 'douyin_watch')
    await page.locator('[data-collector]', { hasText: '作品拉取要配登录态' }).waitFor()
    releaseStatus()
    state.statusHold = undefined
    await page.locator('[data-collector]', { hasText: '作品拉取还没配登录态' }).waitFor()

    const sheet = page.locator('[data-sheet="qr"]')
    await page.getByRole('button', { name: '扫码登录抖音' }).click()
    await sheet.getByAltText('抖音登录二维码').waitFor()
    await page.clock.runFor(2499)
    assert.equal(polls(), 0)
    answers.push({ ok: true, phase: 'scanned', text: '扫到了，请在手机上确认' })
    await page.clock.runFor(1)
    await sheet.getByText('扫到了，请在手机上确认').waitFor()
    answers.push({ ok: true, phase: 'ok', text: '登录好了' })
    state.status = { configured: true, at: '2026-12-27T10:00:00Z' }
    const before = statusReads()
    await page.clock.runFor(2500)
    await sheet.locator('[data-qr-line].ok', { hasText: '登录好了' }).waitFor()
    await eventually(() => statusReads() === before + 1, 'status read on ok')
    await page.clock.runFor(1199)
    assert.equal(await sheet.count(), 1)
    await page.clock.runFor(1)
    await sheet.waitFor({ state: 'detached' })
    await eventually(() => statusReads() === before + 2, 'status read again after closing')
    await page.locator('[data-collector]', { hasText: '作品拉取正常 · 12-27 配的' }).waitFor()
    assert.equal(polls(), 2)

    // Expired: no more polls, and 重新获取 starts again.
    await page.getByRole('button', { name: '扫码登录抖音' }).click()
    answers.push({ ok: true, phase: 'expired', text: '二维码过期了' })
    await sheet.getByAltText('抖音登录二维码').waitFor()
    await page.clock.runFor(2500)
    await sheet.getByRole('button', { name: '重新获取' }).waitFor()
    await page.clock.runFor(10000)
    assert.equal(polls(), 3)
    await sheet.getByRole('button', { name: '重新获取' }).click()
    await sheet.getByRole('button', { name: '重新获取' }).waitFor({ state: 'detached' })
    assert.equal(moxdal.count('POST /digest/douyin_watch/login/start'), 3)
    await page.clock.runFor(2500)
    await eventually(() => polls() === 4, 'polling again')

    // Closed while waiting: nothing more reaches the service.
    await sheet.getByRole('button', { name: '关闭' }).click()
    await sheet.waitFor({ state: 'detached' })
    await page.clock.runFor(20000)
    await new Promise((r) => setTimeout(r, 200))
    assert.equal(polls(), 4)
  } finally {
    await s.close()
  }
})

test('a subscription opens its source detail: a javascript: item address opens nothing and texts stay text', async () => {
  const state = {
    subs: [sub('m1', 'wechat_mp', '<b>财新</b>', { description: '<img src=x onerror="window.__hit=1">', created_at: '2026-12-01T02:00:00Z' })],
    feed: [
      { title: '<script>window.__hit=2</script>要闻', url: 'javascript:window.__hit=3', collected_at: '2026-12-27T01:00:00Z' },
      { title: '好文', url: 'https://mp.weixin.qq.com/s/ok', collected_at: '2026-12-27T02:00:00Z' },
    ],
  }
  const s = await subsStack(state)
  const { page, moxdal } = s
  try {
    const row = page.locator('[data-sub="m1"]')
    await row.locator('.sub-row-head').click()
    const depth = await page.evaluate(() => history.length)
    await row.getByRole('button', { name: '查看详情' }).click()
    const detail = page.locator('[data-overlay="source"]')
    await detail.waitFor()
    const q = new URLSearchParams(moxdal.requests.find((r) => r.path === '/digest/feed_items' && r.query.includes('subscription_id')).query)
    assert.deepEqual([q.get('subscription_id'), q.get('limit')], ['m1', '50'])
    assert.equal(await detail.locator('h2').textContent(), '<b>财新</b>')
    await detail.getByText('<img src=x onerror="window.__hit=1">').waitFor()
    assert.equal(await detail.locator('[data-key]').first().textContent().then((t) => t.includes('好文')), true, 'newest first')

    await detail.locator('[data-key^="<script>"]').click()
    assert.equal(await detail.getByRole('link', { name: '查看原文' }).count(), 0, 'a javascript: address is no link')
    await detail.locator('[data-key^="好文"]').click()
    assert.equal(await detail.getByRole('link', { name: '查看原文' }).getAttribute('href'), 'https://mp.weixin.qq.com/s/ok')
    assert.equal(await page.evaluate(() => window.__hit), undefined)

    await detail.getByRole('button', { name: '返回' }).click()
    await detail.waitFor({ state: 'detached' })
    await eventually(async () => (await page.evaluate(() => history.state?.pellixSource)) === undefined, 'the pushed entry is gone')
    assert.equal(await page.evaluate(() => history.length), depth + 1)
  } finally {
    await s.close()
  }
})

test('the monitor detail: its stop asks the browser; dismissed sends nothing, accepted DELETEs, closes and reads the list again', async () => {
  const monitor = { id: 'mo1', name: '期货新品', status: 'active', scope_list: ['shfe', 'xyz'], kinds_list: ['new_variety', 'odd'], channels_list: ['email'], notice_mins: 30, hit_count: 2, runner: 'local' }
  const state = { subs: [], monitors: [monitor, { id: 'mo0', name: '旧的', status: 'closed' }] }
  const s = await subsStack(state)
  const { page, cloud } = s
  cloud.onMatch('GET', /^\/api\/v1\/monitors\/([^/]+)\/events$/, () => envelope({ events: [
    { id: 'e1', kind: 'source_failed', exchange: 'dce', created_at: '2026-12-27T01:05:00Z', title: '源挂了', body: '<i>正文</i>', source_name: '大商所官网', published: '12-27', url: 'javascript:alert(1)' },
    { id: 'e2', kind: 'new_variety', exchange: 'shfe', exchange_label: '上海期货交易所', created_at: '2026-12-26T02:00:00Z', title: '新品种', body: '', source_name: '上期所', published: '', url: 'https://example.com/n' },
  ] }))
  cloud.onMatch('DELETE', /^\/api\/v1\/monitors\/([^/]+)$/, (r) => envelope({ id: r.params[0] }))
  const dialogs = []
  let accept = false
  page.on('dialog', (d) => { dialogs.push(d.message()); accept ? d.accept() : d.dismiss() })
  try {
    const row = page.locator('[data-monitor="mo1"]')
    await row.waitFor()
    assert.equal(await page.locator('[data-monitor="mo0"]').count(), 0)
    assert.match(await row.textContent(), /运行中 · 上期所 xyz · 命中 2 次/)
    cloud.onMatch('PATCH', /^\/api\/v1\/monitors\/([^/]+)$/, (r) => envelope({ ...monitor, status: r.body.status }))
    await row.getByRole('button', { name: '暂停' }).click()
    await row.getByRole('button', { name: '恢复' }).waitFor()
    assert.match(await row.textContent(), /已暂停/)
    assert.equal(await page.locator('[data-overlay="monitor"]').count(), 0, 'the row buttons do not open the detail')
    await row.getByRole('button', { name: '恢复' }).click()
    await row.getByRole('button', { name: '暂停' }).waitFor()
    assert.deepEqual(cloud.requests.filter((r) => r.method === 'PATCH').map((r) => [r.path, r.body]), [['/api/v1/monitors/mo1', { status: 'paused' }], ['/api/v1/monitors/mo1', { status: 'active' }]])
    await row.click()
    const detail = page.locator('[data-overlay="monitor"]')
    await detail.locator('[data-hit="e1"]').waitFor()
    const card = await detail.locator('[data-monitor-card]').textContent()
    for (const part of ['新品种上市 · 监控命中', '上期所 xyz', '每 30 分钟一拍 · 命中 2 次', '邮箱', '你的家庭电脑（电脑关机时暂停并提醒）', '运行中']) assert.ok(card.includes(part), part)
    assert.match(await detail.locator('[data-hit="e1"]').textContent(), /源失效大商所12月27日 09:05/)
    assert.equal(await detail.locator('[data-hit="e1"] .chip.warn').count(), 1)
    assert.equal(await detail.locator('[data-hit="e1"] i').count(), 0, 'bodies are text')
    assert.equal(await detail.locator('[data-hit="e1"]').getByRole('link').count(), 0)
    assert.equal(await detail.locator('[data-hit="e2"]').getByRole('link', { name: '看原文 ↗' }).getAttribute('href'), 'https://example.com/n')
    assert.match(await detail.locator('[data-hit="e2"]').textContent(), /上海期货交易所/)

    await detail.getByRole('button', { name: '停掉' }).click()
    await eventually(() => dialogs.length === 1, 'the confirmation box')
    assert.equal(dialogs[0], '停掉「期货新品」？不再盯了，历史保留。')
    await new Promise((r) => setTimeout(r, 200))
    assert.equal(cloud.requests.filter((r) => r.method === 'DELETE').length, 0)
    assert.equal(await detail.count(), 1)

    accept = true
    state.monitors = []
    const lists = cloud.count('GET /api/v1/monitors')
    await detail.getByRole('button', { name: '停掉' }).click()
    await detail.waitFor({ state: 'detached' })
    assert.deepEqual(cloud.requests.filter((r) => r.method === 'DELETE').map((r) => r.path), ['/api/v1/monitors/mo1'])
    await eventually(() => cloud.count('GET /api/v1/monitors') === lists + 1, 'the list is read again')
    await row.waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => history.state?.pellixMonitor), undefined)
  } finally {
    await s.close()
  }
})

test('a row stars, connects a Douyin account from a share text, and deletes after asking', async () => {
  const state = { subs: [sub('d1', 'douyin_watch', '人民日报', { feed_url: '' }), sub('m1', 'wechat_mp', '财新')] }
  const s = await subsStack(state)
  const { page, cloud, moxdal } = s
  const patches = () => cloud.requests.filter((r) => r.method === 'PATCH' && r.path.startsWith('/api/v1/digest/subscriptions/')).map((r) => [r.path, r.body])
  const resolved = []
  moxdal.on('POST /digest/douyin_watch/resolve', (r) => { resolved.push(r.body.url); return { json: resolved.length === 1 ? { name: '人民日报' } : { name: '人民日报', feed_url: 'douyin://u/1' } } })
  try {
    const row = page.locator('[data-sub="d1"]')
    await row.locator('[data-star]').click()
    await row.locator('[data-star]', { hasText: '★' }).waitFor()
    assert.deepEqual(patches(), [['/api/v1/digest/subscriptions/d1', { starred: true }]])

    await row.locator('.sub-row-head').click()
    const field = row.getByPlaceholder('贴主页/名片/视频分享链接')
    for (const [text, error] of [
      ['https://example.com/u/1', '贴抖音的主页/名片/视频分享链接（App 里「分享 → 复制链接」，整串贴过来就行）'],
      ['看看（https://www.douyin.com/user/1）', '没拿到拉取地址'],
    ]) {
      await field.fill(text)
      await field.press('Enter')
      await row.locator('[data-sub-error]', { hasText: error }).waitFor()
    }
    await field.fill('【人民日报】https://www.douyin.com/user/1，复制打开')
    await row.getByRole('button', { name: '接通' }).click()
    await field.waitFor({ state: 'detached' })
    assert.deepEqual(resolved, ['https://www.douyin.com/user/1', 'https://www.douyin.com/user/1'])
    assert.deepEqual(patches()[1], ['/api/v1/digest/subscriptions/d1', { feed_url: 'douyin://u/1' }])

    cloud.onMatch('DELETE', /^\/api\/v1\/digest\/subscriptions\/([^/]+)$/, () => envelope(null))
    const other = page.locator('[data-sub="m1"]')
    await other.locator('.sub-row-head').click()
    await other.getByRole('button', { name: '删除' }).click()
    await page.getByRole('alertdialog').getByText('删除订阅「财新」？').waitFor()
    await page.locator('.dlg-cancel').click()
    await other.getByRole('button', { name: '删除' }).click()
    await page.locator('.dlg-ok').click()
    await other.waitFor({ state: 'detached' })
    assert.deepEqual(cloud.requests.filter((r) => r.method === 'DELETE').map((r) => r.path), ['/api/v1/digest/subscriptions/m1'])
  } finally {
    await s.close()
  }
})
