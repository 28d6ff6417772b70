// The file browser over a computer's shares: read-only shares, paging chosen by the node, refused saves, project reuse.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, pauseClock } from './support/harness.js'

let s
const names = Array.from({ length: 120 }, (_, i) => `f${String(i).padStart(3, '0')}.txt`)
const projects = []

before(async () => {
  s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' }, handlers: { get_state: () => ({ device: '本机A' }) } })
  signInService(s.cloud)
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: { used: 0, quota: 0 } }))
  m.on('GET /homenode/my', () => ({ json: { enabled: true, devices: [{ name: '本机A', online: true, shares: [{ name: '照片', mode: 'ro' }, { name: 'work', mode: 'rw' }] }] } }))
  m.on('GET /projects', () => ({ json: { projects } }))
  m.on('POST /projects', (r) => {
    const p = { id: `np${projects.length + 1}`, name: r.body.name, source: r.body.source, device: r.body.device_name, share: r.body.share, path: r.body.path }
    projects.push(p)
    return { json: p }
  })
  m.on('POST /homenode/fs', (r) => {
    const b = r.body
    if (b.op === 'list') {
      // The node picks its own page size: 50.
      const entries = names.slice(b.offset, b.offset + 50).map((name) => ({ name, dir: false, size: 10, mtime: 0 }))
      return { json: { ok: true, result: { entries, total: names.length } } }
    }
    if (b.op === 'read') return { json: { ok: true, result: { kind: 'text', text: 'old', mtime: 5 } } }
    if (b.op === 'write') return { json: { ok: false, error: '文件在打开后被改过，没写入' } }
    return { json: { ok: false } }
  })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

const share = (name) => s.page.locator('.share-row', { hasText: name })

test('a read-only share offers no folder, task or row actions', async () => {
  const { page } = s
  await share('照片').waitFor()
  assert.match(await share('照片').innerText(), /只读/)
  await share('照片').click()
  await page.locator('[data-entry="f000.txt"]').waitFor()
  const fb = page.locator('.file-browser')
  for (const name of ['＋ 文件夹', '▶ 开始任务', '改名', '删除']) assert.equal(await fb.getByRole('button', { name, exact: true }).count(), 0, name)
  assert.equal(await page.locator('[data-entry="f000.txt"] .chev').innerText(), '›')
})

test('120 entries in the node\'s pages keep the more button until all show', async () => {
  const { page } = s
  await page.getByRole('button', { name: '加载更多（已显示 50/120）' }).click()
  await page.getByRole('button', { name: '加载更多（已显示 100/120）' }).click()
  await page.locator('[data-entry="f119.txt"]').waitFor()
  assert.equal(await page.locator('.fb-list .fb-row').count(), 120)
  assert.equal(await page.getByRole('button', { name: /加载更多/ }).count(), 0)
  await page.locator('.file-browser').getByRole('button', { name: '关闭', exact: true }).click()
})

test('a save refused as changed elsewhere shows the refusal and keeps the editor', async () => {
  const { page } = s
  await share('work').click()
  await page.locator('[data-entry="f001.txt"] .fb-open').click()
  await page.getByRole('button', { name: '编辑' }).click()
  await page.locator('.fb-editor').fill('new')
  await page.getByRole('button', { name: '保存' }).click()
  await page.getByText('文件在打开后被改过，没写入').waitFor()
  assert.equal(await page.locator('.fb-editor').inputValue(), 'new')
  const w = s.moxdal.requests.find((r) => r.body?.op === 'write').body
  assert.deepEqual(w, { op: 'write', share: 'work', path: 'f001.txt', text: 'new', encoding: 'utf-8', expect_mtime: '5' })
})

test('starting a task twice in the same folder reuses the project', async () => {
  const { page } = s
  await page.getByRole('button', { name: '放弃' }).click()
  await page.getByRole('button', { name: '返回' }).click()
  await page.getByRole('button', { name: '▶ 开始任务' }).click()
  await page.getByPlaceholder('要办什么事？说一句或发张图就开跑').waitFor()
  await share('work').click()
  await page.getByRole('button', { name: '▶ 开始任务' }).click()
  await page.getByPlaceholder('要办什么事？说一句或发张图就开跑').waitFor()
  await eventually(() => s.moxdal.count('GET /projects') >= 2, 'projects read')
  assert.equal(s.moxdal.count('POST /projects'), 1)
  assert.deepEqual(projects.map((p) => [p.name, p.source, p.device, p.share, p.path]), [['work', 'desktop', '本机A', 'work', '']])
})
