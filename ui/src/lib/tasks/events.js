// The event rules of a task session: a plain model that the view makes
// reactive. Side effects on records go through hooks so replay and live
// events share one path.
import { cleanModelText } from './clean.js'

const TERMINAL = new Set(['done', 'failed', 'stopped'])
const SHOT_NAME = /^[A-Za-z0-9_-]+\.png$/
export const isTerminal = (s) => TERMINAL.has(s)
const mapState = (to) => (to === 'running' ? 'executing' : String(to ?? ''))
const nonBlank = (list, n) =>
  (Array.isArray(list) ? list : []).map((o) => String(o ?? '')).filter((o) => o.trim()).slice(0, n)
const dataOf = (ev) => (ev?.data && typeof ev.data === 'object' ? ev.data : {})

export function createSessionModel() {
  return {
    items: [], plan: [], planOpen: true, files: [], live: false,
    state: 'created', stopPending: false, startTs: 0, endTs: 0, firstTs: 0, lastTs: 0,
    tools: 0, conclusive: null, landed: null, checks: [], afterAccept: false, rework: false,
    lastSeq: -1, stream: '',
  }
}

function verifyItems(list) {
  return (Array.isArray(list) ? list : [])
    .filter((v) => v && String(v.stage ?? '').trim())
    .map((v) => ({ stage: String(v.stage), cmd: v.cmd ?? '', ok: v.ok === true, ms: v.ms ?? null, tail: v.tail ?? '', open: false }))
}

function toolRun(ev) {
  const d = dataOf(ev)
  const run = {
    tool: String(d.tool ?? ''),
    detail: ev.text || d.detail || '动了一下',
    body: d.body ?? '',
    ok: d.ok !== false,
    img: '',
    path: typeof d.path === 'string' ? d.path.trim() : '',
    open: false,
  }
  if (run.tool === 'screen_shot') {
    try {
      const name = JSON.parse(run.body)?.image
      if (typeof name === 'string' && SHOT_NAME.test(name)) run.img = name
    } catch { /* not JSON */ }
  }
  return run
}

// hooks: invalidate(seq), done(), acc(action, ev); all optional.
export function applyEvent(m, ev, { stateChanges = true, hooks = {} } = {}) {
  const d = dataOf(ev)
  const text = String(ev.text ?? '')
  const last = m.items[m.items.length - 1]
  switch (ev.kind) {
    case 'task_user': {
      const pending = m.items.find((it) => it.kind === 'user' && it.pending && it.text === text)
      const images = Array.isArray(d.images) ? d.images : []
      if (pending) { pending.pending = false; pending.images = images } else m.items.push({ kind: 'user', text, ts: ev.ts, images })
      break
    }
    case 'task_message': m.items.push({ kind: 'assistant', text, ts: ev.ts }); break
    case 'task_tool': {
      const run = toolRun(ev)
      if (last?.kind === 'acts') last.runs.push(run); else m.items.push({ kind: 'acts', runs: [run], open: false })
      if (run.ok && run.tool === 'write_file' && run.path) {
        m.files = [...m.files.filter((p) => p !== run.path), run.path]
      }
      if (run.ok && run.tool.startsWith('browser.')) m.live = true
      break
    }
    case 'task_verify': {
      const items = verifyItems(d.items)
      if (items.length) m.items.push({ kind: 'verify', items })
      break
    }
    case 'task_note': case 'task_habit': m.items.push({ kind: 'note', text }); break
    case 'task_habit_ask': {
      const options = nonBlank(d.options, 2)
      m.items.push({ kind: 'ask', text, options: options.length ? options : ['确认', '取消'], proposal: false, habit: true, answered: false })
      break
    }
    case 'task_ask': case 'task_proposal':
      m.items.push({ kind: 'ask', text, options: nonBlank(d.options, 4), proposal: ev.kind === 'task_proposal', habit: false, answered: false })
      break
    case 'task_plan': {
      const items = (Array.isArray(d.items) ? d.items : [])
        .filter((p) => p && String(p.text ?? '').trim())
        .map((p) => ({ text: String(p.text), status: p.status === 'doing' || p.status === 'done' ? p.status : 'pending' }))
      if (items.length) m.plan = items
      break
    }
    case 'task_failed': m.items.push({ kind: 'failed', text }); break
    case 'error': m.items.push({ kind: 'failed', text: text || String(d.error ?? '') }); break
    case 'task_acc': hooks.acc?.(d.action, ev); break
    case 'task_state': case 'state_changed': applyStateEvent(m, ev, d, stateChanges, hooks); break
    default: break
  }
}

function applyStateEvent(m, ev, d, stateChanges, hooks) {
  const to = mapState(d.to)
  const was = m.state
  if (stateChanges) {
    m.state = to
    if (isTerminal(to) || to === 'executing') m.stopPending = false
  }
  if (to === 'executing') {
    if (ev.ts > 0) m.startTs = ev.ts
    m.endTs = 0
    m.checks = []
    m.afterAccept = false
    hooks.invalidate?.(ev.seq)
    if (stateChanges && isTerminal(was)) m.plan = []
    m.planOpen = true
  } else if (to === 'created' || to === 'queued') {
    hooks.invalidate?.(ev.seq)
  } else if (to === 'done') {
    m.tools = Number(d.tools) || 0
    m.conclusive = typeof d.conclusive === 'boolean' ? d.conclusive : null
    m.landed = typeof d.landed === 'boolean' ? d.landed : null
    m.checks = verifyItems(d.verify)
  }
  if (isTerminal(to)) {
    if (ev.ts > 0) m.endTs = ev.ts
    m.planOpen = false
    if (stateChanges && to === 'done') {
      m.rework = false
      m.afterAccept = false
      hooks.done?.()
    }
  }
}

// A live event: deltas build the streamed text, the rest advance the sequence.
export function applyLive(m, ev, hooks) {
  if (ev.ts > 0) {
    if (!m.firstTs) m.firstTs = ev.ts
    m.lastTs = ev.ts
  }
  if (ev.kind === 'task_delta') {
    if (m.stopPending) return false
    const d = dataOf(ev)
    if (d.reset) m.stream = ''
    else m.stream += String(d.delta ?? ev.text ?? '')
    return true
  }
  if (!(ev.seq > m.lastSeq)) return false
  m.lastSeq = ev.seq
  if (ev.kind !== 'state_changed') m.stream = ''
  applyEvent(m, ev, { stateChanges: true, hooks })
  return true
}

// Loading: every event but the deltas, then the state of the last state event.
export function replay(m, events, hooks) {
  let state = 'created'
  for (const ev of events) {
    if (ev.ts > 0) {
      if (!m.firstTs) m.firstTs = ev.ts
      m.lastTs = ev.ts
    }
    if (ev.kind === 'task_delta') continue
    applyEvent(m, ev, { stateChanges: false, hooks })
    if (ev.kind === 'task_state' || ev.kind === 'state_changed') state = mapState(dataOf(ev).to)
  }
  m.state = state
  m.lastSeq = events.length ? events[events.length - 1].seq : -1
  if (state === 'done') hooks?.done?.()
  return m
}

// What the conversation shows of an assistant item (empty: not shown).
export const shownAssistantText = (text) => cleanModelText(text).trim()

export function chipText(m) {
  if (m.stopPending) return '停止中'
  switch (m.state) {
    case 'executing': return '运行中'
    case 'done': return m.conclusive === false ? '待续' : m.landed === false ? '改动未入库' : '已完成'
    case 'failed': return '已失败'
    case 'stopped': return '已停止'
    default: return '排队中'
  }
}

export const CONTINUE_UNLANDED = '继续，把没提交的改动提交进 git 并并回主分支 main（有远程就推送），只动本任务清单内的改动'
export const CONTINUE_DONE = '继续，把清单没勾完的条目和验收没过的关干完再收口'

export function continueText(m) {
  if (m.state !== 'done') return '继续'
  return m.landed === false ? CONTINUE_UNLANDED : CONTINUE_DONE
}

export function offersContinue(m) {
  return m.state === 'failed' || m.state === 'stopped' || (m.state === 'done' && (m.conclusive === false || m.landed === false))
}
