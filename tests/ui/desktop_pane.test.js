// The pane "这台电脑" against the fake bridge's node commands.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, eventually, savePath } from './support/harness.js'

let s
let state = { joined: true, online: true, device: '本机A', shares: [{ name: 'work', path: '/home/u/work', mode: 'rw' }], mode: 'default' }
const calls = (name) => s.bridge.calls.filter(([n]) => n === name)

before(async () => {
  s = await startStack({
    contextOptions: { timezoneId: 'Asia/Shanghai' },
    handlers: {
      get_state: () => state,
      autostart_state: () => false,
      autostart_set: () => null,
      set_node_switch: () => ({ __error: 'Command set_node_switch not allowed by ACL' }),
      set_mode: (a) => { state = { ...state, shares: state.shares.map((x) => (x.name === a.name ? { ...x, mode: a.mode } : x)) }; return state },
      add_share: () => ({ error: '这个文件夹已经授权过了' }),
      set_node_mode: (a) => { state = { ...state, mode: a.mode }; return state },
    },
  })
  signInService(s.cloud)
  s.moxdal.on('GET /homenode/my', () => ({ json: { devices: [] } }))
  s.moxdal.on('GET /projects', () => ({ json: { projects: [] } }))
  await s.page.goto(s.launcher.url + '/#/desktop-settings')
  await signIn(s.page)
  await s.page.evaluate(() => { location.hash = '#/desktop-settings' })
})
after(() => s?.close())

const pane = () => s.page.locator('[data-pane-body="desktop"]')

test('defaults of a sparse answer: agent tasks on, browser tasks off, default mode', async () => {
  await pane().locator('[data-part="node-status"]', { hasText: '已加入 · 电脑在线（本机A）' }).waitFor()
  assert.equal(await pane().getByRole('switch', { name: '跑大模型任务' }).getAttribute('aria-checked'), 'true')
  assert.equal(await pane().getByRole('switch', { name: '跑信息抓取任务' }).getAttribute('aria-checked'), 'false')
  assert.equal(await pane().getByLabel('任务执行档位').inputValue(), 'default')
  await s.page.screenshot({ path: savePath('desktop-pane.png') })
})

test('making a folder read-only asks nothing; an add_share error shows and the state is read again', async () => {
  const reads = calls('get_state').length
  await pane().locator('[data-share="work"]').getByRole('button', { name: '改成只读' }).click()
  await pane().locator('[data-share="work"] .chip', { hasText: '只读' }).waitFor()
  assert.deepEqual(calls('set_mode').at(-1)[1], { name: 'work', mode: 'ro' })
  await pane().getByRole('button', { name: '＋ 授权一个文件夹（选完即生效）' }).click()
  await pane().getByText('这个文件夹已经授权过了').waitFor()
  assert.ok(calls('get_state').length >= reads + 2)
})

test('a refused command shows the outdated-shell line; turning a switch off and saying no calls nothing but the read', async () => {
  await pane().getByRole('switch', { name: '跑信息抓取任务' }).click()
  await pane().getByText('这台电脑的 Pellix 版本过旧，请在「我的」页更新到最新版后重试').waitFor()
  const before = s.bridge.calls.length
  await pane().getByRole('switch', { name: '跑大模型任务' }).click()
  await s.page.getByRole('button', { name: '取消' }).click()
  await eventually(() => calls('autostart_state').length && s.bridge.calls.length >= before + 2, 'read again')
  assert.deepEqual(s.bridge.calls.slice(before).map(([n]) => n).filter((n) => n !== 'update_state'), ['get_state', 'autostart_state'])
  assert.equal(await pane().getByRole('switch', { name: '跑大模型任务' }).getAttribute('aria-checked'), 'true', 'the switch shows the stored value')
})

test('choosing full control asks first; "no" sets nothing and the selector shows the stored mode', async () => {
  const select = pane().getByLabel('任务执行档位')
  const reads = calls('get_state').length
  await select.selectOption('full')
  assert.equal(await s.page.locator('#dlg-title').innerText(), '开启完全控制？')
  await s.page.getByRole('button', { name: '取消' }).click()
  await eventually(() => calls('get_state').length > reads, 'read again')
  assert.equal(calls('set_node_mode').length, 0)
  assert.equal(await select.inputValue(), 'default')
  assert.equal(await pane().getByText('任务会真动这台电脑，请只在信任的任务里保持开启。').count(), 0)
  await select.selectOption('full')
  await s.page.getByRole('button', { name: '开启完全控制' }).click()
  await pane().getByText('任务会真动这台电脑，请只在信任的任务里保持开启。').waitFor()
  assert.deepEqual(calls('set_node_mode').at(-1)[1], { mode: 'full' })
})

test('making a folder writable and removing one ask first; "no" calls nothing, not even a read', async () => {
  const row = pane().locator('[data-share="work"]')
  await row.locator('.chip', { hasText: '只读' }).waitFor()
  const cases = [
    { button: '改成读写', title: '把「work」改成读写？', message: '手机上将能在这个文件夹里新建、改写、删除文件（删除进回收站）。' },
    { button: '移除', title: '移除「work」的授权？', message: '手机上将立刻看不到这个文件夹（电脑里的文件不受影响）。' },
  ]
  for (const c of cases) {
    const before = s.bridge.calls.length
    await row.getByRole('button', { name: c.button }).click()
    assert.equal(await s.page.locator('#dlg-title').innerText(), c.title, c.button)
    assert.equal(await s.page.locator('.dlg-msg').innerText(), c.message, c.button)
    await s.page.locator('.dlg-cancel').click()
    await new Promise((r) => setTimeout(r, 100))
    // The page's own background calls (the update check) are not the pane's.
    assert.deepEqual(s.bridge.calls.slice(before).filter(([n]) => n !== 'update_state'), [], c.button)
  }
  await row.getByRole('button', { name: '改成读写' }).click()
  await s.page.locator('.dlg-ok', { hasText: '改成读写' }).click()
  await row.locator('.chip', { hasText: '读写' }).waitFor()
  assert.deepEqual(calls('set_mode').at(-1)[1], { name: 'work', mode: 'rw' })
})

test('not joined: only the join card shows; joining sends the access token and reads again', async () => {
  state = { joined: false, online: false }
  s.bridge.handlers.node_join = (a) => { state = { ...state, joined: true, device: '本机A', shares: [] }; return { ok: true, jwt: a.jwt } }
  await pane().getByRole('switch', { name: '跑信息抓取任务' }).click()
  await pane().getByText('先在上面加入，才能授权这台电脑的文件夹').waitFor()
  // Grey, not the error red, while the node is offline.
  const [r, g, b] = (await pane().locator('[data-part="node-dot"]').evaluate((el) => getComputedStyle(el).backgroundColor)).match(/\d+/g).map(Number)
  assert.ok(Math.max(r, g, b) - Math.min(r, g, b) < 40, `${r},${g},${b}`)
  assert.equal(await pane().getByLabel('任务执行档位').count(), 0)
  assert.equal(await pane().getByRole('button', { name: '＋ 授权一个文件夹（选完即生效）' }).count(), 0)
  await pane().getByRole('button', { name: '加入我的账号' }).click()
  await pane().getByText('还没有授权任何文件夹').waitFor()
  const [, args] = calls('node_join').at(-1)
  assert.equal(args.jwt.split('.').length, 3)
})

test('start at login: the switch shows the stored answer, flips only when its command succeeds, and keeps an old error', async () => {
  let stored = false
  let stateFails = false
  let setFails = false
  Object.assign(s.bridge.handlers, {
    autostart_state: () => (stateFails ? { __error: 'autostart query failed' } : stored),
    autostart_set: (a) => (setFails ? { __error: 'Command autostart_set not allowed by ACL' } : ((stored = a.on), null)),
    add_share: () => ({}),
  })
  const sw = pane().getByRole('switch', { name: '开机自动启动 Pellix' })
  const shown = () => sw.getAttribute('aria-checked')
  const readAgain = async () => {
    const n = calls('autostart_state').length
    await pane().getByRole('button', { name: '＋ 授权一个文件夹（选完即生效）' }).click()
    await eventually(() => calls('autostart_state').length > n, 'read again')
    await pane().getByRole('button', { name: '＋ 授权一个文件夹（选完即生效）' }).waitFor()
  }
  const alert = pane().getByRole('alert')

  // Turned on elsewhere (another window, the system): the next read shows it.
  stored = true
  await readAgain()
  assert.equal(await shown(), 'true')
  // A failed query is silent and leaves the shown value.
  stateFails = true
  await readAgain()
  assert.equal(await shown(), 'true')
  assert.equal(await alert.count(), 0, 'a failed autostart_state shows nothing')
  stateFails = false

  setFails = true
  await sw.click()
  await alert.filter({ hasText: '这台电脑的 Pellix 版本过旧，请在「我的」页更新到最新版后重试' }).waitFor()
  assert.deepEqual(calls('autostart_set').at(-1)[1], { on: false })
  assert.equal(await shown(), 'true', 'a refused change leaves the switch')
  assert.equal(stored, true)

  setFails = false
  const sets = calls('autostart_set').length
  await sw.click()
  await eventually(async () => (await shown()) === 'false', 'switch flipped off')
  assert.deepEqual(calls('autostart_set').slice(sets).map(([, a]) => a), [{ on: false }])
  assert.equal(stored, false)
  assert.equal(await alert.innerText(), '这台电脑的 Pellix 版本过旧，请在「我的」页更新到最新版后重试', 'the switch does not clear an old error')
  await sw.click()
  await eventually(async () => (await shown()) === 'true', 'switch flipped on')
  assert.deepEqual(calls('autostart_set').at(-1)[1], { on: true })
})
