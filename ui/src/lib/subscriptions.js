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
