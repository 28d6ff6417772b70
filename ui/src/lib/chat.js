// The chat view's logic without DOM: the local record, the session events
// applied to the conversation, the context of a new chat, the session list.
import { PREFIX, lsDel, lsGetJson, lsSet } from './storage.js'

export const OLD_CHAT_KEY = PREFIX + 'chat.v1'
export const chatKey = (uid) => `${PREFIX}chat.v1.${uid || 'anon'}`
export const KEEP_MESSAGES = 200
export const KEEP_IMAGES = 4
export const THINKING_TEXT = 'Yelva正在想…'
export const REOPEN_EVERY_S = 45
export const CONTEXT_TTL_MS = 5 * 60 * 1000
export const CONTEXT_MAX = 6000
const IMAGE_DROPPED = '（发过一张图片）'

export function loadRecord(uid, storage) {
  lsDel(OLD_CHAT_KEY, storage)
  const r = lsGetJson(chatKey(uid), storage)
  if (!r || typeof r !== 'object') return { sid: '', lastSeq: 0, msgs: [] }
  return {
    sid: typeof r.sid === 'string' ? r.sid : '',
    lastSeq: Number.isFinite(r.lastSeq) ? r.lastSeq : 0,
    msgs: Array.isArray(r.msgs) ? r.msgs.filter((m) => m && typeof m === 'object') : [],
  }
}

function withoutImage(m) {
  const { image: _image, ...rest } = m
  return rest.text ? rest : { ...rest, text: IMAGE_DROPPED }
}

// The last 200 messages, images only on the last 4; a full storage gets them without images.
export function recordOf(sid, lastSeq, msgs, keepImages = true) {
  const tail = msgs.slice(-KEEP_MESSAGES)
  const from = keepImages ? tail.length - KEEP_IMAGES : tail.length
  return { sid, lastSeq, msgs: tail.map((m, i) => (m.image && i < from ? withoutImage(m) : m)) }
}

export function saveRecord(uid, sid, lastSeq, msgs, storage) {
  const key = chatKey(uid)
  if (lsSet(key, JSON.stringify(recordOf(sid, lastSeq, msgs)), storage)) return true
  return lsSet(key, JSON.stringify(recordOf(sid, lastSeq, msgs, false)), storage)
}

// --- session events -----------------------------------------------------------

const textOf = (v) => (typeof v === 'string' ? v : '')

// Applies one event to the view state { msgs, lastSeq, thinking, thinkingText,
// streamIdx }; answers what the view must do: save, stop (the counter), follow.
export function applyEvent(st, ev, now = Date.now()) {
  const seq = Number(ev?.seq)
  if (!Number.isFinite(seq) || seq <= st.lastSeq) return null
  st.lastSeq = seq
  const data = ev.data && typeof ev.data === 'object' ? ev.data : {}
  const text = textOf(ev.text)
  const ts = Number(ev.ts) > 0 ? Number(ev.ts) * 1000 : now
  const has = (pred) => st.msgs.some(pred)
  const push = (m) => { st.msgs.push({ role: 'assistant', ts, ...m }); return { save: true, follow: true } }
  switch (ev.kind) {
    case 'task_delta': {
      st.thinking = false
      if (st.streamIdx == null || !st.msgs[st.streamIdx]) {
        st.msgs.push({ role: 'assistant', text: '', ts })
        st.streamIdx = st.msgs.length - 1
      }
      st.msgs[st.streamIdx].text += textOf(data.delta) || text
      return { follow: true, delta: true }
    }
    case 'task_tool':
    case 'task_note':
      if (st.thinking && text.trim()) st.thinkingText = text
      return {}
    case 'task_message': {
      if (data.progress === true) return text.trim() ? push({ text }) : {}
      st.thinking = false
      if (st.streamIdx != null && st.msgs[st.streamIdx]) st.msgs[st.streamIdx].text = text
      else st.msgs.push({ role: 'assistant', text, ts })
      st.streamIdx = null
      return { save: true, stop: true, follow: true }
    }
    case 'task_failed':
      st.thinking = false
      st.streamIdx = null
      push({ text: text || '引擎执行出错', bad: true })
      return { save: true, stop: true, follow: true }
    case 'exec_request': {
      const id = data.exec_id
      if (id == null || has((m) => m.exec?.id === id)) return {}
      return push({ text: '写好一封邮件，等你确认。', exec: {
        id, to: textOf(data.to), subject: textOf(data.subject), body: textOf(data.body), status: 'pending', note: '' } })
    }
    case 'task_request': {
      const id = data.session_id
      if (id == null || has((m) => m.task?.sessionId === id)) return {}
      return push({ text: `已转入任务「${textOf(data.title)}」，云端开跑。`, task: {
        sessionId: id, projectId: data.project_id ?? null, projectName: textOf(data.project_name), title: textOf(data.title) } })
    }
    case 'monitor_request': {
      const id = data.monitor_id
      if (id == null || has((m) => m.monitor?.id === id)) return {}
      return push({ text: `备好一个监控任务「${textOf(data.name)}」，等你确认上线。`, monitor: {
        id, name: textOf(data.name),
        scope: Array.isArray(data.scope_labels) ? data.scope_labels.map(String) : [],
        kinds: Array.isArray(data.kinds_labels) ? data.kinds_labels.map(String) : [],
        mins: Number(data.notice_mins) > 0 ? Number(data.notice_mins) : 30,
        channels: Array.isArray(data.channels) ? data.channels.map((c) => ({ label: textOf(c?.label), ok: !!c?.ok })) : [],
        status: 'pending_confirm', note: '' } })
    }
    case 'monitor_event': {
      const hit = data.data && typeof data.data === 'object' ? data.data : {}
      const fp = textOf(hit.fingerprint) || `${data.task_id ?? ''}:${seq}`
      if (has((m) => m.hit?.fp === fp)) return {}
      const title = textOf(hit.title)
      return push({ text: title ? `监控命中：${title}` : '监控命中。', hit: {
        fp, taskName: textOf(hit.task_name), kindLabel: textOf(hit.kind_label) || '监控命中', exchange: textOf(hit.exchange_label),
        title, url: textOf(hit.url), published: textOf(hit.published), snippet: textOf(hit.snippet), sourceName: textOf(hit.source_name) } })
    }
    default:
      return {}
  }
}

// --- cards -------------------------------------------------------------------

const errorOf = (ans, fallback) => (typeof ans?.error === 'string' && ans.error) || fallback

export function execAnswer(msg, action, ans) {
  const card = msg.exec
  if (action === 'confirm') {
    if (ans?.ok) {
      card.status = 'sent'
      msg.text = '邮件已发出。'
      card.note = textOf(ans.warn)
    } else {
      card.note = errorOf(ans, '没发出去')
      if (card.note.includes('作废')) card.status = 'expired'
      else if (card.note.includes('处理过')) card.status = 'failed'
    }
  } else if (ans?.ok) {
    card.status = 'cancelled'
    msg.text = '好，不发了。'
  } else {
    card.note = errorOf(ans, '没撤掉')
  }
}

export function monitorAnswer(msg, action, ans) {
  const card = msg.monitor
  if (action === 'confirm') {
    if (ans?.ok) {
      card.status = 'active'
      msg.text = '已上线，开始盯了。'
    } else {
      card.note = errorOf(ans, '没上线')
      if (card.note.includes('作废')) card.status = 'expired'
      else if (card.note.includes('处理过')) card.status = 'cancelled'
    }
  } else if (ans?.ok) {
    card.status = 'cancelled'
    msg.text = '好，不建了。'
  } else {
    card.note = errorOf(ans, '没撤掉')
  }
}

// --- context of a new chat ---------------------------------------------------

export function chatEditionName(edition) {
  const e = String(edition ?? '')
  const fixed = { daily: '日报', morning: '早刊', noon: '午刊', evening: '晚刊' }
  if (fixed[e]) return fixed[e]
  if (e.startsWith('flash-')) return `特刊 ${e.slice(6, 8)}:${e.slice(8)}`
  return '简报'
}

// The newest issue of an archives answer (a list, or a single archive).
export function latestArchive(answer) {
  const list = Array.isArray(answer?.archives) ? answer.archives : answer?.archive ? [answer.archive] : []
  return list.reduce((a, b) => (b && (!a || String(b.generated_at ?? '') > String(a.generated_at ?? '')) ? b : a), null)
}

export function contextText({ subs = [], watches = [], archive = null, items = [] }) {
  const lines = []
  const names = subs.filter((s) => s?.status === 'active').map((s) => (s.type === 'stock' ? `${s.name}(${s.feed_url ?? ''})` : s.name))
  lines.push('老板的订阅源：' + names.join('、'))
  const w = watches.filter((x) => x?.status === 'watching')
    .map((x) => `「${x.topic ?? ''}」${x.gist ?? ''}（已记 ${x.hit_count ?? 0} 条进展）`)
  lines.push('老板让你追踪的事件：' + w.join('；'))
  if (archive) {
    lines.push(`最新简报（${archive.digest_date ?? ''} ${chatEditionName(archive.edition)}）导读：${archive.overview ?? ''}`)
    for (const it of items.filter((x) => x?.picked).slice(0, 10)) lines.push('· ' + (it.title ?? '') + (it.why ? `（${it.why}）` : ''))
  }
  return lines.join('\n').slice(0, CONTEXT_MAX)
}

// --- session list ----------------------------------------------------------------

const pad2 = (n) => String(n).padStart(2, '0')

export function groupSessions(items, now = Date.now()) {
  const mid = new Date(now)
  mid.setHours(0, 0, 0, 0)
  const today = mid.getTime()
  mid.setDate(mid.getDate() - 6)
  const week = mid.getTime()
  const groups = [{ label: '今天', items: [] }, { label: '7 天内', items: [] }, { label: '更早', items: [] }]
  for (const s of items) {
    const t = Number(s.updated_at) * 1000
    groups[t >= today ? 0 : t >= week ? 1 : 2].items.push(s)
  }
  return groups.filter((g) => g.items.length)
}

export function sessionTime(secs, now = Date.now()) {
  const d = new Date(Number(secs) * 1000)
  const t = new Date(now)
  if (d.toDateString() === t.toDateString()) return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`
  const md = `${d.getMonth() + 1}月${d.getDate()}日`
  return d.getFullYear() === t.getFullYear() ? md : `${d.getFullYear()}年${md}`
}

// Messages of a loaded session as the view holds them.
export const loadedMessages = (list) => (Array.isArray(list) ? list : []).filter((m) => m && typeof m === 'object').map((m) => ({
  role: m.role === 'user' ? 'user' : 'assistant',
  text: textOf(m.text ?? m.content),
  ts: m.ts ?? 0,
  ...(m.image ? { image: m.image } : {}),
}))
