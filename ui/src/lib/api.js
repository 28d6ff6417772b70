// The catalogue of server calls: cloud calls under /api/v1/ are unwrapped
// from the reply envelope, agent-server calls are read as plain JSON.
import { PREFIX, lsGet, lsSet } from './storage.js'
import { createJsonEventParser, readStream } from './sse.js'
import { transcribeStreaming, transcribeWav } from './asr.js'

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

  const monitors = {
    list: async () => (await cloud('/api/v1/monitors'))?.monitors ?? [],
    events: async (id) => (await cloud(`/api/v1/monitors/${enc(id)}/events`))?.events ?? [],
    setStatus: (id, status) => cloud(`/api/v1/monitors/${enc(id)}`, jsonBody('PATCH', { status })),
    remove: (id) => cloud(`/api/v1/monitors/${enc(id)}`, { method: 'DELETE' }),
  }

  const notes = {
    list: (since) => cloud('/api/v1/notes' + (since != null ? `?since=${encodeURIComponent(since)}` : '')),
    save: (id, note) => cloud(`/api/v1/notes/${enc(id)}`, jsonBody('PUT', note)),
    remove: (id) => cloud(`/api/v1/notes/${enc(id)}`, { method: 'DELETE' }),
    versions: (id) => cloud(`/api/v1/notes/${enc(id)}/versions`),
    version: (id, v) => cloud(`/api/v1/notes/${enc(id)}/versions/${enc(v)}`),
    restoreVersion: (id, v) => cloud(`/api/v1/notes/${enc(id)}/versions/${enc(v)}/restore`, { method: 'POST' }),
    trash: () => cloud('/api/v1/notes/trash'),
    restore: (id) => cloud(`/api/v1/notes/${enc(id)}/restore`, { method: 'POST' }),
    purge: (id) => cloud(`/api/v1/notes/${enc(id)}/purge`, { method: 'DELETE' }),
  }

  const memory = {
    list: async (statuses = 'active,pending,deprecated') =>
      (await cloud(`/api/v1/memory?status=${encodeURIComponent(statuses)}`))?.memories ?? [],
    create: (entry) => cloud('/api/v1/memory', jsonBody('POST', entry)),
    confirm: async (id) => { await cloud(`/api/v1/memory/${enc(id)}/confirm`, { method: 'POST' }) },
    reject: async (id) => { await cloud(`/api/v1/memory/${enc(id)}/reject`, { method: 'POST' }) },
    remove: async (id) => { await cloud(`/api/v1/memory/${enc(id)}`, { method: 'DELETE' }) },
    seed: () => cloud('/api/v1/memory/seed', { method: 'POST' }),
    exportMarkdown: async () => (await cloud('/api/v1/memory/export'))?.markdown ?? '',
  }

  const account = {
    quota: () => cloud('/api/v1/user/quota'),
    setBudget: (monthly_budget) => cloud('/api/v1/user/quota', jsonBody('PUT', { monthly_budget })),
    mail: async () => (await cloud('/api/v1/user/mail'))?.mail ?? null,
    saveMail: async (settings) => (await cloud('/api/v1/user/mail', jsonBody('PUT', settings)))?.mail ?? null,
    removeMail: async () => (await cloud('/api/v1/user/mail', { method: 'DELETE' }))?.mail ?? null,
    pushKey: async () => (await cloud('/api/v1/user/serverchan'))?.serverchan ?? null,
    savePushKey: async (send_key) => (await cloud('/api/v1/user/serverchan', jsonBody('PUT', { send_key })))?.serverchan ?? null,
    removePushKey: async () => (await cloud('/api/v1/user/serverchan', { method: 'DELETE' }))?.serverchan ?? null,
    bill: () => cloud('/api/v1/user/bill'),
    receipts: (limit = 50, offset = 0) => cloud(`/api/v1/user/receipts?limit=${encodeURIComponent(limit)}&offset=${encodeURIComponent(offset)}`),
    verifyReceipts: () => cloud('/api/v1/user/receipts?verify=1'),
  }

  const modelKey = {
    async get(id) {
      try {
        const res = await auth.cloudRequest(`/api/v1/providers/${enc(id)}/api-key`)
        if (!res.ok) return ''
        const d = await auth.unwrap(res)
        return typeof d?.api_key === 'string' ? d.api_key : ''
      } catch {
        return ''
      }
    },
    async set(id, apiKey) {
      try {
        const res = await auth.cloudRequest(`/api/v1/providers/${enc(id)}/api-key`, jsonBody('PUT', { api_key: apiKey }))
        return res.ok
      } catch {
        return false
      }
    },
    async remove(id) {
      try { await auth.cloudRequest(`/api/v1/providers/${enc(id)}/api-key`, { method: 'DELETE' }) } catch { /* ignored */ }
    },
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

  // Agent calls whose failure is "the answer's error or a fixed text".
  async function agentCall(path, options, fallback, { needJson = true } = {}) {
    const { res, body } = await agent(path, options)
    if (!res.ok || (needJson && body == null)) {
      throw new Error(errText(body, fallback(res.status)))
    }
    return body
  }

  const sessions = {
    async createAgent({ goal, projectId, brain, images }) {
      const payload = { goal, kind: 'agent', project_id: projectId }
      if (brain) payload.brain = brain
      if (images?.length) payload.images = images
      const { res, body } = await agent('/sessions', jsonBody('POST', payload))
      if (body?.session_id) return body.session_id
      throw new Error(errText(body, standardText(res.status)))
    },
    async getAgent(id) {
      const { res, body } = await agent(`/sessions/${enc(id)}`)
      if (res.status === 404) throw new Error('这场任务已经不在了')
      if (!res.ok || !body) throw new Error(standardText(res.status))
      const events = Array.isArray(body.events) ? body.events : []
      return {
        events,
        seq: events.length ? events[events.length - 1].seq : -1,
        dir: body.dir ?? null,
        brain: body.brain ?? null,
        wo_status: typeof body.wo_status === 'string' ? body.wo_status : '',
        wo_accepted_at: typeof body.wo_accepted_at === 'number' ? body.wo_accepted_at : 0,
      }
    },
    async postChat(id, text, image) {
      const { res, body } = await agent(`/sessions/${enc(id)}/chat`, jsonBody('POST', { text, image }))
      if (res.status === 409) throw new Error('Yelva还在回上一条，稍等')
      if (!res.ok) throw new Error(standardText(res.status))
      return body
    },
    async postTask(id, text, images) {
      const payload = { text }
      if (images?.length) payload.images = images
      const { res, body } = await agent(`/sessions/${enc(id)}/chat`, jsonBody('POST', payload))
      if (!res.ok || body?.error) throw new Error(errText(body, standardText(res.status)))
      return body
    },
    stop: (id, signal) => agentCall(`/sessions/${enc(id)}/stop`, { ...jsonBody('POST', {}), signal }, standardText, { needJson: false }),
    switchBrain: (id, brain) => agentCall(`/sessions/${enc(id)}/brain`, jsonBody('POST', { brain: brain ?? null }), (st) => `没换成（${st}）`, { needJson: false }),
    accept: (id) => agentCall(`/sessions/${enc(id)}/accept`, { method: 'POST' }, (st) => `验收请求失败（${st}）`),
    rework: (id, reason) => agentCall(`/sessions/${enc(id)}/rework`, jsonBody('POST', { reason }), (st) => `打回请求失败（${st}）`),
    deliverables: (id) => agentCall(`/sessions/${enc(id)}/deliverables`, undefined, (st) => `交付物查询失败（${st}）`),
    artifact: (id, p) => agentCall(`/sessions/${enc(id)}/artifacts/raw?path=${encodeURIComponent(p)}`, undefined, (st) => `文件拉取失败（${st}）`),
    browserFrame: (id) => agentCall(`/sessions/${enc(id)}/browser/frame`, undefined, (st) => `实况拉取失败（${st}）`),
    browserInput: (id, input) => agentCall(`/sessions/${enc(id)}/browser/input`, jsonBody('POST', input), (st) => `实况输入失败（${st}）`, { needJson: false }),
  }

  async function createProject(p) {
    const { res, body } = await agent('/projects', jsonBody('POST', {
      name: p.name, source: p.source, device_name: p.device_name, share: p.share, path: p.path,
    }))
    if (res.ok && body?.id != null) return body
    throw new Error(errText(body, standardText(res.status)))
  }

  async function deleteProject(id) {
    const { res } = await agent(`/projects/${enc(id)}`, { method: 'DELETE' })
    if (res.status === 409) throw new Error('项目下还有对话在跑，先停掉再删项目')
    if (!res.ok) throw new Error(standardText(res.status))
  }

  async function handoffThread(id, text) {
    return agentCall(`/threads/${enc(id)}/handoff`, jsonBody('POST', { text }), standardText)
  }

  async function scheduleThread(id, atTimes) {
    return agentCall(`/threads/${enc(id)}/schedule`, jsonBody('PUT', { at_times: atTimes, auto_approve: true }), standardText, { needJson: false })
  }

  async function threads() {
    const { res, body } = await agent('/threads')
    if (!res.ok) throw new Error(standardText(res.status))
    return Array.isArray(body?.threads) ? body.threads : []
  }

  async function usage() {
    const { res, body } = await agent('/usage')
    if (!res.ok || body == null) throw new Error(standardText(res.status))
    return body
  }

  // Ids of habits go into the path as they are.
  const habits = {
    async list() {
      const { res, body } = await agent('/habits')
      if (!res.ok) throw new Error(standardText(res.status))
      return Array.isArray(body?.habits) ? body.habits : []
    },
    setStatus: (id, status) => agentCall(`/habits/${enc(id)}`, jsonBody('PATCH', { status }), standardText, { needJson: false }),
    remove: (id) => agentCall(`/habits/${enc(id)}`, { method: 'DELETE' }, standardText, { needJson: false }),
  }

  async function fsCall(path, op, args, failText) {
    const { res, body } = await agent(path, jsonBody('POST', { op, ...args }))
    if (body == null || typeof body !== 'object') throw new Error(standardText(res.status))
    if (body.ok !== true) throw new Error(errText(body, failText))
    return body
  }

  async function computerFs(op, args) {
    return (await fsCall('/homenode/fs', op, args, '执行失败')).result ?? {}
  }

  async function cloudDiskFs(op, args) {
    const { ok: _ok, ...rest } = await fsCall('/clouddisk/fs', op, args, '执行失败')
    return rest
  }

  async function unbindComputer(name) {
    await fsCall('/homenode/unbind', undefined, { name }, '删除失败')
  }

  async function cloudDiskUsage() {
    const { res, body } = await agent('/clouddisk/usage')
    if (!res.ok || body == null) throw new Error(standardText(res.status))
    return { used: body.used ?? 0, quota: body.quota ?? 0 }
  }

  // E-mail drafts and monitoring tasks: a reply without JSON is a failed answer.
  async function execAction(kind, id, action) {
    const { res, body } = await agent(`/exec/${kind}/${enc(id)}/${action}`, { method: 'POST' })
    if (body == null || typeof body !== 'object') return { ok: false, error: standardText(res.status) }
    return body
  }

  async function closeWatch(watchId, watchUser) {
    const { res, body, ok } = await agent('/digest/watch/close', jsonBody('POST', { watch_id: watchId, watch_user: watchUser }))
    if (!ok || body?.error) throw new Error(errText(body, standardText(res.status)))
    return body
  }

  async function resolveAccount(kind, url) {
    const path = kind === 'douyin' ? '/digest/douyin_watch/resolve' : '/digest/wechat_mp/resolve'
    const { res, body } = await agent(path, jsonBody('POST', { url }))
    if (!body?.name) throw new Error(errText(body, standardText(res.status)))
    return { name: body.name, feed_url: body.feed_url ?? null, note: body.note ?? null }
  }

  const douyinLogin = {
    async status() {
      const { body } = await agent('/digest/douyin_watch/login/status')
      return body && typeof body === 'object' ? body : { ok: false, configured: false }
    },
    async start() {
      const { res, body } = await agent('/digest/douyin_watch/login/start', { method: 'POST' })
      if (body == null) throw new Error(standardText(res.status))
      return body
    },
    async poll() {
      const { res, body } = await agent('/digest/douyin_watch/login/poll', { method: 'POST' })
      if (body == null) throw new Error(standardText(res.status))
      return body
    },
  }

  async function scanAccounts(image, kind) {
    const { res, body } = await agent('/digest/accounts/scan', jsonBody('POST', { image, kind }))
    if (!Array.isArray(body?.accounts)) throw new Error(errText(body, standardText(res.status)))
    return { accounts: body.accounts, truncated: body.truncated ?? false, note: body.note ?? null }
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
    monitors,
    notes,
    memory,
    account,
    modelKey,
    sessions,
    createProject,
    deleteProject,
    threads,
    handoffThread,
    scheduleThread,
    usage,
    habits,
    computerFs,
    cloudDiskFs,
    cloudDiskUsage,
    unbindComputer,
    execAction,
    closeWatch,
    resolveAccount,
    douyinLogin,
    scanAccounts,
    transcribe: (wav) => transcribeWav(auth.agentRequest, wav),
    transcribeStreaming: (wav, onPartial) => transcribeStreaming(auth.agentRequest, wav, onPartial),
    healthPing,
  }
}
