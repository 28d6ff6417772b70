// The catalogue of server calls: cloud calls under /api/v1/ are unwrapped
// from the reply envelope, agent-server calls are read as plain JSON.
import { PREFIX, lsGet, lsSet } from './storage.js'
import { createJsonEventParser, readStream } from './sse.js'

const enc = (id) => encodeURIComponent(String(id ?? ''))
const jsonBody = (method, body) => ({
  method,
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(body ?? {}),
})
export const standardText = (status) => `Yelva那边出了错（${status}）`
const NOTES_OFF_KEY = PREFIX + 'notes_disabled'
const TIME_DEFAULTS = { morning_time: '08:00', evening_time: '18:00', stock_am_time: '08:30', stock_pm_time: '12:30' }

export const MEMORY_KIND_LABELS = {
  profile: '我是谁', preference: '喜好禁忌', interest: '在关注', fact: '重要事实',
  routine: '作息习惯', feedback: '你的纠正', reference: '资料指针', decision: '做过的决定',
}
export const MEMORY_SOURCE_LABELS = {
  seed: '从你的订阅和追踪导入', user: '你让记的', chat: '聊天里记下的', consolidation: 'Yelva学到的',
}
export const memoryKindLabel = (k) => MEMORY_KIND_LABELS[k] ?? k
export const memorySourceLabel = (s) => MEMORY_SOURCE_LABELS[s] ?? s

// `shared` holds the page-wide values the views watch (made reactive by the page).
export function createApi(auth, shared = { watchChanges: 0, notesDisabled: false }) {
  shared.notesDisabled = lsGet(NOTES_OFF_KEY) === 'on'

  const cloud = (path, options) =>
    auth.withLoginRetry(async () => auth.unwrap(await auth.cloudRequest(path, options)))

  async function agent(path, options) {
    const res = await auth.agentRequest(path, options)
    let body = null
    try { body = await res.json() } catch { /* no JSON */ }
    return { res, body, ok: res.ok && body != null && typeof body === 'object' }
  }
  const errText = (body, fallback) =>
    (body && typeof body.error === 'string' && body.error) || fallback

  // --- cloud service ----------------------------------------------------
  const subscriptions = {
    list: async () => (await cloud('/api/v1/digest/subscriptions'))?.subscriptions ?? [],
    create: (sub) => cloud('/api/v1/digest/subscriptions', jsonBody('POST', sub)),
    update: (id, changes) => cloud(`/api/v1/digest/subscriptions/${enc(id)}`, jsonBody('PATCH', changes)),
    remove: (id) => cloud(`/api/v1/digest/subscriptions/${enc(id)}`, { method: 'DELETE' }),
  }

  const watches = {
    list: async () => (await cloud('/api/v1/watches'))?.watches ?? [],
    async create(watch) {
      const d = await cloud('/api/v1/watches', jsonBody('POST', watch))
      shared.watchChanges++
      return d
    },
    async close(id) {
      const d = await cloud(`/api/v1/watches/${enc(id)}`, jsonBody('PATCH', { status: 'closed' }))
      shared.watchChanges++
      return d
    },
  }

  const digest = {
    archives: () => cloud('/api/v1/digest/archives'),
    archive: (id) => cloud(`/api/v1/digest/archives/${enc(id)}`),
    feedback: (id, feedback) => cloud(`/api/v1/digest/items/${enc(id)}/feedback`, jsonBody('POST', { feedback })),
    preferences: () => cloud('/api/v1/digest/preferences'),
    savePreferences: (p) => cloud('/api/v1/digest/preferences', jsonBody('PUT', p)),
  }

  async function stockSearch(q) {
    return (await cloud(`/api/v1/stock/search?q=${encodeURIComponent(q)}`))?.items ?? []
  }

  async function stockCards(codes) {
    if (!codes?.length) return []
    const d = await cloud(`/api/v1/digest/stock-cards?codes=${encodeURIComponent(codes.join(','))}`)
    return d?.cards ?? []
  }

  async function stockItems(code, subs) {
    const d = await digest.archives()
    const list = Array.isArray(d?.archives) ? d.archives : d?.archive ? [d.archive] : []
    const a = list.find((x) => typeof x?.edition === 'string' && x.edition.startsWith('stock_'))
    if (!a) return []
    const full = await digest.archive(a.id)
    const byId = new Map(subs.map((s) => [s.id, s]))
    return (full?.items ?? []).filter(
      (it) => it?.feedback !== 'mute' && byId.get(it?.subscription_id)?.feed_url === code,
    )
  }

  async function stockDetail(name, code, subs = []) {
    const subNames = Object.fromEntries(subs.map((s) => [s.id, s.name]))
    if (!code) return { name, code, card: null, items: [], subNames }
    const [card, items] = await Promise.all([
      stockCards([code]).then((c) => c[0] ?? null, () => null),
      stockItems(code, subs).catch(() => []),
    ])
    return { name, code, card, items, subNames }
  }

  async function balance() {
    try {
      const d = await cloud('/api/v1/user/balance')
      return typeof d?.balance === 'number' ? d.balance : null
    } catch {
      return null
    }
  }

  const readMarks = new Set()
  function readMark(kind, itemKey) {
    const k = kind + '\u0000' + itemKey
    if (readMarks.has(k) || !auth.state.accessToken) return
    readMarks.add(k)
    auth.cloudRequest('/api/v1/reads', jsonBody('POST', { item_key: itemKey, kind, action: 'open' })).catch(() => {})
  }

  async function loadNotesDisabled() {
    try {
      const p = await digest.preferences()
      setNotesFlag(p?.notes_disabled === true)
    } catch { /* keep the flag */ }
  }

  async function setNotesDisabled(off) {
    let p = null
    try { p = await digest.preferences() } catch { /* counts as none */ }
    const times = Object.fromEntries(Object.entries(TIME_DEFAULTS).map(([k, v]) => [k, p?.[k] ?? v]))
    await digest.savePreferences({ ...times, notes_disabled: !!off })
    setNotesFlag(!!off)
  }

  function setNotesFlag(off) {
    shared.notesDisabled = off
    lsSet(NOTES_OFF_KEY, off ? 'on' : 'off')
  }

  // --- agent-session server --------------------------------------------
  async function chatSessions() {
    const { res, body } = await agent('/sessions')
    if (!res.ok) throw new Error(standardText(res.status))
    const list = Array.isArray(body) ? body : Array.isArray(body?.sessions) ? body.sessions : []
    return list
      .filter((s) => s && s.id && s.kind === 'chat')
      .map((s) => ({
        id: s.id,
        goal: s.goal ?? '',
        state: s.state ?? '',
        updated_at: s.updated_at ?? 0,
        created_at: s.created_at ?? 0,
      }))
  }

  async function createChatSession({ goal, context, image }) {
    const { res, body } = await agent('/sessions', jsonBody('POST', { goal, kind: 'chat', context, image }))
    if (body?.session_id) return body.session_id
    throw new Error(errText(body, standardText(res.status)))
  }

  async function getChatSession(id) {
    const { res, body } = await agent(`/sessions/${enc(id)}`)
    if (res.status === 404) throw new Error('这场会话已经不在了')
    if (!res.ok || !body) throw new Error(standardText(res.status))
    const events = Array.isArray(body.events) ? body.events : []
    return { messages: body.chat?.messages ?? [], seq: events.length ? events[events.length - 1].seq : -1 }
  }

  async function deleteSession(id) {
    const { res } = await agent(`/sessions/${enc(id)}`, { method: 'DELETE' })
    if (res.status === 409) throw new Error('Yelva还在这场会话里忙着，等他回完再删')
    if (!res.ok) throw new Error(standardText(res.status))
  }

  async function projects() {
    const { res, body } = await agent('/projects')
    if (!res.ok) throw new Error(standardText(res.status))
    return Array.isArray(body?.projects) ? body.projects : []
  }

  async function projectSessions(id) {
    const { res, body } = await agent(`/projects/${enc(id)}/sessions`)
    if (!res.ok) throw new Error(standardText(res.status))
    return Array.isArray(body?.sessions) ? body.sessions : []
  }

  async function feedItems(q = {}) {
    const p = new URLSearchParams()
    p.set('limit', String(q.limit ?? 50))
    p.set('offset', String(q.offset ?? 0))
    if (q.subscription_id != null) p.set('subscription_id', String(q.subscription_id))
    if (q.channel != null) p.set('channel', String(q.channel))
    if (q.subs?.length) p.set('subs', q.subs.join(','))
    if (q.watch_user != null) p.set('watch_user', String(q.watch_user))
    const { res, body } = await agent('/digest/feed_items?' + p.toString())
    if (!res.ok || body?.error) throw new Error(errText(body, standardText(res.status)))
    return { items: Array.isArray(body?.items) ? body.items : [], total: body?.total ?? 0 }
  }

  async function computers() {
    const fallback = { enabled: false, bound: false, online: false, device: '', shares: [], devices: [] }
    try {
      const { res, body } = await agent('/homenode/my')
      if (!res.ok || !body || typeof body !== 'object') return fallback
      return { ...body, devices: Array.isArray(body.devices) ? body.devices : [] }
    } catch {
      return fallback
    }
  }

  // Streams the session's events to onEvent until the stream ends.
  async function sessionEvents(id, onEvent, signal) {
    const res = await auth.agentRequest(`/sessions/${enc(id)}/events`, { signal })
    if (!res.ok || !res.body) throw new Error(standardText(res.status))
    await readStream(res, createJsonEventParser(onEvent))
  }

  function healthPing() {
    return fetch('/healthz', { cache: 'no-store' }).then(() => {}, () => {})
  }

  return {
    shared,
    subscriptions,
    watches,
    digest,
    stockSearch,
    stockCards,
    stockDetail,
    balance,
    readMark,
    loadNotesDisabled,
    setNotesDisabled,
    chatSessions,
    createChatSession,
    getChatSession,
    deleteSession,
    projects,
    projectSessions,
    feedItems,
    computers,
    sessionEvents,
    healthPing,
  }
}
