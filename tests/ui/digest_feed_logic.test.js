import { test } from 'node:test'
import assert from 'node:assert/strict'
import { issueLists, statusLine, memoryOf, watchOf, muteHandoff, askText, stockEntries, stockPayload, stockCodes, chooseIssue, chooseThread, quietStocks } from '../../ui/src/lib/digest.js'
import { itemKey, itemKind, dayGroups, sourceName, chipsShown, summariseText, shownList } from '../../ui/src/lib/feed.js'

const subs = [{ id: 1, name: '财新', feed_url: '' }, { id: 2, name: '茅台', feed_url: '600519' }]

test('seven picked items, one muted: five on top, the sixth below, seven counted', () => {
  const items = Array.from({ length: 7 }, (_, i) => ({ id: i + 1, title: `t${i + 1}`, picked: true, subscription_id: i < 4 ? 1 : 9, feedback: i === 2 ? 'mute' : '' }))
  items.push({ id: 8, face: '政策', picked: true, subscription_id: 1 }, { id: 9, picked: false, subscription_id: 1 }, { id: 10, face: '外围', feedback: 'mute' })
  const l = issueLists(items, subs, '{"财新":{"ok":false},"x":{"ok":true}}')
  assert.deepEqual(l.top.map((i) => i.id), [1, 2, 4, 5, 6])
  assert.deepEqual(l.groups.map((g) => [g.name, g.failing, g.items.map((i) => i.id)]), [['其他来源', false, [7]]])
  assert.deepEqual(l.faces.map((g) => [g.label, g.items.map((i) => i.id)]), [['政策面', [8]]])
  assert.deepEqual(l.muted.map((i) => i.id), [3, 10])
  assert.deepEqual(l.rest.map((i) => i.id), [9])
  assert.equal(statusLine(items, '{"财新":{"ok":false},"x":{"ok":true}}'), '采到 10 条更新，选出 7 条 · 来源 1/2 个正常 · 1 个拉取失败')
  assert.equal(statusLine(items, 'not json'), '采到 10 条更新，选出 7 条')
  assert.equal(statusLine([], '{}'), '')
})

test('a failing source is flagged on its group', () => {
  const items = Array.from({ length: 6 }, (_, i) => ({ id: i, picked: true, subscription_id: 1 }))
  assert.equal(issueLists(items, subs, { 财新: { ok: false } }).groups[0].failing, true)
})

test('remember, track, mute handoff and the assistant text', () => {
  const now = new Date(2026, 11, 27, 12).getTime()
  const item = { title: '标题 '.repeat(50), summary: ' 摘要\n\n内容 ', why: '利空：减持', url: 'https://a.example/x', face: '资金', published_at: new Date(2026, 11, 27, 9, 5).toISOString() }
  const m = memoryOf(item, '财新', now)
  assert.equal(m.kind, 'interest')
  assert.equal(m.tags, '资金')
  assert.equal(Array.from(m.title).length, 129)
  assert.equal(m.body, '摘要 内容\n判词：利空：减持\n来自简报（财新 · 09:05）\nhttps://a.example/x')
  assert.equal(memoryOf({ title: 't', face: '其他' }, '财新', now).body, '来自简报（财新）')
  assert.equal(memoryOf({ title: 't', face: '其他' }, '财新', now).tags, '')
  assert.deepEqual(watchOf({ title: 'T', why: ' ', summary: 'S' }), { topic: 'T', gist: 'S', keywords: [] })
  assert.equal(muteHandoff({ title: 'T' }, '财新'), '简报反馈：这条以后别再推给我——《T》（财新）')
  assert.equal(askText({ title: 'T', why: 'W', url: 'U' }, '财新'), '帮我判断这条简报消息：《T》（来自财新）。Yelva的判词是：W。原文：U。说说这事跟我有什么关系、要不要行动、建议下一步')
  assert.equal(askText({ title: 'T' }, '财新'), '帮我判断这条简报消息：《T》（来自财新）。说说这事跟我有什么关系、要不要行动、建议下一步')
})

test('stock section: order by impact, defaults, payloads and the quiet count', () => {
  const issue = { edition: 'stock_am', stocks: JSON.stringify([{ name: 'A', impact: '低' }, { name: '' }, { name: '茅台', impact: '高', stance: '看多' }, { name: 'C', impact: '?' }, { name: 'B', impact: '中' }]) }
  const e = stockEntries(issue)
  assert.deepEqual(e.map((s) => s.name), ['茅台', 'B', 'A', 'C'])
  assert.equal(e[2].stance, '中性')
  assert.equal(stockEntries({ edition: 'daily', stocks: issue.stocks }), null)
  assert.equal(stockEntries({ edition: 'stock_pm', stocks: '{' }), null)
  const items = [{ id: 1, subscription_id: 2 }, { id: 2, subscription_id: 2, feedback: 'mute' }, { id: 3, subscription_id: 1 }]
  assert.deepEqual(stockCodes(items, subs), ['600519'])
  const p = stockPayload('茅台', items, subs, { 600519: { code: '600519' } })
  assert.deepEqual([p.code, p.info, p.items.map((i) => i.id), p.sources], ['600519', { code: '600519' }, [1], { 1: '财新', 2: '茅台' }])
  assert.equal(quietStocks('{"a":{},"b":{},"c":{},"d":{},"e":{},"f":{}}', e), 2)
  assert.equal(quietStocks('{}', e), 0)
})

test('issue and thread choice', () => {
  const issues = [{ id: 3 }, { id: 2, thread_id: 't2' }, { id: 1, thread_id: 't1' }]
  assert.equal(chooseIssue(issues, 2), 2)
  assert.equal(chooseIssue(issues, 7), 3)
  assert.equal(chooseIssue([], 7), null)
  assert.equal(chooseThread(issues[0], issues), 't2')
  assert.equal(chooseThread({ thread_id: 'own' }, issues), 'own')
  assert.equal(chooseThread({}, [{}]), '')
})

test('feed keys: the same title collected again is a new item', () => {
  const a = { watch_id: null, subscription_id: 4, title: 'T', collected_at: '2026-12-27T01:00:00Z' }
  assert.equal(itemKey(a), '|4|T|2026-12-27T01:00:00Z')
  assert.notEqual(itemKey(a), itemKey({ ...a, collected_at: '2026-12-27T02:00:00Z' }))
  assert.equal(itemKey({ watch_id: 'w' }), 'w|||')
})

test('feed kinds, chips, source names and ask texts', () => {
  const byId = { 1: { name: '东财研报', type: 'stock' }, 2: { name: '茅台', type: 'stock' }, 3: { name: '号', type: 'douyin_watch' } }
  assert.deepEqual([itemKind({ channel: 'watch', stock_name: 'x' }, byId), itemKind({ stock_name: 'x' }, byId), itemKind({ subscription_id: 3 }, byId), itemKind({}, byId)], ['watch', 'stock', 'douyin_watch', null])
  assert.equal(sourceName({ subscription_id: 2, stock_name: '茅台', source: '东财·公告' }, byId), '茅台 · 东方财富')
  assert.equal(sourceName({ subscription_id: 1, stock_name: 'x', source: '东财 · 公告' }, byId), '东财研报')
  assert.equal(sourceName({ stock_name: '五粮液', source: '巨潮·x' }, {}), '五粮液 · 巨潮资讯')
  assert.equal(sourceName({ source: '' }, {}), '未知来源')
  assert.deepEqual(chipsShown([{ status: 'closed' }]).map(([k]) => k), ['wechat_mp', 'douyin_watch', 'stock'])
  assert.deepEqual(chipsShown([{ status: 'watching' }]).map(([k]) => k), ['wechat_mp', 'douyin_watch', 'stock', 'watch'])
  assert.equal(summariseText({ title: 'T', url: 'U' }, 'douyin_watch', '号'), '帮我总结这个视频《T》（来自号）：U')
  assert.equal(summariseText({ title: 'T' }, 'wechat_mp', '号'), '帮我总结这篇文章《T》（来自号）')
  const all = [{ subscription_id: 3 }, { subscription_id: 2 }]
  assert.deepEqual(shownList('douyin_watch', all, ['s'], ['w'], byId), [all[0]])
  assert.deepEqual([shownList('stock', all, ['s'], ['w'], byId), shownList('watch', all, ['s'], ['w'], byId), shownList(null, all, [], [], byId)], [['s'], ['w'], all])
})

test('feed day groups walk the list in order', () => {
  const now = new Date(2026, 11, 27, 12).getTime()
  const at = (y, m, d, h = 10) => new Date(y, m, d, h).toISOString()
  const items = [
    { collected_at: at(2026, 11, 27) }, { collected_at: at(2026, 11, 27, 1) }, { collected_at: at(2026, 11, 26) },
    { published_at: at(2026, 2, 1) }, { collected_at: 'bad' }, {}, { collected_at: at(2025, 11, 31) }, { collected_at: at(2026, 11, 27) },
  ]
  assert.deepEqual(dayGroups(items, now).map((g) => [g.label, g.items.length]), [['今天', 2], ['昨天', 1], ['3月1日', 1], ['更早', 2], ['2025年12月31日', 1], ['今天', 1]])
  // Yesterday across a year boundary.
  assert.equal(dayGroups([{ collected_at: at(2025, 11, 31) }], new Date(2026, 0, 1, 8).getTime())[0].label, '昨天')
})

test('Douyin links inside a whole share text, and the article host', async () => {
  const { findDouyinLink, isWechatArticleLink, subscriptionGroups } = await import('../../ui/src/lib/subscriptions.js')
  for (const [text, want] of [
    ['7.43 复制打开抖音，看看【人民日报的作品】https://v.douyin.com/iRNBho6u/，快来看！', 'https://v.douyin.com/iRNBho6u/'],
    ['长按复制此条消息（https://www.iesdouyin.com/share/user/123?x=1）打开', 'https://www.iesdouyin.com/share/user/123?x=1'],
    ['先 https://example.com/a 再 https://douyin.com/user/9', 'https://douyin.com/user/9'],
    ['https://notdouyin.com/x', ''],
    ['https://douyin.com.evil.example/x', ''],
    ['ftp://douyin.com/x', ''],
  ]) assert.equal(findDouyinLink(text), want, text)
  assert.equal(isWechatArticleLink('https://mp.weixin.qq.com/s/abc'), true)
  assert.equal(isWechatArticleLink('https://mp.weixin.qq.com.evil/s'), false)
  assert.equal(isWechatArticleLink('javascript:alert(1)'), false)
  const g = subscriptionGroups([{ type: 'stock', name: '茅台' }, { type: 'wechat_mp', name: '人民日报' }, { type: 'wechat_mp', name: '澎湃', starred: true }, { type: 'wechat_mp', name: '财新' }])
  assert.deepEqual(g.map((x) => [x.type, x.subs.map((s) => s.name)]), [['wechat_mp', ['澎湃', '财新', '人民日报']], ['stock', ['茅台']]])
})

test('detail lists: newest first with unparsable times last; 5, 20, all; change text; company lines', async () => {
  const { byTimeDesc, visibleCount, changeText, companyLines } = await import('../../ui/src/lib/details.js')
  const sorted = byTimeDesc([{ t: 'x' }, { t: '2026-12-27T01:00:00Z' }, { t: '2026-12-27T10:00:00+08:00' }, { t: '2026-12-28T00:00:00Z' }], (i) => i.t)
  assert.deepEqual(sorted.map((i) => i.t), ['2026-12-28T00:00:00Z', '2026-12-27T10:00:00+08:00', '2026-12-27T01:00:00Z', 'x'], 'compared as instants: 10:00+08:00 is 02:00Z')
  assert.deepEqual([0, 1, 2].map((p) => visibleCount(12, p)), [5, 12, 12])
  assert.deepEqual([0, 1, 2].map((p) => visibleCount(30, p)), [5, 20, 30])
  assert.deepEqual([changeText(0), changeText(-1.234), changeText(2.5)], ['+0.00% ', '-1.23% ', '+2.50% '])
  assert.deepEqual(companyLines({ main_business: '酿酒', card: { source: 'profile' } }), [])
  assert.deepEqual(companyLines({ company_name: '茅台股份', establish_date: '1999-11-20', province: '贵州', city: '遵义', main_business: '酿酒', card: { source: 'profile' } }), [['公司全称：', '茅台股份'], ['成立：', '1999-11-20 · 贵州遵义']])
  assert.deepEqual(companyLines({ main_business: '酿酒' }), [['官方主营：', '酿酒']])
})

test('memory groups: fixed kind order, other kinds after, only active; folding above 12', async () => {
  const { memoryGroups, startsFolded, alreadyDone, pendingOf } = await import('../../ui/src/lib/memory.js')
  const m = (kind, status = 'active') => ({ kind, status })
  const list = [m('interest'), m('odd'), m('feedback'), m('interest'), m('fact', 'pending'), m('decision', 'deprecated')]
  assert.deepEqual(memoryGroups(list).map((g) => [g.kind, g.items.length]), [['feedback', 1], ['interest', 2], ['odd', 1]])
  assert.equal(pendingOf(list).length, 1)
  assert.equal(startsFolded(Array.from({ length: 12 }, () => m('fact'))), false)
  assert.equal(startsFolded(Array.from({ length: 13 }, () => m('fact'))), true)
  assert.equal(startsFolded([...Array.from({ length: 12 }, () => m('fact')), m('fact', 'pending')]), false)
  assert.equal(alreadyDone(new Error('只有待确认的记忆可以确认')), true)
  assert.equal(alreadyDone(new Error('网络错误')), false)
})

test('scan candidates of accounts: ticked unless subscribed under the same type and name; their tags', async () => {
  const { scanCandidates, candidateTag, collectorLine } = await import('../../ui/src/lib/subscriptions.js')
  const subs = [{ type: 'wechat_mp', name: '财新' }, { type: 'douyin_watch', name: '澎湃' }]
  const never = () => { throw new Error('accounts need no stock search') }
  const got = await scanCandidates('wechat_mp', [{ name: '财新' }, { name: '澎湃', feed_url: 'https://f/1' }, { name: '新华' }], subs, never)
  assert.deepEqual(got.map((c) => [c.name, c.checked, c.selectable, candidateTag('wechat_mp', c)]), [
    ['财新', false, false, '已订阅'],
    ['澎湃', true, true, '可自动拉取'],
    ['新华', true, true, '等接通'],
  ])
  assert.equal(candidateTag('douyin_watch', { subscribed: false, feed_url: null }), '手动推荐')
  for (const [status, want] of [
    [null, '作品拉取要配登录态'],
    [{ ok: false, configured: false }, '作品拉取还没配登录态'],
    [{ configured: true, at: '2026-03-09T08:00:00Z' }, '作品拉取正常 · 03-09 配的'],
  ]) assert.equal(collectorLine(status), want)
})
