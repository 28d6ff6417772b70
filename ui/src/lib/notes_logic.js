// Note titles, search, order and the sync decisions of the notes store; no DOM.

export const SYNC_ERROR = '同步没成，改动都在这台设备上，恢复网络后自动重试'

export function displayTitle(note) {
  const title = String(note?.title ?? '').trim()
  if (title) return title
  const line = String(note?.content ?? '').split('\n').map((l) => l.trim()).find(Boolean)
  const cleaned = (line ?? '').replace(/^#+\s*/, '').replace(/[*`~>]/g, '').trim()
  return cleaned || '无标题'
}

export const snippet = (note) => (note?.private ? '' : Array.from(String(note?.content ?? '').split('\n').map((l) => l.trim()).filter(Boolean).join(' ')).slice(0, 90).join(''))

const instant = (t) => {
  const ms = Date.parse(t ?? '')
  return Number.isNaN(ms) ? -Infinity : ms
}
const changedAt = (n) => instant(n.client_updated_at || n.updated_at)

export function matches(note, query) {
  const q = String(query ?? '').trim().toLowerCase()
  if (!q) return true
  return String(note.title ?? '').toLowerCase().includes(q) || String(note.content ?? '').toLowerCase().includes(q)
}

// Pinned first, then the latest change first.
export function listNotes(notes, query) {
  return notes.filter((n) => matches(n, query))
    .sort((a, b) => (!!b.pinned - !!a.pinned) || changedAt(b) - changedAt(a))
}

// A local record from a cloud note.
export function fromCloud(n) {
  return {
    id: n.id, title: n.title ?? '', content: n.content ?? '', pinned: !!n.pinned, private: n.private === true, deleted: false,
    created_at: n.created_at ?? n.updated_at ?? '', updated_at: n.updated_at ?? '', client_updated_at: n.updated_at ?? '', dirty: false,
  }
}

// What a pulled cloud note does to the local record: 'drop', 'skip' or 'store'.
export function pullAction(local, cloudNote) {
  if (cloudNote.deleted) return local?.dirty ? 'skip' : 'drop'
  if (local?.dirty) return 'skip'
  if (local && !(instant(cloudNote.updated_at) > instant(local.updated_at))) return 'skip'
  return 'store'
}

// The change time sent: the later of the local change and one second after the cloud's last change.
export function pushTime(record) {
  const local = instant(record.client_updated_at)
  const cloud = instant(record.updated_at)
  const t = Math.max(local, Number.isFinite(cloud) ? cloud + 1000 : -Infinity)
  return new Date(Number.isFinite(t) ? t : Date.now()).toISOString()
}

export const pushBody = (r) => ({ title: r.title, content: r.content, pinned: !!r.pinned, private: !!r.private, client_updated_at: pushTime(r) })

// The cloud took the sent text when its answer carries it back.
export const answerAccepted = (sent, answer) =>
  !!answer && answer.title === sent.title && answer.content === sent.content && !!answer.pinned === sent.pinned &&
  (answer.private == null || !!answer.private === sent.private)

// A delete the cloud answers 404 for never reached it (created and deleted before a push): done as well.
export const deleteDone = (error) => error?.status === 404

const joinText = (base, text) => (!base || base.endsWith('\n') ? base + text : `${base} ${text}`)

// Dictation insert: `state` = { base: content at the start, written: what the page last wrote, inserted: transcript so far }.
export function insertTranscript(content, transcript, state) {
  if (content === state.written) {
    const next = joinText(state.base, transcript)
    return { content: next, state: { ...state, written: next, inserted: transcript } }
  }
  const fresh = transcript.startsWith(state.inserted) ? transcript.slice(state.inserted.length).trimStart() : transcript
  if (!fresh) return { content, state: { ...state, written: content, inserted: transcript } }
  const next = !content || content.endsWith('\n') ? content + fresh : `${content} ${fresh}`
  return { content: next, state: { ...state, written: next, inserted: transcript } }
}

// Undo on a failed transcription: back to the start unless the user typed meanwhile.
export const restoreAfterFailure = (content, state) => (content === state.written ? state.base : content)
