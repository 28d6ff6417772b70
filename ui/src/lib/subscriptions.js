// Link recognition and list order of the subscriptions pane; no DOM.
import { DOUYIN_DOMAINS, WECHAT_ARTICLE_HOST } from './uisettings.js'

const parse = (text) => {
  try {
    const u = new URL(String(text ?? '').trim())
    return u.protocol === 'http:' || u.protocol === 'https:' ? u : null
  } catch {
    return null
  }
}
const onDomain = (host, domain) => host === domain || host.endsWith('.' + domain)

export const isDouyinLink = (text) => {
  const u = parse(text)
  return !!u && DOUYIN_DOMAINS.some((d) => onDomain(u.hostname, d))
}
export const isWechatArticleLink = (text) => parse(text)?.hostname === WECHAT_ARTICLE_HOST

// Addresses in a pasted share text end at blanks, quotes, brackets and full-width punctuation.
const ADDRESS = /https?:\/\/[^\s"'<>()（）【】，。；：！？、]+/gi

export function findDouyinLink(text) {
  for (const m of String(text ?? '').matchAll(ADDRESS)) if (isDouyinLink(m[0])) return m[0]
  return ''
}

export const GROUP_ORDER = ['wechat_mp', 'rss', 'douyin_watch', 'stock']
const collator = new Intl.Collator('zh-Hans-CN')

// Groups in their fixed order; starred first, then by name in Chinese collation.
export function subscriptionGroups(subs) {
  return GROUP_ORDER.map((type) => ({
    type,
    subs: subs.filter((s) => s.type === type).sort((a, b) => (!!b.starred - !!a.starred) || collator.compare(a.name ?? '', b.name ?? '')),
  })).filter((g) => g.subs.length)
}

export const ADD_TYPES = [['wechat_mp', '公众号'], ['douyin_watch', '抖音号'], ['stock', 'A股（持仓股票）']]
export const scanKind = (type) => (type === 'douyin_watch' || type === 'stock' ? type : 'wechat_mp')
export const isSubscribed = (subs, type, name) => subs.some((s) => s.type === type && s.name === name)

// The collector's login line; null is "not read yet".
export function collectorLine(status) {
  if (status == null) return '作品拉取要配登录态'
  if (status.configured) return `作品拉取正常 · ${String(status.at ?? '').slice(5, 10)} 配的`
  return '作品拉取还没配登录态'
}

export class StockDictionaryError extends Error {
  constructor() {
    super('股票字典连不上，名字对不了代码——检查网络再试，或直接搜代码添加')
  }
}

// Scan candidates: a stock takes the code of the search hit with exactly its name;
// rows already subscribed, and stocks without a code, cannot be ticked.
export async function scanCandidates(kind, accounts, subs, stockSearch) {
  const out = []
  for (const a of accounts) {
    const name = String(a?.name ?? '')
    const subscribed = isSubscribed(subs, kind, name)
    let feedUrl = a?.feed_url ?? null
    if (kind === 'stock') {
      let hits
      try {
        hits = await stockSearch(name)
      } catch {
        throw new StockDictionaryError()
      }
      feedUrl = hits.find((h) => h?.name === name)?.code ?? null
    }
    const selectable = !subscribed && (kind !== 'stock' || !!feedUrl)
    out.push({ name, feed_url: feedUrl, subscribed, selectable, checked: selectable })
  }
  return out
}

export function candidateTag(kind, c) {
  if (c.subscribed) return '已订阅'
  if (kind === 'stock') return c.feed_url || '没对上字典'
  if (c.feed_url) return '可自动拉取'
  return kind === 'wechat_mp' ? '等接通' : '手动推荐'
}

export function bulkResultText(typeLabel, done, failedNames, unmatched) {
  let t = `已订阅 ${done} 个「${typeLabel}」`
  if (failedNames.length) t += `，${failedNames.length} 个没订上：${failedNames.join('、')}，稍后再试`
  if (unmatched) t += `；另 ${unmatched} 个名字没对上股票字典，没敢订（可搜代码手动加）`
  return t
}
