// The cloud's notes API in memory: changes since a cursor, trash and versions.
import { envelope } from './harness.js'

export function fakeNotes(cloud) {
  const notes = new Map()
  const trash = new Map()
  const versions = new Map()
  let seq = 0
  const f = { notes, trash, versions, down: false, clock: () => Date.now() }
  const offline = () => (f.down ? { status: 503, json: { code: 503, message: 'down' } } : null)
  const stamp = (n) => Object.assign(n, { seq: ++seq, updated_at: new Date(f.clock()).toISOString() })
  f.put = (n) => {
    const note = stamp({ title: '', content: '', pinned: false, private: false, created_at: new Date().toISOString(), ...n })
    notes.set(note.id, note)
    return note
  }
  cloud.on('GET /api/v1/notes', (r) => {
    const since = Number(new URLSearchParams(r.query).get('since') ?? 0)
    return offline() ?? envelope({ notes: [...notes.values()].filter((n) => n.seq > since).map(({ seq: _s, ...n }) => n), cursor: String(seq) })
  })
  cloud.on('GET /api/v1/notes/trash', () => offline() ?? envelope({ notes: [...trash.values()] }))
  cloud.onMatch('PUT', /^\/api\/v1\/notes\/([^/]+)$/, (r) => {
    if (f.down) return offline()
    const [id] = r.params
    const old = notes.get(id)
    if (old && !old.deleted) versions.set(id, [...(versions.get(id) ?? []), { id: `v${seq}`, title: old.title, content: old.content, created_at: old.updated_at, size: old.content.length }])
    const n = f.put({ ...(old ?? {}), id, title: r.body.title, content: r.body.content, pinned: r.body.pinned, private: r.body.private, deleted: false })
    const { seq: _s, ...out } = n
    return envelope(out)
  })
  cloud.onMatch('DELETE', /^\/api\/v1\/notes\/([^/]+)$/, (r) => {
    if (f.down) return offline()
    const n = notes.get(r.params[0])
    if (!n || n.deleted) return { status: 404, json: { code: 404, message: '笔记不存在' } }
    trash.set(n.id, { id: n.id, title: n.title, content: n.content, private: n.private, trash_at: new Date(f.clock()).toISOString(), updated_at: n.updated_at })
    stamp(Object.assign(n, { deleted: true }))
    return envelope(null)
  })
  cloud.onMatch('POST', /^\/api\/v1\/notes\/([^/]+)\/restore$/, (r) => {
    const t = trash.get(r.params[0])
    if (!t) return { status: 404, json: { code: 404, message: 'gone' } }
    trash.delete(t.id)
    f.put({ ...notes.get(t.id), id: t.id, title: t.title, content: t.content, private: t.private, deleted: false })
    return envelope(null)
  })
  cloud.onMatch('DELETE', /^\/api\/v1\/notes\/([^/]+)\/purge$/, (r) => {
    trash.delete(r.params[0])
    notes.delete(r.params[0])
    return envelope(null)
  })
  cloud.onMatch('GET', /^\/api\/v1\/notes\/([^/]+)\/versions$/, (r) => envelope({ versions: (versions.get(r.params[0]) ?? []).map(({ content: _c, ...v }) => v) }))
  cloud.onMatch('GET', /^\/api\/v1\/notes\/([^/]+)\/versions\/([^/]+)$/, (r) => envelope((versions.get(r.params[0]) ?? []).find((v) => v.id === r.params[1]) ?? null))
  cloud.onMatch('POST', /^\/api\/v1\/notes\/([^/]+)\/versions\/([^/]+)\/restore$/, (r) => {
    const v = (versions.get(r.params[0]) ?? []).find((x) => x.id === r.params[1])
    const { seq: _s, ...out } = f.put({ ...notes.get(r.params[0]), title: v.title, content: v.content })
    return envelope(out)
  })
  return f
}
