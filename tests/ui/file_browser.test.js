// The file browser over the cloud disk against a scripted file service.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, savePath, pauseClock } from './support/harness.js'

let s
// One text file whose writes are refused when it changed since it was read, as the node does.
const file = { name: '周报.md', text: '# 周报\n\n初稿', mtime: 1766800000000 }
const writes = []
const ops = []
let answerMtime = true

before(async () => {
  s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' }, handlers: { get_state: () => ({ device: '本机A' }) } })
  signInService(s.cloud)
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: { used: 5 * 1048576, quota: 0 } }))
  m.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  m.on('GET /projects', () => ({ json: { projects: [] } }))
  m.on('POST /clouddisk/fs', (r) => {
    const b = r.body
    ops.push(b.op)
    if (b.op === 'list') {
      return { json: { ok: true, total: 3, entries: [
        { name: '资料', dir: true, size: 0, mtime: 0 },
        { name: file.name, dir: false, size: 2048, mtime: file.mtime },
        { name: 'setup.exe', dir: false, size: 3 * 1048576, mtime: file.mtime },
      ] } }
    }
    if (b.op === 'read') return { json: { ok: true, kind: 'text', text: file.text, encoding: 'utf-8', size: 20, mtime: file.mtime } }
    if (b.op === 'write') {
      writes.push(b)
      if (b.expect_mtime !== String(file.mtime)) return { json: { ok: false, error: '文件在别处改过了' } }
      file.text = b.text
      file.mtime += 1000
      return { json: answerMtime ? { ok: true, mtime: file.mtime } : { ok: true } }
    }
    return { json: { ok: false, error: '不支持' } }
  })
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

test('the cloud disk lists its entries with kinds and sizes', async () => {
  const { page } = s
  await page.locator('[data-part="disk"]', { hasText: '已用 5.0 MB' }).click()
  await page.locator('[data-entry="setup.exe"]').waitFor()
  assert.equal(await page.locator('[data-entry="资料"] .fs-icon').getAttribute('data-kind'), 'folder')
  assert.equal(await page.locator('[data-entry="周报.md"] .fs-icon').getAttribute('data-kind'), 'markdown')
  assert.equal(await page.locator('[data-entry="setup.exe"] .fs-icon').getAttribute('data-kind'), 'app')
  assert.match(await page.locator('[data-entry="周报.md"] small').innerText(), /^2 KB · /)
  assert.match(await page.locator('[data-entry="setup.exe"] small').innerText(), /^3\.0 MB · /)
  await page.screenshot({ path: savePath('file-browser.png') })
})

test('save, edit and save again: the second save passes the change check and the preview holds the saved text', async () => {
  const { page } = s
  await page.locator('[data-entry="周报.md"] .fb-open').click()
  await page.getByRole('button', { name: '编辑' }).click()
  await page.locator('.fb-editor').fill('# 周报\n\n第二稿')
  await page.getByRole('button', { name: '保存' }).click()
  await page.getByText('已保存「周报.md」').waitFor()
  assert.match(await page.locator('.fb-preview .md').innerText(), /第二稿/)
  await page.getByRole('button', { name: '编辑' }).click()
  assert.equal(await page.locator('.fb-editor').inputValue(), '# 周报\n\n第二稿')
  await page.locator('.fb-editor').fill('# 周报\n\n第三稿')
  await page.getByRole('button', { name: '保存' }).click()
  await eventually(() => writes.length === 2, 'second write')
  await page.getByText('已保存「周报.md」').waitFor()
  assert.equal(writes[1].expect_mtime, String(1766800001000))
  assert.equal(file.text, '# 周报\n\n第三稿')
})

test('a save answered without a time reads the file again, so the next save still passes the change check', async () => {
  const { page } = s
  answerMtime = false
  const edit = async (text) => {
    await page.getByRole('button', { name: '编辑' }).click()
    await page.locator('.fb-editor').fill(text)
    const n = writes.length
    await page.getByRole('button', { name: '保存' }).click()
    await eventually(() => writes.length === n + 1, 'write sent')
    await page.getByText('已保存「周报.md」').waitFor()
  }
  await edit('# 周报\n\n第四稿')
  await eventually(() => ops.at(-1) === 'read' && ops.at(-2) === 'write', 'read again after the write')
  await page.locator('.fb-preview .md', { hasText: '第四稿' }).waitFor()
  await edit('# 周报\n\n第五稿')
  assert.equal(writes.at(-1).expect_mtime, String(file.mtime - 1000))
  assert.equal(file.text, '# 周报\n\n第五稿')
  answerMtime = true
})

test('starting a task in a folder creates its project once and opens an empty session there', async () => {
  const { page, moxdal } = s
  const created = []
  moxdal.on('POST /projects', (r) => { created.push(r.body); return { json: { id: 'np1', name: r.body.name, source: r.body.source, path: r.body.path } } })
  await page.getByRole('button', { name: '返回' }).click()
  await page.locator('[data-entry="资料"] .fb-open').click()
  await page.locator('.crumbs', { hasText: '资料' }).waitFor()
  await page.getByRole('button', { name: '▶ 开始任务' }).click()
  await page.getByPlaceholder('要办什么事？说一句或发张图就开跑').waitFor()
  assert.deepEqual(created, [{ name: '资料', source: 'cloud', device_name: '', share: '', path: '资料' }])
  assert.equal(await page.locator('.file-browser').count(), 0)
})
