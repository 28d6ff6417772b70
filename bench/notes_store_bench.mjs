// Cost of the notes store in chromium's real IndexedDB: loading 10 000 notes,
// listing them (order and search), and applying a pull of 10 000 changes.
// Run: node bench/notes_store_bench.mjs (needs chromium and tests/ui's packages)
import http from 'node:http'
import fs from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launchBrowser } from '../tests/ui/support/harness.js'

const lib = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../ui/src/lib')
const server = http.createServer((req, res) => {
  const name = new URL(req.url, 'http://x').pathname
  if (name === '/') return res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>bench</title>')
  const file = path.join(lib, path.basename(name))
  if (!name.startsWith('/lib/') || !fs.existsSync(file)) return res.writeHead(404).end()
  res.writeHead(200, { 'content-type': 'text/javascript' }).end(fs.readFileSync(file))
})
await new Promise((r) => server.listen(0, '127.0.0.1', r))
const browser = await launchBrowser()
try {
  const page = await browser.newPage()
  await page.goto(`http://127.0.0.1:${server.address().port}/`)
  const figures = await page.evaluate(async (n) => {
    const { createNotesStore } = await import('/lib/notes_store.js')
    const { listNotes } = await import('/lib/notes_logic.js')
    const at = (i) => new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString()
    const row = (i, extra = {}) => ({
      id: `n${i}`, title: i % 7 ? `笔记 ${i}` : '', content: `# 第${i}条\n今天的想法 ${i}，关于项目 ${i % 97}。`, pinned: i % 50 === 0,
      private: false, deleted: false, created_at: at(i), updated_at: at(i), client_updated_at: at(i), dirty: false, ...extra,
    })
    // Prefill the database the store opens.
    await new Promise((resolve, reject) => {
      const r = indexedDB.open('pellix-notes-bench', 1)
      r.onupgradeneeded = () => { r.result.createObjectStore('rows', { keyPath: 'id' }); r.result.createObjectStore('meta') }
      r.onsuccess = () => {
        const tx = r.result.transaction('rows', 'readwrite')
        for (let i = 0; i < n; i++) tx.objectStore('rows').put(row(i))
        tx.oncomplete = () => { r.result.close(); resolve() }
        tx.onerror = () => reject(tx.error)
      }
    })
    let changes = []
    const api = { notes: { list: async () => ({ notes: changes, cursor: String(changes.length) }), save: async () => null, remove: async () => null } }
    const state = {}
    const store = createNotesStore({ api, state, trash: {}, timings: { syncGapMs: 0, pushWaitMs: 800 } })
    const ms = (t0) => Math.round((performance.now() - t0) * 10) / 10
    let t0 = performance.now()
    await store.load('bench')
    const load = ms(t0)
    t0 = performance.now()
    const listed = listNotes(state.notes, '').length
    const list = ms(t0)
    t0 = performance.now()
    const found = listNotes(state.notes, '项目 42').length
    const search = ms(t0)
    changes = Array.from({ length: n }, (_, i) => ({ ...row(i), content: `改过 ${i}`, updated_at: at(i + n) }))
    t0 = performance.now()
    await store.sync(true)
    const pull = ms(t0)
    const changed = state.notes.filter((x) => x.content.startsWith('改过')).length
    return { load, list, search, pull, listed, found, changed }
  }, 10_000)
  console.log(`notes store, 10000 notes in IndexedDB (chromium):`)
  console.log(`  load (read all rows, then an empty pull)  ${figures.load} ms  (${figures.listed} listed)`)
  console.log(`  list (pinned first, newest first)         ${figures.list} ms`)
  console.log(`  search "项目 42"                           ${figures.search} ms  (${figures.found} found)`)
  console.log(`  pull of 10000 changes                     ${figures.pull} ms  (${figures.changed} changed)`)
} finally {
  await browser.close()
  server.close()
}
