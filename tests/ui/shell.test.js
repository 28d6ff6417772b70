import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, signIn, signInService, savePath, envelope, eventually } from './support/harness.js'

let s
const prefs = { notes_disabled: false }
const updates = { versions: [], installErrors: [] }
before(async () => {
  s = await startStack({
    handlers: {
      update_state: () => updates.versions.shift() ?? null,
      install_update: () => {
        const e = updates.installErrors.shift()
        return e ? { __error: e } : null
      },
    },
  })
  signInService(s.cloud)
  s.cloud.on('GET /api/v1/digest/preferences', () => envelope({ ...prefs }))
  s.moxdal.on('GET /sessions', () => ({ json: [] }))
  s.moxdal.on('GET /projects', () => ({ json: { projects: [] } }))
  await s.page.clock.install()
  await s.page.goto(s.launcher.url + '/')
  await signIn(s.page)
})
after(() => s?.close())

const visibleTab = (page) => page.locator('.tab-pane:visible').getAttribute('data-tab')
// The settings tab shows panes; the other tabs name their view (a placeholder or the view itself).
const visibleView = async (page) => ((await visibleTab(page)) === 'settings'
  ? page.locator('.tab-pane:visible').getAttribute('data-pane')
  : page.locator('.tab-pane:visible [data-view]:visible').first().getAttribute('data-view'))

test('hash routes open their tab, segment and pane', async () => {
  const { page } = s
  for (const [hash, tab, view] of [
    ['#/digest', 'feed', 'digest'],
    ['#/feed', 'feed', 'feed'],
    ['#/notes', 'notes', 'notes'],
    ['#/desktop-settings', 'settings', 'desktop'],
    ['#/mine', 'settings', 'account'],
    ['#/accounts', 'settings', 'accounts'],
    ['#/settings', 'settings', 'accounts'],
    ['#/chat', 'tasks', 'tasks'],
    ['#/whatever', 'tasks', 'tasks'],
  ]) {
    await page.evaluate((h) => { location.hash = h }, hash)
    await eventually(async () => (await visibleTab(page)) === tab, hash)
    assert.equal(await visibleView(page), view, hash)
  }
})

test('tab switching replaces the history entry', async () => {
  const { page } = s
  const before = await page.evaluate(() => history.length)
  for (const [label, hash, tab] of [['笔记', '#/notes', 'notes'], ['动态', '#/feed', 'feed'], ['我的', '#/settings', 'settings'], ['Yelva', '', 'tasks']]) {
    await page.locator('.tabbar .tab', { hasText: label }).click()
    assert.equal(await page.evaluate(() => location.hash), hash, label)
    assert.equal(await visibleTab(page), tab, label)
  }
  await page.locator('.tabbar .tab', { hasText: '动态' }).click()
  await page.locator('.seg-bar button', { hasText: '简报' }).click()
  assert.equal(await page.evaluate(() => location.hash), '#/digest')
  assert.equal(await visibleView(page), 'digest')
  assert.equal(await page.evaluate(() => history.length), before)
})

test('with notes switched off "#/notes" opens the feed and the notes tab is gone', async () => {
  const { page } = s
  prefs.notes_disabled = true
  await page.reload()
  await page.locator('.topbar').waitFor()
  await page.evaluate(() => { location.hash = '#/notes' })
  await eventually(async () => (await visibleTab(page)) === 'feed')
  assert.equal(await visibleView(page), 'feed')
  assert.equal(await page.locator('.tabbar .tab', { hasText: '笔记' }).count(), 0)
  assert.equal(await page.evaluate(() => localStorage.getItem('pellix.notes_disabled')), 'on')
  prefs.notes_disabled = false
})

test('the link opener: new-window links and window.open go to the system for safe schemes only', async () => {
  const { page, bridge } = s
  bridge.opened.length = 0
  const result = await page.evaluate(() => {
    const add = (href) => {
      const a = document.createElement('a')
      a.href = href
      a.target = '_blank'
      a.textContent = href
      document.body.appendChild(a)
      a.click()
      a.remove()
    }
    add('javascript:window.__ran=1')
    add('https://example.org/a')
    add('data:text/html,hi')
    const w1 = window.open('javascript:window.__ran=2')
    const w2 = window.open('mailto:a@b.c')
    return { ran: window.__ran ?? null, w1, w2 }
  })
  assert.deepEqual(result, { ran: null, w1: null, w2: null })
  await eventually(() => bridge.opened.length === 2, 'opened')
  assert.deepEqual(bridge.opened, ['https://example.org/a', 'mailto:a@b.c'])
})

test('window frame: buttons call the window, the root is marked as in the shell', async () => {
  const { page, bridge } = s
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('in-shell')), true)
  bridge.window.length = 0
  await page.getByRole('button', { name: '最小化' }).click()
  await page.getByRole('button', { name: '最大化' }).click()
  await page.getByRole('button', { name: '关闭' }).click()
  await eventually(() => bridge.window.includes('close'))
  assert.deepEqual(bridge.window.filter((w) => w !== 'isMaximized'), ['minimize', 'toggleMaximize', 'close'])
})

test('update prompt: decline, a newer version, an install timeout pauses the checks', async () => {
  const { page, bridge } = s
  const dialog = page.getByRole('alertdialog')
  const checks = () => bridge.calls.filter((c) => c[0] === 'update_state').length
  await page.reload()
  await page.locator('.topbar').waitFor()
  updates.versions.push('1.2.3')
  let seen = checks()
  await page.clock.runFor(5000)
  await eventually(() => checks() === seen + 1, 'first check')
  await dialog.getByText('发现新版本 v1.2.3').waitFor()
  assert.equal(await dialog.locator('.dlg-msg').textContent(), '是否立即更新？更新会下载新安装包并自动安装重启。')
  // a click inside the card keeps it open; the mask outside answers no
  await dialog.locator('.dlg-title').click()
  assert.equal(await dialog.count(), 1)
  await dialog.getByRole('button', { name: '暂不更新' }).click()
  assert.equal(await dialog.count(), 0)

  updates.versions.push('1.2.3')
  seen = checks()
  await page.clock.runFor(45000)
  await eventually(() => checks() === seen + 1, 'second check')
  assert.equal(await dialog.count(), 0)

  updates.versions.push('1.2.4')
  updates.installErrors.push('operation timeout while downloading')
  await page.clock.runFor(45000)
  await dialog.getByText('发现新版本 v1.2.4').waitFor()
  await page.screenshot({ path: savePath('update-prompt.png') })
  await dialog.getByRole('button', { name: '立即更新' }).click()
  await dialog.getByText('这次没更新成').waitFor()
  assert.equal(await dialog.locator('.dlg-msg').textContent(), '下载超时了，网络可能不稳。十分钟后会自动再试，也可以点「再试一次」。')
  assert.ok(bridge.calls.some((c) => c[0] === 'install_update'))
  await dialog.getByRole('button', { name: '知道了' }).click()

  seen = checks()
  updates.versions.push('1.2.4')
  await page.clock.runFor(9 * 60 * 1000)
  assert.equal(checks(), seen, 'no checks during the pause')
  await page.clock.runFor(60 * 1000)
  await dialog.getByText('发现新版本 v1.2.4').waitFor()
  await page.mouse.click(5, 360)
  assert.equal(await dialog.count(), 0)
})

test('copy menu: nothing without a selection, "复制" with one, kept inside the window', async () => {
  const { page, context, launcher } = s
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: launcher.url })
  const menu = page.locator('.copy-menu')
  const prevented = await page.evaluate(() => {
    const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 200, clientY: 200 })
    document.querySelector('.page').dispatchEvent(ev)
    return ev.defaultPrevented
  })
  assert.equal(prevented, true)
  assert.equal(await menu.isVisible(), false)

  await page.evaluate(() => {
    const p = document.createElement('p')
    p.id = 'sel'
    p.textContent = '可以复制的一段字'
    p.style.cssText = 'position:fixed;right:0;bottom:0;margin:0'
    document.body.appendChild(p)
    getSelection().selectAllChildren(p)
  })
  const vp = page.viewportSize()
  await page.mouse.click(vp.width - 2, vp.height - 2, { button: 'right' })
  await menu.waitFor()
  const box = await menu.boundingBox()
  assert.ok(box.x + box.width <= vp.width - 8 && box.y + box.height <= vp.height - 8, JSON.stringify(box))
  await menu.getByRole('button', { name: '复制' }).click()
  await menu.getByRole('button', { name: '已复制' }).waitFor()
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '可以复制的一段字')
  await page.clock.runFor(700)
  assert.equal(await menu.isVisible(), false)
  await page.evaluate(() => document.getElementById('sel').remove())
})

test('a screenshot of the signed-in shell', async () => {
  const { page } = s
  await page.evaluate(() => { location.hash = '' })
  const file = savePath('signed-in-shell.png')
  await page.screenshot({ path: file })
  console.log(`screenshot of the signed-in shell: ${file}`)
})
