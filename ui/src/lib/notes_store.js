// Offline-first notes: one IndexedDB database per user, synchronised with the
// cloud. `state` and `trash` are plain objects the page makes reactive.
import { SYNC_ERROR, answerAccepted, deleteDone, fromCloud, pullAction, pushBody } from './notes_logic.js'

export const NOTES_TIMINGS = { syncGapMs: 10_000, pushWaitMs: 800 }

const req = (r) => new Promise((resolve, reject) => {
  r.onsuccess = () => resolve(r.result)
  r.onerror = () => reject(r.error)
})
const done = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve()
  tx.onerror = tx.onabort = () => reject(tx.error)
})
const plain = (r) => ({ ...r })

function openDb(idb, name) {
  const r = idb.open(name, 1)
  r.onupgradeneeded = () => {
    const db = r.result
    if (!db.objectStoreNames.contains('rows')) db.createObjectStore('rows', { keyPath: 'id' })
    if (!db.objectStoreNames.contains('meta')) db.createObjectStore('meta')
  }
  return req(r)
}

// Copies an older database of the same user in once, then deletes it.
async function mergeOld(idb, db, name) {
  let created = false
  const r = idb.open(name)
  r.onupgradeneeded = (e) => { created = e.oldVersion === 0 }
  const old = await req(r)
  try {
    if (created) return
    const names = Array.from(old.objectStoreNames)
    const rows = names.includes('rows') ? await req(old.transaction('rows').objectStore('rows').getAll()) : []
    let meta = []
    if (names.includes('meta')) {
      const store = old.transaction('meta').objectStore('meta')
      const [keys, values] = await Promise.all([req(store.getAllKeys()), req(store.getAll())])
      meta = keys.map((k, i) => [k, values[i]])
    }
    const tx = db.transaction(['rows', 'meta'], 'readwrite')
    const newRows = tx.objectStore('rows')
    const newMeta = tx.objectStore('meta')
    const have = new Set(await req(newRows.getAllKeys()))
    for (const row of rows) if (row?.id != null && !have.has(row.id)) newRows.put(row)
    for (const [k, v] of meta) {
      const cur = await req(newMeta.get(k))
      if (cur == null || cur === '') newMeta.put(v, k)
    }
    await done(tx)
  } finally {
    old.close()
    await req(idb.deleteDatabase(name)).catch(() => {})
  }
}

export function createNotesStore({
  api, state, trash, idb = globalThis.indexedDB, timings = NOTES_TIMINGS,
  signedIn = () => true, uuid = () => crypto.randomUUID(), now = () => Date.now(),
}) {
  Object.assign(state, { ready: false, notes: [], syncing: false, syncError: '' })
  Object.assign(trash, { items: [], loading: false, error: '' })
  const map = new Map()
  let user = null
  let dbReady = null
  let lastSync = -Infinity
  let runNo = 0
  let pushing = null
  let queued = null
  let waitTimer = null

  const iso = () => new Date(now()).toISOString()

  function open(uid) {
    const u = uid || 'anon'
    if (u === user && dbReady) return dbReady
    user = u
    map.clear()
    state.notes.splice(0)
    state.ready = false
    lastSync = -Infinity
    dbReady = (async () => {
      const db = await openDb(idb, `pellix-notes-${u}`)
      await mergeOld(idb, db, `teskon-notes-${u}`).catch(() => {})
      return db
    })()
    return dbReady
  }

  async function write(fn) {
    try {
      const db = await dbReady
      const tx = db.transaction(['rows', 'meta'], 'readwrite')
      fn(tx.objectStore('rows'), tx.objectStore('meta'))
      await done(tx)
    } catch { /* a failed local write leaves the memory copy; the next change writes again */ }
  }
  const putRow = (r) => write((rows) => rows.put(plain(r)))
  const deleteRow = (id) => write((rows) => rows.delete(id))

  // Adds to the list and keeps the list's (possibly reactive) copy in the map.
  function track(rec) {
    if (!rec.deleted) {
      state.notes.push(rec)
      rec = state.notes[state.notes.length - 1]
    }
    map.set(rec.id, rec)
    return rec
  }
  function unlist(id) {
    const i = state.notes.findIndex((n) => n.id === id)
    if (i >= 0) state.notes.splice(i, 1)
  }

  async function load(uid) {
    if (!signedIn()) return
    const db = await open(uid)
    const rows = await req(db.transaction('rows').objectStore('rows').getAll()).catch(() => [])
    // open() emptied the list for a new user; a note made while the rows were read stays.
    for (const r of rows) if (!map.has(r.id)) track(r)
    state.ready = true
    await sync(true)
  }

  async function pull() {
    const db = await dbReady
    const cursor = await req(db.transaction('meta').objectStore('meta').get('cursor')).catch(() => undefined)
    const answer = await api.notes.list(cursor || undefined)
    const puts = []
    const drops = new Set()
    for (const c of answer?.notes ?? []) {
      const local = map.get(c.id)
      const act = pullAction(local, c)
      if (act === 'drop') {
        map.delete(c.id)
        drops.add(c.id)
      } else if (act === 'store') {
        const rec = fromCloud(c)
        if (local) Object.assign(local, rec)
        puts.push(local ?? track(rec))
      }
    }
    if (drops.size) {
      const kept = state.notes.filter((n) => !drops.has(n.id))
      state.notes.splice(0, state.notes.length, ...kept)
    }
    // One transaction for the whole answer: a pull of thousands of changes stays one write.
    const newCursor = answer?.cursor != null && answer.cursor !== cursor ? answer.cursor : null
    if (puts.length || drops.size || newCursor != null) {
      await write((rows, meta) => {
        for (const id of drops) rows.delete(id)
        for (const r of puts) rows.put(plain(r))
        if (newCursor != null) meta.put(newCursor, 'cursor')
      })
    }
  }

  async function pushOnce() {
    let failure = null
    for (const r of [...map.values()].filter((x) => x.dirty)) {
      try {
        if (r.deleted) {
          try { await api.notes.remove(r.id) } catch (e) { if (!deleteDone(e)) throw e }
          if (map.get(r.id) === r && r.deleted) {
            map.delete(r.id)
            await deleteRow(r.id)
          }
          continue
        }
        const stamp = r.client_updated_at
        const body = pushBody(r)
        const answer = await api.notes.save(r.id, body)
        if (map.get(r.id) !== r || r.deleted || r.client_updated_at !== stamp) continue
        if (answerAccepted(body, answer)) Object.assign(r, fromCloud({ ...answer, id: r.id, private: answer.private ?? body.private }))
        else if (answer?.updated_at) r.updated_at = answer.updated_at
        await putRow(r)
      } catch (e) {
        failure ??= e
      }
    }
    if (failure) throw failure
  }

  // One push at a time; requests during a push share one queued push.
  function push() {
    if (!pushing) {
      pushing = pushOnce().finally(() => { pushing = null })
      return pushing
    }
    queued ??= pushing.catch(() => {}).then(() => {
      queued = null
      return push()
    })
    return queued
  }

  const reportPush = () => push().then(() => { state.syncError = '' }, () => { state.syncError = SYNC_ERROR })

  function schedulePush() {
    if (waitTimer) return
    waitTimer = setTimeout(() => {
      waitTimer = null
      reportPush()
    }, timings.pushWaitMs)
  }

  function flush() {
    clearTimeout(waitTimer)
    waitTimer = null
    return reportPush()
  }

  async function sync(force = false) {
    if (!signedIn() || !dbReady) return
    const t = now()
    if (!force && t - lastSync < timings.syncGapMs) return
    lastSync = t
    const run = ++runNo
    state.syncing = true
    try {
      await pull()
      await push()
      state.syncError = ''
    } catch {
      if (run === runNo) state.syncError = SYNC_ERROR
    } finally {
      if (run === runNo) state.syncing = false
    }
  }

  function create() {
    const t = iso()
    const rec = track({ id: uuid(), title: '', content: '', pinned: false, private: false, deleted: false, created_at: t, updated_at: t, client_updated_at: t, dirty: true })
    putRow(rec)
    schedulePush()
    return rec
  }

  function markChanged(rec) {
    const r = map.get(rec.id)
    if (!r || r.deleted) return
    r.client_updated_at = iso()
    r.dirty = true
    putRow(r)
    schedulePush()
  }

  async function remove(rec) {
    const r = map.get(rec.id)
    if (!r) return
    Object.assign(r, { deleted: true, dirty: true, client_updated_at: iso() })
    unlist(r.id)
    await putRow(r)
    await flush()
  }

  let trashLoad = null
  function loadTrash() {
    trashLoad ??= (async () => {
      trash.loading = true
      try {
        const d = await api.notes.trash()
        trash.items = d?.notes ?? []
        trash.error = ''
      } catch (e) {
        trash.error = e?.message || '回收站拉取没成'
      } finally {
        trash.loading = false
        trashLoad = null
      }
    })()
    return trashLoad
  }
  async function restore(id) {
    await api.notes.restore(id)
    trash.items = trash.items.filter((n) => n.id !== id)
    trash.error = ''
    await sync(true)
  }
  async function purge(id) {
    await api.notes.purge(id)
    trash.items = trash.items.filter((n) => n.id !== id)
    trash.error = ''
  }

  const versions = async (id) => (await api.notes.versions(id))?.versions ?? []
  const version = (id, v) => api.notes.version(id, v)
  async function restoreVersion(id, v) {
    await flush()
    const note = await api.notes.restoreVersion(id, v)
    if (!note) return
    const rec = fromCloud({ ...note, id })
    const local = map.get(id)
    if (local) Object.assign(local, rec)
    await putRow(local ?? track(rec))
  }

  return { open, load, sync, push, schedulePush, flush, create, markChanged, remove, loadTrash, restore, purge, versions, version, restoreVersion, records: map }
}
