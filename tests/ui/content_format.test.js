import { test } from 'node:test'
import assert from 'node:assert/strict'
import {
  timeText, issueDate, editionLabel, isFlashEdition, stance, techLine, yiText, figure, subTypeLabel, subStateChip, connectHint,
  verdictLabel, initialOf, shorten,
} from '../../ui/src/lib/format.js'

test('time texts and issue dates', () => {
  const now = new Date(2026, 11, 27, 12).getTime()
  for (const [v, want] of [
    ['', ''], ['not a date', ''], [null, ''],
    [new Date(2026, 11, 27, 0, 5).toISOString(), '00:05'],
    [new Date(2026, 11, 26, 23, 59).toISOString(), '12月26日 23:59'],
    [new Date(2025, 0, 3, 7, 0).toISOString(), '2025年1月3日 07:00'],
  ]) assert.equal(timeText(v, now), want, String(v))
  for (const [d, want] of [['2026-12-27', '12月27日 周日'], ['2026-12-28', '12月28日 周一'], ['2026-03-07', '3月7日 周六'], ['', ''], ['x', '']]) assert.equal(issueDate(d), want, d)
})

test('edition labels: flash editions read their time', () => {
  for (const [e, want] of [['daily', '日报'], ['stock_pm', '持仓午报'], ['flash-0930', '特刊 09:30'], ['flash-930', '简报'], ['flash-09301', '简报'], ['weird', '简报'], ['toString', '简报']]) assert.equal(editionLabel(e), want, e)
  assert.equal(isFlashEdition('flash-1405'), true)
  assert.equal(isFlashEdition('flash-1a05'), false)
})

test('stance, tech line and money', () => {
  assert.deepEqual(stance('弱势'), { text: '偏弱势', style: 'down' })
  assert.deepEqual(stance('强势'), { text: '强势', style: 'up' })
  assert.deepEqual(stance('震荡'), { text: '震荡', style: '' })
  for (const [tech, want] of [
    [{ trend: '弱势', close: 12.3, lo_52: 9, hi_52: 15, vol_ratio: 1.234, streak_days: 3, streak_pct: 4.56, patterns: ['放量', '突破'] },
      '偏弱势 · 收 12.3 近一年股价波动 9~15 · 量比 1.2 · 连涨3天 +4.6% · 放量、突破'],
    [{ close: 8, hi_52: 15, streak_days: -2, streak_pct: -3.21 }, '收 8 · 连跌2天 -3.2%'],
    [{ trend: '强势', streak_days: 0, streak_pct: 5 }, '强势'],
    [{ streak_days: 1, streak_pct: 0 }, '连涨1天 0.0%'],
    [null, ''],
  ]) assert.equal(techLine(tech), want, JSON.stringify(tech))
  for (const [v, want] of [[null, '—'], [0, '—'], [123.4, '123 亿'], [9999.6, '10000 亿'], [10000, '1.00 万亿'], [25678, '2.57 万亿'], ['x', '—']]) assert.equal(yiText(v), want, String(v))
  assert.deepEqual([figure(0), figure(null), figure(12.345), figure(12.345, 2)], ['—', '—', '12.3', '12.35'])
})

test('subscription labels, chips and hints', () => {
  assert.deepEqual(['wechat_mp', 'rss', 'douyin_watch', 'stock', 'other'].map(subTypeLabel), ['公众号', 'RSS', '抖音号', 'A股', 'other'])
  for (const [sub, text, style] of [
    [{ type: 'douyin_watch', status: 'active' }, '手动推荐', 'dim'],
    [{ type: 'wechat_mp', status: 'error' }, '等接通', 'dim'],
    [{ type: 'rss', feed_url: 'u', status: 'paused' }, '已暂停', 'dim'],
    [{ type: 'rss', feed_url: 'u', status: 'active', last_item_at: '2026-12-27T09:41:00Z' }, '更新到 09:41', 'ok'],
    [{ type: 'rss', feed_url: 'u', status: 'active', last_fetch_at: 'x' }, '暂无新讯', 'ok'],
    [{ type: 'rss', feed_url: 'u', status: 'active' }, '还没拉到过', 'ok'],
    [{ type: 'rss', feed_url: 'u', status: 'error' }, '拉取失败', 'warn'],
  ]) assert.deepEqual(subStateChip(sub), { text, style }, JSON.stringify(sub))
  assert.match(connectHint({ type: 'douyin_watch' }), /^还没接通自动拉取/)
  assert.match(connectHint({ type: 'wechat_mp' }), /^自动拉取接通前/)
  assert.equal(connectHint({ type: 'wechat_mp', feed_url: 'x' }), '')
})

test('verdict label and shortening', () => {
  for (const [why, want] of [['利空：减持', '判词'], ['利好:回购', '判词'], ['中性：无', '判词'], ['利空减持', '为什么值得看'], ['值得一看', '为什么值得看'], ['', '为什么值得看']]) assert.equal(verdictLabel(why), want, why)
  assert.equal(shorten('  a \n\n b  ', 10), 'a b')
  assert.equal(shorten('一二三四五', 3), '一二三…')
  assert.equal(shorten('😀😀😀', 2), '😀😀…')
})

test('placeholder initial and its colours for ASCII, CJK and non-BMP names', () => {
  // Colours worked out from h = h × 31 + code point (32-bit unsigned), i = h mod 6. The
  // comments give h and what a broken hash would pick instead.
  for (const [name, char, bg, fg] of [
    ['', '号', '#eef0ff', '#4f46c8'], // h 0
    ['a', 'a', '#e8f5ec', '#15803d'], // h 97
    ['Reuters', 'R', '#eef0ff', '#4f46c8'], // h 2764010484; without the wrap i 2, as signed 32 bits i −4
    ['Bloomberg', 'B', '#fdf3d8', '#b45309'], // h 3222225435; as signed 32 bits i −1
    ['人民日报', '人', '#e8f5ec', '#15803d'], // h 627827767
    ['华尔街见闻', '华', '#e8f5ec', '#15803d'], // h 3252046507; without the wrap i 5
    ['财新网每日精选长名字长名字', '财', '#fdecec', '#b91c1c'], // h 324406436
    ['𠮷野家', '𠮷', '#e8f5ec', '#15803d'], // h 130022815
    ['😀', '😀', '#e8f1fb', '#1d4ed8'], // h 128512; by UTF-16 units i 1
    ['𝕏 平台', '𝕏', '#fdecec', '#b91c1c'], // h 3579981902; by UTF-16 units i 5
  ]) assert.deepEqual(initialOf(name), { char, bg, fg }, name)
  assert.equal(initialOf('𠮷').char.length, 2)
})
