// The notes tab against the fake cloud, in chromium's real IndexedDB.
import { test } from 'node:test'
import { generateKeyPairSync, randomBytes } from 'node:crypto'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, installFakeBridge, eventually, savePath, pauseClock } from './support/harness.js'
import { fakeNotes } from './support/fake_notes.js'
import { derivePinHash, lockKey } from '../../ui/src/lib/applock.js'

// The page clock runs an hour behind the cloud, so the cloud's times are the later ones.
const NOW = Date.now() - 3600_000

async function openNotes(s, page = s.page, origin = s.launcher.url) {
  await page.clock.install({ time: NOW })
  await page.goto(origin + '/#/notes')
  await signIn(page)
  await pauseClock(page)
  await page.locator('.notes-foot').waitFor()
}

// WebAuthn refuses IP-address origins, so tests of the authenticator open the page as localhost.
async function notesStack({ before, localhost = false } = {}) {
  const s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' } })
  signInService(s.cloud)
  const f = fakeNotes(s.cloud)
  if (before) await before(s, f)
  await openNotes(s, s.page, localhost ? s.launcher.url.replace('127.0.0.1', 'localhost') : s.launcher.url)
  return { ...s, f }
}

const rows = (page) => page.locator('.note-row').allTextContents()
const idbRows = (page, uid = 'u1') => page.evaluate((name) => new Promise((resolve, reject) => {
  const r = indexedDB.open(name)
  r.onsuccess = () => {
    const q = r.result.transaction('rows').objectStore('rows').getAll()
    q.onsuccess = () => { resolve(q.result); r.result.close() }
    q.onerror = () => reject(q.error)
  }
}), `pellix-notes-${uid}`)

async function newNote(page, title) {
  await page.getByRole('button', { name: '新建笔记' }).click()
  if (title != null) await page.getByLabel('标题').fill(title)
}
const backToList = (page) => page.getByRole('button', { name: '回列表' }).click()
async function deleteOpen(page) {
  await page.getByRole('button', { name: '删除笔记' }).click()
  await page.locator('.dlg-ok').click()
}
const deletes = (cloud) => cloud.requests.filter((r) => r.method === 'DELETE' && /^\/api\/v1\/notes\/[^/]+$/.test(r.path))
const puts = (cloud) => cloud.requests.filter((r) => r.method === 'PUT')

test('a note created and deleted offline is gone after the next push, and the sync error clears (the cloud answers 404)', async () => {
  const s = await notesStack({ before: (_s, f) => { f.down = true } })
  const { page, cloud, f } = s
  try {
    await page.locator('[data-sync-error]').waitFor()
    await newNote(page, '临时')
    await backToList(page)
    await page.locator('.note-row', { hasText: '临时' }).click()
    await deleteOpen(page)
    assert.deepEqual(await rows(page), [])
    const [gone] = await idbRows(page)
    assert.equal(gone.deleted && gone.dirty, true)

    f.down = false
    await newNote(page, '第二条')
    await backToList(page)
    await eventually(async () => (await idbRows(page)).length === 1, 'the deleted record leaves the database')
    // The try while down, then the one the cloud answers 404 for.
    assert.deepEqual(deletes(cloud).map((r) => r.path), [`/api/v1/notes/${gone.id}`, `/api/v1/notes/${gone.id}`])
    assert.equal(f.notes.has(gone.id), false, 'the cloud never had it')
    await eventually(async () => (await page.locator('[data-sync-error]').count()) === 0, 'sync error clears')
    assert.equal((await idbRows(page))[0].dirty, false)
  } finally {
    await s.close()
  }
})

test('a note deleted while the cloud is down stays hidden and is deleted at the next push', async () => {
  const s = await notesStack({ before: (_s, f) => { f.put({ id: 'n1', title: '云端笔记', content: '正文' }) } })
  const { page, cloud, f } = s
  try {
    await page.locator('.note-row', { hasText: '云端笔记' }).click()
    f.down = true
    await deleteOpen(page)
    await page.locator('[data-sync-error]').waitFor()
    assert.deepEqual(await rows(page), [])
    assert.equal(f.notes.get('n1').deleted, undefined)
    // Back online: the next change pushes the deletion too.
    f.down = false
    await newNote(page)
    await backToList(page)
    await eventually(() => f.notes.get('n1').deleted === true, 'deleted in the cloud')
    assert.equal(deletes(cloud).length, 2, 'the failed try and the good one')
    assert.equal((await rows(page)).some((t) => t.includes('云端笔记')), false)
    await eventually(async () => (await page.locator('[data-sync-error]').count()) === 0, 'sync error clears')
  } finally {
    await s.close()
  }
})

test('closing a new untouched note saves it empty; two syncs within 10 s make one GET unless forced', async () => {
  const s = await notesStack()
  const { page, cloud } = s
  try {
    await eventually(() => cloud.count('GET /api/v1/notes') === 1, 'the load syncs at once')
    await newNote(page)
    await page.getByLabel('标题').waitFor()
    assert.equal(await page.getByLabel('标题').evaluate((el) => el === document.activeElement), true)
    await backToList(page)
    await eventually(() => puts(cloud).length === 1, 'PUT on close')
    assert.deepEqual({ ...puts(cloud)[0].body, client_updated_at: 'x' }, { title: '', content: '', pinned: false, private: false, client_updated_at: 'x' })
    const focus = () => page.evaluate(() => window.dispatchEvent(new Event('focus')))
    await page.clock.runFor(4000)
    await focus()
    await page.clock.runFor(100)
    assert.equal(cloud.count('GET /api/v1/notes'), 1, 'within 10 s of the last sync')
    await page.clock.runFor(7000)
    await focus()
    await eventually(() => cloud.count('GET /api/v1/notes') === 2, 'a sync after 10 s')
    assert.match(cloud.requests.filter((r) => r.path === '/api/v1/notes').at(-1).query, /^\?since=\d+$/)
  } finally {
    await s.close()
  }
})

test('two devices of one user: the later push wins and is stamped a second after the cloud', async () => {
  const s = await notesStack()
  const { page, cloud, f } = s
  try {
    await newNote(page, 'A 版')
    await backToList(page)
    await eventually(() => puts(cloud).length === 1, 'A pushes')
    const id = puts(cloud)[0].path.split('/').pop()
    const cloudTime = Date.parse(f.notes.get(id).updated_at)

    const other = await s.browser.newContext({ viewport: { width: 1080, height: 720 }, locale: 'zh-CN', timezoneId: 'Asia/Shanghai' })
    await installFakeBridge(other)
    const pageB = await other.newPage()
    await openNotes(s, pageB)
    await pageB.locator('.note-row', { hasText: 'A 版' }).click()
    await pageB.getByRole('button', { name: '写' }).click()
    await pageB.getByLabel('标题').fill('B 版')
    await pageB.clock.runFor(800)
    await eventually(() => puts(cloud).length === 2, 'B pushes')
    const sent = puts(cloud)[1].body
    assert.equal(sent.title, 'B 版')
    assert.ok(Date.parse(sent.client_updated_at) >= cloudTime + 1000, `${sent.client_updated_at} vs ${f.notes.get(id).updated_at}`)

    // A reads the change at its next sync; its own copy was clean.
    await page.clock.runFor(11_000)
    await page.evaluate(() => window.dispatchEvent(new Event('focus')))
    await eventually(async () => (await rows(page)).some((t) => t.includes('B 版')), 'A shows B 版')
    assert.equal(f.notes.get(id).title, 'B 版')
  } finally {
    await s.close()
  }
})

test('a pull never overwrites a dirty note; the local text is pushed', async () => {
  const s = await notesStack({ before: (_s, f) => { f.put({ id: 'n1', title: '原题', content: '原文' }) } })
  const { page, cloud, f } = s
  try {
    await page.locator('.note-row', { hasText: '原题' }).click()
    await page.getByRole('button', { name: '写' }).click()
    f.down = true
    await page.getByLabel('标题').fill('本地改')
    await page.clock.runFor(800)
    await page.locator('.note-status', { hasText: '改动在本机，恢复网络后自动同步' }).waitFor()
    f.put({ ...f.notes.get('n1'), title: '云端改' })
    f.down = false
    await page.clock.runFor(11_000)
    await page.evaluate(() => window.dispatchEvent(new Event('focus')))
    await eventually(() => f.notes.get('n1').title === '本地改', 'the local text reaches the cloud')
    assert.equal(await page.getByLabel('标题').inputValue(), '本地改')
    await page.locator('.note-status', { hasText: '已保存' }).waitFor()
    assert.equal(puts(cloud).at(-1).body.title, '本地改')
  } finally {
    await s.close()
  }
})

test('an older "teskon-notes-{uid}" database is merged once and deleted', async () => {
  const s = await notesStack({
    before: async (st) => {
      await st.page.goto(st.launcher.url + '/')
      await st.page.evaluate(() => new Promise((resolve) => {
        const r = indexedDB.open('teskon-notes-u1', 1)
        r.onupgradeneeded = () => { r.result.createObjectStore('rows', { keyPath: 'id' }); r.result.createObjectStore('meta') }
        r.onsuccess = () => {
          const tx = r.result.transaction(['rows', 'meta'], 'readwrite')
          tx.objectStore('rows').put({ id: 'old-1', title: '旧笔记', content: '从前的', pinned: false, private: false, deleted: false, created_at: '2026-01-01T00:00:00Z', updated_at: '2026-01-01T00:00:00Z', client_updated_at: '2026-01-01T00:00:00Z', dirty: true })
          tx.oncomplete = () => { r.result.close(); resolve() }
        }
      }))
    },
  })
  const { page, f } = s
  try {
    await page.locator('.note-row', { hasText: '旧笔记' }).waitFor()
    await eventually(() => f.notes.get('old-1')?.title === '旧笔记', 'the merged dirty note is pushed')
    const names = (await page.evaluate(() => indexedDB.databases())).map((d) => d.name)
    assert.deepEqual(names.sort(), ['pellix-notes-u1'])
  } finally {
    await s.close()
  }
})

test('trash: private entries show no snippet; restore and purge', async () => {
  const s = await notesStack({
    before: (_s, f) => {
      f.trash.set('t1', { id: 't1', title: '私房', content: '秘密内容', private: true, trash_at: new Date(NOW).toISOString() })
      f.trash.set('t2', { id: 't2', title: '', content: '# 购物单\n牛奶', private: false, updated_at: new Date(NOW).toISOString() })
      f.put({ id: 't1', title: '私房', content: '秘密内容', private: true, deleted: true })
    },
  })
  const { page, cloud, f } = s
  try {
    await page.locator('[data-notes-trash]').click()
    await page.locator('[data-trash="t2"]').waitFor()
    assert.doesNotMatch(await page.locator('[data-trash="t1"]').textContent(), /秘密/)
    assert.match(await page.locator('[data-trash="t2"]').textContent(), /购物单.*删除于.*# 购物单 牛奶/)
    await page.screenshot({ path: savePath('notes-trash.png') })

    await page.locator('[data-trash="t1"]').getByRole('button', { name: '恢复' }).click()
    await eventually(async () => (await page.locator('[data-trash="t1"]').count()) === 0, 'restored entry leaves the trash')
    await page.locator('[data-trash="t2"]').getByRole('button', { name: '永久删除' }).click()
    assert.equal(await page.locator('.dlg-msg').textContent(), '「购物单」删了就真找不回来了，回收站里也不会再有。')
    await page.locator('.dlg-ok').click()
    await eventually(() => cloud.count('DELETE /api/v1/notes/t2/purge') === 1, 'purge')
    await page.locator('[data-notes-trash]').click()
    await page.locator('.note-row', { hasText: '私房' }).waitFor()
    assert.doesNotMatch(await page.locator('.note-row', { hasText: '私房' }).textContent(), /秘密/)
    assert.equal(f.trash.size, 0)
  } finally {
    await s.close()
  }
})

test('restoring a version pushes the open edit first', async () => {
  const s = await notesStack({
    before: (_s, f) => {
      f.put({ id: 'n1', title: '第一版', content: '一' })
      f.versions.set('n1', [{ id: 'v1', title: '更早', content: '**旧**内容', created_at: new Date(NOW - 86400_000).toISOString(), size: 5 }])
    },
  })
  const { page, cloud, f } = s
  try {
    await page.locator('.note-row', { hasText: '第一版' }).click()
    await page.screenshot({ path: savePath('notes.png') })
    await page.getByRole('button', { name: '写' }).click()
    await page.getByLabel('标题').fill('正在改')
    await page.getByRole('button', { name: '历史版本' }).click()
    await page.locator('.version-row', { hasText: '5 字' }).click()
    assert.equal(await page.locator('.note-history .md strong').textContent(), '旧')
    await page.getByRole('button', { name: '恢复此版本' }).click()
    await page.locator('.dlg-ok').click()
    await eventually(() => cloud.count('POST /api/v1/notes/n1/versions/v1/restore') === 1, 'restore')
    const order = cloud.requests.filter((r) => r.path.startsWith('/api/v1/notes/n1')).map((r) => `${r.method} ${r.path}`)
    assert.ok(order.indexOf('PUT /api/v1/notes/n1') < order.indexOf('POST /api/v1/notes/n1/versions/v1/restore'), order.join(', '))
    await eventually(async () => (await page.getByLabel('标题').inputValue()) === '更早', 'the restored text shows')
    assert.equal(f.notes.get('n1').title, '更早')
  } finally {
    await s.close()
  }
})

test('private notes: no snippet; the PIN opens them 450 ms after the last digit, and they lock again with the app', async () => {
  const salt = Buffer.from('0123456789abcdef').toString('base64')
  const record = { v: 1, salt, iter: 1000, hash: await derivePinHash('2468', salt, 1000), bio: false, delay: '0' }
  const s = await notesStack({
    localhost: true,
    before: async (st, f) => {
      f.put({ id: 'p1', title: '私密', content: '银行卡密码提示', private: true })
      await st.context.addInitScript(([k, v]) => { if (!localStorage.getItem(k)) localStorage.setItem(k, v) }, [lockKey('u1'), JSON.stringify(record)])
    },
  }).catch((e) => { throw e })
  const { page } = s
  try {
    const appPin = page.locator('.lock-screen').getByLabel('应用锁密码')
    await appPin.fill('2468')
    await page.clock.runFor(1000)
    await page.locator('.lock-screen').waitFor({ state: 'detached' })
    const row = page.locator('.note-row', { hasText: '私密' })
    assert.doesNotMatch(await row.textContent(), /银行卡/)
    await row.click()
    await page.getByText('私密笔记已上锁，验证后查看').waitFor()
    const pin = page.locator('.note-lock').getByLabel('应用锁密码')
    await pin.pressSequentially('2469')
    await page.clock.runFor(449)
    assert.equal(await page.locator('.note-lock .lock-error').textContent(), '')
    await page.clock.runFor(1)
    await page.locator('.note-lock .lock-error', { hasText: '密码不对' }).waitFor()
    assert.equal(await pin.inputValue(), '')
    await pin.pressSequentially('2468')
    await page.clock.runFor(450)
    await page.locator('.note-editor .md', { hasText: '银行卡密码提示' }).waitFor()
    assert.equal(await page.getByRole('button', { name: '删除笔记' }).count(), 1)

    // A sleep of the machine locks the app; the note locks with it.
    await page.clock.fastForward('02:00:00')
    await page.clock.runFor(5000)
    await page.locator('.lock-screen').waitFor()
    await appPin.fill('2468')
    await page.clock.runFor(1000)
    await page.locator('.lock-screen').waitFor({ state: 'detached' })
    await page.getByText('私密笔记已上锁，验证后查看').waitFor()
    assert.equal(await page.getByRole('button', { name: '删除笔记' }).count(), 0)
  } finally {
    await s.close()
  }
})

test('a private note opens with the platform authenticator (virtual authenticator)', async () => {
  const salt = Buffer.from('0123456789abcdef').toString('base64')
  const credId = randomBytes(16).toString('base64')
  const record = { v: 1, salt, iter: 1000, hash: await derivePinHash('2468', salt, 1000), bio: true, credId, delay: '0' }
  let cdp, authenticatorId
  const s = await notesStack({
    localhost: true,
    before: async (st, f) => {
      f.put({ id: 'p1', title: '私密', content: '银行卡密码提示', private: true })
      cdp = await st.context.newCDPSession(st.page)
      await cdp.send('WebAuthn.enable')
      ;({ authenticatorId } = await cdp.send('WebAuthn.addVirtualAuthenticator', {
        options: { protocol: 'ctap2', transport: 'internal', hasResidentKey: true, hasUserVerification: true, isUserVerified: true, automaticPresenceSimulation: true },
      }))
      const privateKey = generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey.export({ type: 'pkcs8', format: 'der' }).toString('base64')
      await cdp.send('WebAuthn.addCredential', { authenticatorId, credential: { credentialId: credId, isResidentCredential: false, rpId: 'localhost', privateKey, signCount: 0 } })
      await st.context.addInitScript(([k, v]) => { if (!localStorage.getItem(k)) localStorage.setItem(k, v) }, [lockKey('u1'), JSON.stringify(record)])
    },
  })
  const { page } = s
  try {
    await page.clock.runFor(350)
    await page.locator('.lock-screen').waitFor({ state: 'detached' })
    await page.locator('.note-row', { hasText: '私密' }).click()
    await page.getByText('私密笔记已上锁，验证后查看').waitFor()
    assert.equal(await page.locator('.note-editor .md').count(), 0)
    await page.clock.runFor(350)
    await page.locator('.note-editor .md', { hasText: '银行卡密码提示' }).waitFor()
    const { credentials } = await cdp.send('WebAuthn.getCredentials', { authenticatorId })
    assert.equal(credentials[0].signCount, 2, 'the app and then the note each asked the authenticator')
  } finally {
    await s.close()
  }
})

// The first read of the stored rows waits for window.__releaseRows().
const holdFirstRowsRead = () => {
  const onsuccess = Object.getOwnPropertyDescriptor(IDBRequest.prototype, 'onsuccess')
  const getAll = IDBObjectStore.prototype.getAll
  let held = false
  IDBObjectStore.prototype.getAll = function (...args) {
    const r = getAll.apply(this, args)
    if (this.name === 'rows' && !held) {
      held = true
      const gate = new Promise((resolve) => { window.__releaseRows = resolve })
      Object.defineProperty(r, 'onsuccess', { configurable: true, get: () => onsuccess.get.call(r), set: (f) => onsuccess.set.call(r, (e) => gate.then(() => f.call(r, e))) })
    }
    return r
  }
}

test('a note made while the stored rows are still being read stays open, listed and pushed', async () => {
  const s = await notesStack({ before: (st) => st.page.addInitScript(holdFirstRowsRead) })
  const { page, cloud } = s
  try {
    await page.waitForFunction(() => typeof window.__releaseRows === 'function')
    await newNote(page, '抢先一条')
    await page.evaluate(() => window.__releaseRows())
    await page.clock.runFor(1000)
    await eventually(() => puts(cloud).some((r) => r.body.title === '抢先一条'), 'the early note is pushed')
    assert.equal(await page.getByLabel('标题').inputValue(), '抢先一条')
    assert.equal((await rows(page)).filter((t) => t.includes('抢先一条')).length, 1)
  } finally {
    await s.close()
  }
})
