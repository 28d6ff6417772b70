// The file browser's folder forms, breadcrumbs and the cloud disk's trash against a
// cloud disk that keeps its tree and trash in memory.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, pauseClock, runnableMarkup } from './support/harness.js'

let s
const MTIME = new Date('2026-12-27T09:30:00+08:00').getTime()
const file = (name, size = 10) => ({ name, dir: false, size, mtime: MTIME })
const folder = (name) => ({ name, dir: true, size: 0, mtime: 0 })
// Folder path → entries; the trash as the service lists it.
const tree = {
  '': [folder('a'), file('说明.md'), file('点.png'), file('动图.gif'), file('setup.exe', 3145728), { name: '无名块', dir: false, size: 10, mtime: 0 }],
  a: [folder('b'), file('旧名.txt')],
  'a/b': [folder('c')],
  'a/b/c': [file('深处.txt')],
}
let trash = [
  { id: 't1', name: '草稿.docx', dir: false, size: 2048, orig: 'a', at: MTIME },
  { id: 't2', name: '无主', dir: true, size: 0, orig: '', at: 0 },
]
let trashFailures = 0
const gate = {}
gate.promise = new Promise((r) => { gate.open = r })
const ops = []
// A 1 × 1 PNG.
const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='
// Answers of "read" other than the Markdown text, by path.
const reads = {
  '点.png': { ok: true, kind: 'image', b64: PIXEL, size: 70 },
  '动图.gif': { ok: true, kind: 'image', mime: 'image/gif', b64: PIXEL, size: 70 },
  'setup.exe': { ok: true, kind: 'binary', mime: 'application/x-msdownload', size: 3145728, mtime: MTIME },
  无名块: { ok: true, kind: 'binary', size: 10 },
}
const hostile = '# 说明\n\n<script>window.__ran = "script"</script><img src="x" onerror="window.__ran = \'onerror\'">\n\n[点我](javascript:window.__ran=\'link\')'

const parentOf = (p) => p.split('/').slice(0, -1).join('/')
const baseOf = (p) => p.split('/').pop()

function serve(b) {
  ops.push(b)
  switch (b.op) {
    case 'list': {
      const entries = tree[b.path]
      return entries ? { ok: true, total: entries.length, entries } : { ok: false, error: '没有这个目录' }
    }
    case 'read': return reads[b.path] ?? { ok: true, kind: 'text', text: hostile, encoding: 'utf-8', size: hostile.length, mtime: MTIME }
    case 'mkdir':
      if (tree[b.path]) return { ok: false, error: '已经有同名的了' }
      tree[parentOf(b.path)].push(folder(baseOf(b.path)))
      tree[b.path] = []
      return { ok: true }
    case 'rename': {
      const e = tree[parentOf(b.path)].find((x) => x.name === baseOf(b.path))
      e.name = b.to
      return { ok: true }
    }
    case 'delete': {
      const list = tree[parentOf(b.path)]
      const e = list.find((x) => x.name === baseOf(b.path))
      list.splice(list.indexOf(e), 1)
      trash.unshift({ id: `t${ops.length}`, name: e.name, dir: e.dir, size: e.size, orig: parentOf(b.path), at: MTIME })
      return { ok: true }
    }
    case 'trash_list':
      if (trashFailures > 0) { trashFailures--; return { ok: false, error: '回收站坏了' } }
      return { ok: true, entries: trash }
    case 'trash_restore': {
      const t = trash.find((x) => x.id === b.id)
      trash = trash.filter((x) => x !== t)
      tree[t.orig].push(t.dir ? folder(t.name) : file(t.name, t.size))
      // The service leaves out where an entry without an origin went.
      return t.orig ? { ok: true, restored: t.orig } : { ok: true }
    }
    case 'trash_delete':
      trash = trash.filter((x) => x.id !== b.id)
      return { ok: true }
    default: return { ok: false, error: '不支持' }
  }
}

before(async () => {
  s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' }, handlers: { get_state: () => ({ device: '本机A' }) } })
  signInService(s.cloud)
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: { used: 0, quota: 0 } }))
  m.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  m.on('GET /projects', () => ({ json: { projects: [] } }))
  // A new folder named 慢 is answered only once the test opens the gate.
  m.on('POST /clouddisk/fs', (r) => (r.body.op === 'mkdir' && baseOf(r.body.path) === '慢' ? { hold: gate.promise, json: serve(r.body) } : { json: serve(r.body) }))
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('[data-part="disk"]').click()
  await s.page.locator('[data-entry="a"]').waitFor()
})
after(() => s?.close())

const fb = () => s.page.locator('.file-browser')
const entry = (name) => s.page.locator(`[data-entry="${name}"]`)
const lastOp = (name) => ops.filter((o) => o.op === name).at(-1)
const crumbText = async () => (await fb().locator('.crumbs').innerText()).replace(/\s+/g, ' ').trim()

test('a Markdown file with markup shows the rendered text and runs none of it', async () => {
  const { page } = s
  await entry('说明.md').locator('.fb-open').click()
  await fb().locator('.md h1', { hasText: '说明' }).waitFor()
assert.deepEqual(await runnableMarkup(page, '.file-browser .md'), { ran: null, inserted: 0, handlers: 0, jsLinks: 0 })
  await fb().getByRole('button', { name: '返回' }).click()
})

test('an image opens in a lightbox that a click closes; other kinds show what is known and no preview', async () => {
  const { page } = s
  const box = page.locator('.overlay.preview')
  for (const [name, mime] of [['点.png', 'image/png'], ['动图.gif', 'image/gif']]) {
    await entry(name).locator('.fb-open').click()
    await box.locator('.caption', { hasText: `${name} · 点按关闭` }).waitFor()
    assert.equal(await box.locator('img').getAttribute('src'), `data:${mime};base64,${PIXEL}`, name)
    await eventually(() => box.locator('img').evaluate((img) => img.complete && img.naturalWidth === 1), `${name} decoded`)
    assert.equal(await fb().locator('.fb-preview').count(), 0, `${name}: no preview page`)
    await box.locator('img').click()
    await box.waitFor({ state: 'detached' })
  }
  const cases = [
    ['setup.exe', ['setup.exe', '类型：文件（application/x-msdownload）', '大小：3.0 MB · 修改：09:30']],
    ['无名块', ['无名块', '类型：未知格式', '大小：10 B']],
  ]
  for (const [name, lines] of cases) {
    await entry(name).locator('.fb-open').click()
    const prev = fb().locator('.fb-preview')
    await prev.getByText('这类文件先回电脑上看，网页端不预览。').waitFor()
    const shown = (await prev.innerText()).split('\n').map((l) => l.trim()).filter(Boolean)
    assert.deepEqual(shown, [...lines, '这类文件先回电脑上看，网页端不预览。'], name)
    assert.equal(await prev.getByRole('button', { name: '编辑' }).count(), 0, `${name}: nothing to edit`)
    await fb().getByRole('button', { name: '返回' }).click()
    await entry(name).waitFor()
  }
})

test('new folder, rename and delete: each form sends the folder path and the list is read again', async () => {
  const { page } = s
  await entry('a').locator('.fb-open').click()
  await entry('旧名.txt').waitFor()

  await fb().getByRole('button', { name: '＋ 文件夹' }).click()
  const sheet = page.getByRole('dialog', { name: '新建文件夹' })
  assert.equal(await sheet.getByRole('button', { name: '创建' }).isDisabled(), true)
  await sheet.getByPlaceholder('文件夹名字').fill('   ')
  assert.equal(await sheet.getByRole('button', { name: '创建' }).isDisabled(), true)
  // A click beside the form closes it without a call.
  await page.locator('.file-browser .overlay.sheet').click({ position: { x: 5, y: 5 } })
  assert.equal(await sheet.count(), 0)
  await fb().getByRole('button', { name: '＋ 文件夹' }).click()
  await sheet.getByPlaceholder('文件夹名字').fill(' 新资料 ')
  await sheet.getByPlaceholder('文件夹名字').press('Enter')
  await entry('新资料').waitFor()
  assert.deepEqual(lastOp('mkdir'), { op: 'mkdir', path: 'a/新资料' })
  await fb().getByRole('button', { name: '＋ 文件夹' }).click()
  await sheet.getByPlaceholder('文件夹名字').fill('新资料')
  await sheet.getByRole('button', { name: '创建' }).click()
  await fb().getByText('已经有同名的了').waitFor()

  // While one operation runs every action waits.
  await fb().getByRole('button', { name: '＋ 文件夹' }).click()
  await sheet.getByPlaceholder('文件夹名字').fill('慢')
  await sheet.getByPlaceholder('文件夹名字').press('Enter')
  await eventually(() => lastOp('mkdir')?.path === 'a/慢', 'held mkdir')
  assert.equal(await fb().getByText('已经有同名的了').count(), 0, 'the message line clears when an operation starts')
  for (const b of [fb().getByRole('button', { name: '＋ 文件夹' }), fb().getByRole('button', { name: '回收站' }),
    fb().getByRole('button', { name: '▶ 开始任务' }), entry('旧名.txt').getByRole('button', { name: '改名' }),
    entry('旧名.txt').getByRole('button', { name: '删除' })]) assert.equal(await b.isDisabled(), true)
  gate.open()
  await entry('慢').waitFor()
  assert.equal(await entry('旧名.txt').getByRole('button', { name: '改名' }).isDisabled(), false)

  await entry('旧名.txt').getByRole('button', { name: '改名' }).click()
  const rename = page.getByRole('dialog', { name: '重命名' })
  await rename.getByText('「旧名.txt」改成：').waitFor()
  await rename.getByPlaceholder('新名字').fill('新名.txt')
  await rename.getByRole('button', { name: '改名' }).click()
  await entry('新名.txt').waitFor()
  assert.deepEqual(lastOp('rename'), { op: 'rename', path: 'a/旧名.txt', to: '新名.txt' })

  await entry('新名.txt').getByRole('button', { name: '删除' }).click()
  await page.getByText('删除「新名.txt」？').waitFor()
  await page.getByText('会移进云盘的回收站，保留 30 天，期间可恢复。').waitFor()
  await page.locator('.dlg-ok').click()
  await eventually(async () => (await entry('新名.txt').count()) === 0, 'row gone')
  assert.deepEqual(lastOp('delete'), { op: 'delete', path: 'a/新名.txt' })
  assert.equal(ops.at(-1).op, 'list')
})

test('breadcrumbs: past two levels only the last two show after …, and a crumb lists its folder', async () => {
  await entry('b').locator('.fb-open').click()
  await entry('c').waitFor()
  assert.equal(await crumbText(), '我的云盘 / a / b')
  await entry('c').locator('.fb-open').click()
  await entry('深处.txt').waitFor()
  assert.equal(await crumbText(), '我的云盘 / … / b / c')
  // The current folder is no link.
  assert.equal(await fb().locator('.crumbs button', { hasText: 'c' }).count(), 0)
  await fb().locator('.crumbs').getByRole('button', { name: 'b' }).click()
  await entry('c').waitFor()
  assert.equal(lastOp('list').path, 'a/b')
  await fb().getByRole('button', { name: '回上一层' }).click()
  await entry('b').waitFor()
  assert.equal(await crumbText(), '我的云盘 / a')
  await fb().locator('.crumbs').getByRole('button', { name: '我的云盘' }).click()
  await entry('说明.md').waitFor()
  assert.equal(lastOp('list').path, '')
})

test('trash: origins and times, a retry after a failed list, restore says where, purge asks first', async () => {
  const { page } = s
  trashFailures = 1
  await fb().getByRole('button', { name: '回收站' }).click()
  await fb().getByText('回收站没拉下来').waitFor()
  for (const name of ['＋ 文件夹', '▶ 开始任务']) assert.equal(await fb().getByRole('button', { name }).count(), 0, name)
  await fb().getByRole('button', { name: '重试' }).click()
  const row = (name) => fb().locator('.fb-trash .fb-row', { hasText: name })
  await row('新名.txt').waitFor()
  const deletedId = trash.find((t) => t.name === '新名.txt').id
  assert.equal((await row('新名.txt').locator('small').innerText()).trim(), '原在 a · 10 B · 删除于 09:30')
  assert.equal((await row('草稿.docx').locator('small').innerText()).trim(), '原在 a · 2 KB · 删除于 09:30')
  assert.equal((await row('无主').locator('small').innerText()).trim(), '原位置不详（恢复到根目录） · 文件夹 · 删除于 不详')

  await row('草稿.docx').getByRole('button', { name: '恢复' }).click()
  await fb().getByText('已恢复「草稿.docx」到 a').waitFor()
  await eventually(async () => (await row('草稿.docx').count()) === 0, 'restored row gone')
  assert.ok(tree.a.some((e) => e.name === '草稿.docx'))
  await row('无主').getByRole('button', { name: '恢复' }).click()
  await fb().getByText('已恢复「无主」到 原位置').waitFor()

  await row('新名.txt').getByRole('button', { name: '彻底删除' }).click()
  await page.getByText('彻底删除「新名.txt」？').waitFor()
  await page.getByText('删了就真找不回来了，回收站里也不会再有。').waitFor()
  // Saying no keeps it.
  await page.locator('.dlg-cancel').click()
  assert.equal(lastOp('trash_delete'), undefined)
  await row('新名.txt').getByRole('button', { name: '彻底删除' }).click()
  await page.locator('.dlg-ok', { hasText: '彻底删除' }).click()
  await fb().getByText('回收站是空的。删掉的文件在这里放 30 天，之后自动清除。').waitFor()
  assert.deepEqual(lastOp('trash_delete'), { op: 'trash_delete', id: deletedId })

  await fb().getByRole('button', { name: '回文件列表' }).click()
  await entry('a').waitFor()
  assert.equal(lastOp('list').path, '')
})

test('the history\'s back step closes the browser, and so does 关闭 at the root', async () => {
  const { page } = s
  await page.evaluate(() => history.back())
  await eventually(async () => (await fb().count()) === 0, 'closed by back')
  await page.locator('[data-part="disk"]').click()
  await entry('a').waitFor()
  await fb().getByRole('button', { name: '关闭', exact: true }).click()
  await eventually(async () => (await fb().count()) === 0, 'closed by 关闭')
  // Its own entry is gone with it.
  assert.equal(await page.evaluate(() => history.state?.pellixFsBrowser ?? null), null)
})
