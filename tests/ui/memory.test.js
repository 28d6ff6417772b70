// The memory pane of the settings page.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import { startStack, signIn, signInService, envelope, eventually, pauseClock } from './support/harness.js'

async function memoryStack(state) {
  const s = await startStack({ contextOptions: { timezoneId: 'Asia/Shanghai', acceptDownloads: true } })
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/memory', () => envelope({ memories: state.memories }))
  s.cloud.on('POST /api/v1/memory/seed', () => { state.memories = state.seeded ?? []; return envelope({ seeded: true, count: state.memories.length }) })
  s.cloud.onMatch('POST', /^\/api\/v1\/memory\/([^/]+)\/confirm$/, () => (state.confirm ? state.confirm() : envelope(null)))
  s.cloud.on('GET /api/v1/memory/export', () => envelope({ markdown: '# 我的记忆\n- 喜欢简短' }))
  s.moxdal.on('GET /habits', () => ({ json: { habits: state.habits ?? [] } }))
  s.moxdal.onMatch('PATCH', /^\/habits\/([^/]+)$/, () => ({ hold: state.hold, json: { ok: true } }))
  await s.page.goto(s.launcher.url + '/#/mine')
  await signIn(s.page)
  await pauseClock(s.page)
  await s.page.locator('[data-pane-item="memory"]').click()
  return s
}
const mem = (id, kind, status = 'active') => ({ id, kind, status, title: `记忆${id}`, body: '内容', source: 'user', updated_at: '2026-12-27T02:00:00Z' })

test('an empty memory is seeded once; confirming one another device confirmed ends quietly and never seeds again', async () => {
  const state = { memories: [], seeded: [mem('p1', 'fact', 'pending'), mem('a1', 'interest')] }
  const s = await memoryStack(state)
  const { page, cloud } = s
  try {
    await page.locator('[data-memory="p1"]').waitFor()
    assert.equal(cloud.count('POST /api/v1/memory/seed'), 1)
    state.confirm = () => { state.memories = []; return { status: 400, json: { code: 400, message: '只有待确认的记忆可以确认' } } }
    const reads = cloud.count('GET /api/v1/memory')
    await page.locator('[data-memory="p1"]').getByRole('button', { name: '确认' }).click()
    await eventually(() => cloud.count('GET /api/v1/memory') === reads + 1, 'reload after the action')
    await page.getByText('Yelva还没记住什么。').waitFor()
    assert.equal(await page.locator('[data-memory-error]').count(), 0)
    assert.equal(cloud.count('POST /api/v1/memory/seed'), 1)

    const download = page.waitForEvent('download')
    await page.getByRole('button', { name: '导出' }).click()
    const d = await download
    assert.equal(d.suggestedFilename(), '我的记忆.md')
    assert.equal(fs.readFileSync(await d.path(), 'utf8'), '# 我的记忆\n- 喜欢简短')
  } finally {
    await s.close()
  }
})

test('thirteen active memories start folded; one head opens one group; a second routine action while one is busy does nothing', async () => {
  let release
  const state = {
    memories: [...Array.from({ length: 12 }, (_, i) => mem(`f${i}`, 'fact')), mem('i1', 'interest')],
    habits: [{ id: 'h1', scope: '收尾时整理下载目录', status: 'active' }, { id: 'h2', scope: '收尾发邮件', status: 'disabled' }],
    hold: new Promise((r) => { release = r }),
  }
  const s = await memoryStack(state)
  const { page, moxdal } = s
  try {
    await page.locator('[data-kind="fact"]').waitFor()
    assert.equal(await page.locator('.memory-pane [data-memory]').count(), 0)
    assert.match(await page.locator('[data-kind="fact"] .collapse-head').textContent(), /重要事实（12） ›/)
    await page.locator('[data-kind="interest"] .collapse-head').click()
    assert.equal(await page.locator('.memory-pane [data-memory]').count(), 1)

    await page.locator('[data-routine="h1"]').getByRole('button', { name: '停用' }).click()
    await eventually(() => moxdal.requests.some((r) => r.method === 'PATCH'), 'first routine action')
    await page.locator('[data-routine="h2"]').getByRole('button', { name: '启用' }).click()
    release()
    await page.locator('[data-routine="h1"]', { hasText: '已停用' }).waitFor()
    assert.deepEqual(moxdal.requests.filter((r) => r.method === 'PATCH').map((r) => [r.path, r.body.status]), [['/habits/h1', 'disabled']])
  } finally {
    await s.close()
  }
})
