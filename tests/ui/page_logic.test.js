import { test, mock } from 'node:test'
import assert from 'node:assert/strict'
import { createSseParser, createJsonEventParser } from '../../ui/src/lib/sse.js'
import { migrateOldKeys } from '../../ui/src/lib/storage.js'
import { routeFromHash, hashForTab } from '../../ui/src/lib/routes.js'
import { safeLinkUrl } from '../../ui/src/lib/links.js'
import { classifyInstallError, createUpdatePrompt } from '../../ui/src/lib/update.js'
import { beatRun, editionName, beatKey } from '../../ui/src/lib/beat.js'
import { createDialogService } from '../../ui/src/lib/dialog.js'
import { createRefreshRegistry } from '../../ui/src/lib/refresh.js'
import { tokenExp, tokenClaims } from '../../ui/src/lib/jwt.js'
import { pullDistance, ringOpacity } from '../../ui/src/shell/pull.js'
import { MemoryStorage, flush, jwt } from './support/memory_storage.js'

const STREAM = 'data: {"seq":1,"kind":"task_delta","text":"你好"}\n\n' +
  ': comment\r\ndata: not json\r\n\r\n' +
  'event: x\ndata: {"seq":2,"text":"第二块 ✓"}\nid: 3\n\n' +
  'data: {"seq":3}\n\n' +
  'data: {"seq":4,"tail":true}'

function eventsOf(chunks) {
  const out = []
  const p = createJsonEventParser((e) => out.push(e))
  for (const c of chunks) p.push(c)
  p.end()
  return out
}

test('the stream parser gives the same events whatever the chunk boundaries', () => {
  const bytes = new TextEncoder().encode(STREAM)
  const whole = eventsOf([bytes])
  assert.deepEqual(whole.map((e) => e.seq), [1, 2, 3, 4])
  assert.equal(whole[1].text, '第二块 ✓')
  // every single split point, and byte-by-byte (which cuts UTF-8 characters)
  for (let i = 1; i < bytes.length; i++) {
    assert.deepEqual(eventsOf([bytes.slice(0, i), bytes.slice(i)]), whole, `split at ${i}`)
  }
  assert.deepEqual(eventsOf([...bytes].map((b) => Uint8Array.of(b))), whole)
  assert.deepEqual(eventsOf(STREAM.match(/[\s\S]{1,3}/g)), whole)
})

test('raw data lines reach the caller, "[DONE]" included', () => {
  const lines = []
  const p = createSseParser((d) => lines.push(d))
  p.push('data: {"text":"a"}\n\ndata: [DONE]\n\n')
  p.end()
  assert.deepEqual(lines, ['{"text":"a"}', '[DONE]'])
})

test('old-prefix keys move; an existing new key wins; the old key goes either way', () => {
  const s = new MemoryStorage({
    'teskon.chat.v1.u7': 'old-chat',
    'teskon.applock.u7': 'old-lock',
    'pellix.applock.u7': 'new-lock',
    'teskon.notes_disabled': 'on',
    'teskon.beat.anon': '{}',
    'teskon.feed.read': '[1]',
    'teskon.onboarding_done': '1',
    'teskon.digest-acts': '{}',
    'teskon.other': 'stays',
    'teskon.notes_disabled.x': 'stays too',
    unrelated: 'u',
  })
  migrateOldKeys(s)
  assert.deepEqual(s.toObject(), {
    'pellix.applock.u7': 'new-lock',
    'pellix.chat.v1.u7': 'old-chat',
    'pellix.notes_disabled': 'on',
    'pellix.beat.anon': '{}',
    'pellix.feed.read': '[1]',
    'pellix.onboarding_done': '1',
    'pellix.digest-acts': '{}',
    'teskon.other': 'stays',
    'teskon.notes_disabled.x': 'stays too',
    unrelated: 'u',
  })
})

test('hash routes', () => {
  const cases = [
    ['', false, { tab: 'tasks' }],
    ['#/chat', false, { tab: 'tasks' }],
    ['#tasks', false, { tab: 'tasks' }],
    ['#/home', false, { tab: 'tasks' }],
    ['#/notes', false, { tab: 'notes' }],
    ['#/notes', true, { tab: 'feed', segment: 'feed' }],
    ['#/feed', false, { tab: 'feed', segment: 'feed' }],
    ['#/digest', false, { tab: 'feed', segment: 'digest' }],
    ['#/accounts', false, { tab: 'settings', pane: 'accounts' }],
    ['#/mine', false, { tab: 'settings', pane: 'account' }],
    ['#/subs', false, { tab: 'settings', pane: 'subs' }],
    ['#/settings', false, { tab: 'settings' }],
    ['#/desktop-settings', false, { tab: 'settings', pane: 'desktop' }],
    ['#/model-settings', false, { tab: 'settings', pane: 'model' }],
    ['#/nope', false, { tab: 'tasks' }],
    ['#/Notes', false, { tab: 'tasks' }],
    ['#/toString', false, { tab: 'tasks' }],
  ]
  for (const [hash, off, want] of cases) assert.deepEqual(routeFromHash(hash, off), want, hash)
  assert.deepEqual(
    [hashForTab('tasks'), hashForTab('notes'), hashForTab('feed', 'digest'), hashForTab('feed', 'feed'), hashForTab('settings')],
    ['', '#/notes', '#/digest', '#/feed', '#/settings'],
  )
})

test('links open only for http, https, mailto and tel', () => {
  const base = 'http://127.0.0.1:9117/'
  for (const [url, want] of [
    ['https://example.org/a?b=1', 'https://example.org/a?b=1'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['tel:+861234', 'tel:+861234'],
    ['/relative', 'http://127.0.0.1:9117/relative'],
    ['javascript:alert(1)', null],
    [' JavaScript:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['http://[bad', null],
    [null, null],
  ]) assert.equal(safeLinkUrl(url, base), want, String(url))
})

test('install failures are classified, first match wins', () => {
  for (const [err, kind, start] of [
    ['signed for version 1.2.3 but the update endpoint announced 1.2.4', 'data', '更新包和清单上写的版本号对不上'],
    [new Error('no-update'), 'stale', '刚才那个新版已经下架了'],
    ['NO-UPDATE', 'other', '安装没完成：NO-UPDATE'],
    [new Error('Request Timeout while downloading'), 'net', '下载超时了'],
    ['DNS lookup failed', 'net', '连不上更新服务器'],
    [{ toString: () => 'TLS handshake' }, 'net', '连不上更新服务器'],
    ['', 'other', '安装没完成，原因没拿到。'],
    ['x'.repeat(200), 'other', '安装没完成：' + 'x'.repeat(160)],
  ]) {
    const c = classifyInstallError(err)
    assert.equal(c.kind, kind, String(err))
    assert.ok(c.text.startsWith(start), c.text)
  }
  assert.equal(classifyInstallError('x'.repeat(200)).text.length, '安装没完成：'.length + 160)
})

function updateHarness(versions, installErrors = []) {
  const asked = []
  const notices = []
  let answers = []
  let now = 1000
  const deps = {
    now: () => now,
    invoke: async (cmd) => {
      if (cmd === 'update_state') return versions.shift() ?? null
      const e = installErrors.shift()
      if (e) throw new Error(e)
      return null
    },
    ask: async (req) => { asked.push(req); return answers.shift() ?? false },
    notice: (req) => { notices.push(req) },
  }
  return { up: createUpdatePrompt(deps), asked, notices, answer: (...a) => { answers = a }, advance: (ms) => { now += ms } }
}

test('update prompt: a declined version is not offered again, a newer one is', async () => {
  const h = updateHarness(['1.2.3', '1.2.3', '1.2.4'])
  h.answer(false)
  await h.up.check()
  await h.up.check()
  assert.deepEqual(h.asked.map((a) => a.title), ['发现新版本 v1.2.3'])
  h.answer(false)
  await h.up.check()
  assert.deepEqual(h.asked.map((a) => a.title), ['发现新版本 v1.2.3', '发现新版本 v1.2.4'])
  assert.equal(h.asked[0].confirmText, '立即更新')
  assert.equal(h.asked[0].cancelText, '暂不更新')
})

test('update prompt: stale keeps checking, timeout pauses ten minutes, retry installs again', async () => {
  const stale = updateHarness(['2.0.0', '2.0.0'], ['no-update'])
  stale.answer(true, false)
  await stale.up.check()
  assert.equal(stale.notices[0].title, '正在更新到 v2.0.0')
  assert.equal(stale.asked[1].title, '这次没更新成')
  assert.equal(stale.up.state.retryAt, 0)
  stale.answer(false)
  await stale.up.check()
  assert.equal(stale.asked.length, 3)

  const slow = updateHarness(['2.0.0', '2.0.0', '2.0.0'], ['timeout'])
  slow.answer(true, false)
  await slow.up.check()
  await slow.up.check()
  assert.equal(slow.asked.length, 2)
  slow.advance(10 * 60 * 1000)
  await slow.up.check()
  assert.equal(slow.asked.length, 3)

  const retry = updateHarness(['3.0.0'], ['connect refused'])
  retry.answer(true, true)
  await retry.up.check()
  assert.equal(retry.notices.length, 2)
  assert.equal(retry.up.state.retryAt, 0)

  const bad = updateHarness(['4.0.0', '4.0.0'], ['signed for version 4.0.1 but the update endpoint announced 4.0.0'])
  bad.answer(true, false)
  await bad.up.check()
  await bad.up.check()
  assert.equal(bad.asked.length, 2)
})

test('edition names', () => {
  assert.deepEqual(
    ['daily', 'morning', 'noon', 'evening', 'stock_am', 'stock_pm', 'flash_x', 'weekly', undefined].map(editionName),
    ['日报', '早刊', '午刊', '晚刊', '持仓早报', '持仓午报', '特刊', '简报', '简报'],
  )
})

test('desktop beat: records without notifying first, then notifies only while away', async () => {
  const storage = new MemoryStorage()
  const notes = []
  let away = true
  let archives = { archives: [{ id: 1, generated_at: '2026-01-01T08:00:00Z', digest_date: '1月1日', edition: 'morning' }] }
  let watches = [{ id: 'w1', status: 'watching', hit_count: 2, topic: '降息' }, { id: 'w2', status: 'closed', hit_count: 9 }]
  const run = () => beatRun({
    uid: 'u1', storage, away: () => away, notify: async (t, b) => notes.push([t, b]),
    loadArchives: async () => archives, loadWatches: async () => (typeof watches === 'function' ? watches() : watches),
  })
  await run()
  assert.deepEqual(notes, [])
  assert.deepEqual(JSON.parse(storage.getItem(beatKey('u1'))), { digest: 1, watch: { w1: 2 } })

  archives = { archives: [archives.archives[0], { id: 2, generated_at: '2026-01-01T18:00:00Z', digest_date: '1月1日', edition: 'evening' }] }
  watches = [{ id: 'w1', status: 'watching', hit_count: 3, topic: '降息' }]
  await run()
  assert.deepEqual(notes, [
    ['简报出刊了', '1月1日 的晚刊已到，等在动态页里。'],
    ['你盯的事有新进展', '「降息」抓到新动静（第 3 条），动态页追踪里看。'],
  ])

  away = false
  archives = { archive: { id: 3, generated_at: '2026-01-02T08:00:00Z', edition: 'daily' } }
  watches = async () => { throw new Error('down') }
  await run()
  assert.equal(notes.length, 2)
  assert.deepEqual(JSON.parse(storage.getItem(beatKey('u1'))), { digest: 3, watch: { w1: 3 } })
})

test('dialogs: a second ask answers the first with false; notices resolve with nothing', async () => {
  const d = createDialogService()
  const first = d.ask({ title: 'a' })
  const second = d.ask({ title: 'b', danger: true })
  assert.equal(await first, false)
  assert.equal(d.state.current.title, 'b')
  assert.equal(d.state.current.confirmText, '确定')
  assert.equal(d.state.current.cancelText, '取消')
  d.answer(true)
  assert.equal(await second, true)
  const n = d.notice({ title: 'n', confirmText: '好' })
  assert.equal(d.state.current.notice, true)
  d.answer(true)
  assert.equal(await n, undefined)
  assert.equal(d.state.current, null)
})

test('visible-refresh registry: runs closer than 3 s are skipped', () => {
  let now = 10000
  const reg = createRefreshRegistry(() => now)
  let runs = 0
  const off = reg.register(() => { runs++ })
  reg.register(() => { throw new Error('one bad view') })
  reg.trigger()
  now += 2000
  reg.trigger()
  assert.equal(runs, 1)
  now += 1000
  reg.trigger()
  assert.equal(runs, 2)
  off()
  now += 5000
  reg.trigger()
  assert.equal(runs, 2)
})

test('token claims are read without verification; bad tokens give nothing', () => {
  assert.equal(tokenExp(jwt({ exp: 1700000000, role: 'admin' })), 1700000000)
  assert.equal(tokenClaims(jwt({ role: 'admin', name: '张三' })).name, '张三')
  for (const t of ['', 'abc', 'a.b.c', 'a.bnVsbA.c', null, 42]) assert.equal(tokenExp(t), 0, String(t))
})

test('timers in the update prompt: first check after 5 s, then every 45 s', async () => {
  mock.timers.enable({ apis: ['setTimeout', 'setInterval'] })
  try {
    let checks = 0
    const up = createUpdatePrompt({ invoke: async () => { checks++; return null }, ask: async () => false, notice() {} })
    up.start()
    mock.timers.tick(4999)
    assert.equal(checks, 0)
    mock.timers.tick(1)
    await flush()
    assert.equal(checks, 1)
    mock.timers.tick(45000)
    await flush()
    assert.equal(checks, 2)
  } finally {
    mock.timers.reset()
  }
})

test('pull to refresh: distance 0.55 of the travel up to 120 px; the ring fades in from 8 px', () => {
  assert.deepEqual([0, 100, 116.4, 300].map(pullDistance).map((d) => Math.round(d * 10) / 10), [0, 55, 64, 120])
  assert.deepEqual([0, 8, 36, 64, 120].map(ringOpacity), [0, 0, 0.5, 1, 1])
})
