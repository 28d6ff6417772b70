// The tasks panel: the project tree, pushes, templates and deletions.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, envelope, eventually, pauseClock } from './support/harness.js'

let s
const NOW_S = Math.floor(new Date('2026-12-27T10:00:00+08:00').getTime() / 1000)
const many = Array.from({ length: 25 }, (_, i) => ({ id: `q${i}`, name: `项目${i}`, source: 'cloud', path: `项目${i}`, session_count: 0 }))
const desk = { id: 'd1', name: '本地仓库', source: 'desktop', device: '本机A', share: 'work', path: 'repo', session_count: 2 }
let keyStoredAtCreate = null

before(async () => {
  s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai' }, handlers: { get_state: () => ({ device: '本机A' }) } })
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/providers/deepseek/api-key', () => envelope({ api_key: 'sk-test' }))
  const m = s.moxdal
  m.on('GET /clouddisk/usage', () => ({ json: { used: 0, quota: 0 } }))
  m.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  m.on('GET /projects', () => ({ json: { projects: [desk, ...many] } }))
  m.on('GET /projects/d1/sessions', () => ({ json: { sessions: [
    { id: 'a1', title: '已验收的', state: 'done', updated_at: NOW_S - 100, wo_status: 'accepted', wo_accepted_at: 1766800000000 },
    { id: 'a2', title: '跑着的', state: 'executing', updated_at: NOW_S - 10 },
  ] } }))
  for (const p of many) m.on(`GET /projects/${p.id}/sessions`, () => ({ json: { sessions: [] } }))
  m.on('DELETE /projects/d1', () => ({ status: 409, json: { error: 'busy' } }))
  m.on('POST /sessions', () => {
    keyStoredAtCreate = s.bridge.secrets.get('pellix.llm.key.deepseek') ?? null
    return { json: { session_id: 'n1' } }
  })
  m.on('GET /sessions/n1', () => ({ json: { events: [] } }))
  m.on('GET /sessions/n1/events', () => ({ stream: (_w, gone) => gone }))
  await s.page.clock.install({ time: new Date('2026-12-27T10:00:00+08:00') })
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
  await pauseClock(s.page)
})
after(() => s?.close())

const projectRows = () => s.page.locator('[data-part="projects"] .proj')

test('twenty-six projects show 10, then 20, then all', async () => {
  const { page } = s
  await eventually(async () => (await projectRows().count()) === 10, 'first ten')
  await page.getByRole('button', { name: '更多项目（还有 16 个）' }).click()
  assert.equal(await projectRows().count(), 20)
  await page.getByRole('button', { name: '更多项目（还有 6 个）' }).click()
  assert.equal(await projectRows().count(), 26)
  assert.equal(await page.getByRole('button', { name: /更多项目/ }).count(), 0)
})

test('an accepted session without a local record gets one with the server\'s time, and a check mark', async () => {
  const { page } = s
  await page.locator('[data-session="a1"] .acc-mark').waitFor()
  const rec = await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-a1')))
  assert.equal(rec.acceptedAt, 1766800000000)
  assert.equal(await page.locator('[data-session="a2"] .dot').getAttribute('data-unread'), 'true')
})

test('two task pushes 100 ms apart cause one refresh, 500 ms after the first', async () => {
  const { page, moxdal } = s
  const before = moxdal.count('GET /projects')
  await page.evaluate(() => window.__fakeShellDeliver('pellix-task-push', null))
  await page.clock.runFor(100)
  await page.evaluate(() => window.__fakeShellDeliver('pellix-task-push', null))
  await page.clock.runFor(399)
  await new Promise((r) => setTimeout(r, 100))
  assert.equal(moxdal.count('GET /projects'), before)
  await page.clock.runFor(1)
  await eventually(() => moxdal.count('GET /projects') === before + 1, 'one refresh')
  await page.clock.runFor(1000)
  await new Promise((r) => setTimeout(r, 100))
  assert.equal(moxdal.count('GET /projects'), before + 1)
})

test('deleting a project with running sessions shows the server\'s refusal', async () => {
  const { page } = s
  await page.locator('[data-project="d1"]').getByRole('button', { name: '删除项目' }).click()
  await page.getByText('项目下的 2 条对话记录会一起删掉，删了不可恢复。').waitFor()
  await page.getByRole('button', { name: '删除项目', exact: true }).last().click()
  await page.getByText('项目下还有对话在跑，先停掉再删项目').waitFor()
  await page.getByRole('button', { name: '确定' }).click()
})

test('templates: a deleted project alerts and creates nothing; a local service\'s key is stored before the post', async () => {
  const { page, moxdal } = s
  await page.evaluate(() => {
    localStorage.setItem('pellix.modelServices.v1', JSON.stringify([{ id: 'svc1', providerId: 'deepseek', model: 'deepseek-chat', apiBase: 'https://api.deepseek.com' }]))
    localStorage.setItem('pellix.task.brain.v1', 'svc1')
    localStorage.setItem('pellix-task-tpl-u1', JSON.stringify([
      { id: 't-gone', name: '旧模板', projectId: 'zz', projectName: '删掉的', goal: 'x', criteria: '', createdAt: 1 },
      { id: 't-ok', name: '周报模板', projectId: 'd1', projectName: '本地仓库', goal: '整理周报', criteria: '三页以内', createdAt: 2, lastRunAt: 5 },
    ]))
    window.dispatchEvent(new Event('pellix-tpl'))
  })
  await page.locator('[data-part="templates"] summary').click()
  const row = (name) => page.locator('.tpl-row', { hasText: name })
  await row('旧模板').getByRole('button', { name: '再跑一次' }).click()
  await page.getByText('模板「旧模板」挂的项目已经删了，重建项目后再用').waitFor()
  await page.getByRole('button', { name: '确定' }).click()
  assert.equal(moxdal.count('POST /sessions'), 0)
  await row('周报模板').getByRole('button', { name: '再跑一次' }).click()
  await eventually(() => moxdal.count('POST /sessions') === 1, 'session created')
  assert.equal(keyStoredAtCreate, 'sk-test')
  const body = moxdal.requests.find((r) => r.method === 'POST' && r.path === '/sessions').body
  assert.equal(body.goal, '整理周报\n\n验收标准：三页以内')
  assert.equal(body.brain.source, 'local')
  assert.equal(body.brain.service.model_id, 'deepseek-chat')
  const rec = await page.evaluate(() => JSON.parse(localStorage.getItem('pellix-task-acc-n1')))
  assert.equal(rec.tplId, 't-ok')
  assert.equal(rec.criteria, '三页以内')
})
