import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser } from './support/harness.js'
import { startSfcServer } from './support/sfc_server.js'

let server, browser, page
before(async () => {
  server = await startSfcServer()
  browser = await launchBrowser()
  page = await browser.newPage()
  await page.goto(server.url + '/')
})
after(async () => {
  await browser?.close()
  await server?.close()
})

// Mounts a fresh app on #app from a page-side function body.
async function mount(body) {
  await page.evaluate(async (src) => {
    window.__app?.unmount()
    const vue = await import('/vue.js')
    const fn = new Function('vue', 'load', `return (async () => { ${src} })()`)
    const root = await fn(vue, async (p) => (await import(p)).default)
    window.__app = vue.createApp(root)
    window.__app.mount('#app')
  }, body)
}

test('PrefSwitch emits the opposite and keeps the owner\'s value', async () => {
  await mount(`
    const PrefSwitch = await load('/components/PrefSwitch.vue')
    window.__events = []
    const on = vue.ref(false)
    return { render: () => vue.h('div', [
      vue.h(PrefSwitch, { class: 'ignored', modelValue: false, label: '通知', 'onUpdate:modelValue': (v) => window.__events.push(v) }),
      vue.h(PrefSwitch, { class: 'owned', modelValue: on.value, label: '笔记', 'onUpdate:modelValue': (v) => { on.value = v } }),
      vue.h(PrefSwitch, { class: 'off', modelValue: true, disabled: true, label: '关着', 'onUpdate:modelValue': (v) => window.__events.push('disabled ' + v) }),
    ]) }
  `)
  const ignored = page.getByRole('switch', { name: '通知' })
  await ignored.click()
  await ignored.click()
  assert.equal(await ignored.getAttribute('aria-checked'), 'false')
  const owned = page.getByRole('switch', { name: '笔记' })
  await owned.click()
  assert.equal(await owned.getAttribute('aria-checked'), 'true')
  await page.getByRole('switch', { name: '关着' }).click({ force: true })
  assert.deepEqual(await page.evaluate(() => window.__events), [true, true])
  const box = await owned.boundingBox()
  assert.deepEqual([box.width, box.height], [46, 28])
})

test('CollapseSection toggles its value from the head', async () => {
  await mount(`
    const CollapseSection = await load('/components/CollapseSection.vue')
    const open = vue.ref(false)
    window.__open = open
    return { render: () => vue.h(CollapseSection, { title: '高级', summary: '两项', modelValue: open.value, 'onUpdate:modelValue': (v) => { open.value = v } }, () => vue.h('p', '内容')) }
  `)
  const head = page.getByRole('button', { name: /高级/ })
  assert.equal(await head.getAttribute('aria-expanded'), 'false')
  await head.click()
  assert.equal(await head.getAttribute('aria-expanded'), 'true')
  assert.equal(await page.evaluate(() => window.__open.value), true)
  await head.click()
  assert.equal(await page.evaluate(() => window.__open.value), false)
})

test('ConfirmDialog: notices have one button, a click in the card never closes, the mask answers no', async () => {
  await mount(`
    const ConfirmDialog = await load('/components/ConfirmDialog.vue')
    window.__svc = await import('/services.js')
    return { render: () => vue.h(ConfirmDialog) }
  `)
  const dialog = page.getByRole('alertdialog')
  await page.evaluate(() => { window.__n = window.__svc.dialogs.notice({ title: '已保存' }) })
  await dialog.waitFor()
  assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['确定'])
  assert.equal(await dialog.getAttribute('aria-labelledby'), 'dlg-title')
  await dialog.getByRole('button', { name: '确定' }).click()
  assert.equal(await page.evaluate(async () => (await window.__n) === undefined), true)

  await page.evaluate(() => {
    window.__a = window.__svc.dialogs.ask({ title: '删掉？', message: '删了就没了', confirmText: '删除', danger: true })
  })
  assert.deepEqual(await dialog.getByRole('button').allTextContents(), ['取消', '删除'])
  assert.equal(await dialog.getByRole('button', { name: '删除' }).evaluate((b) => b.classList.contains('danger')), true)
  await dialog.locator('.dlg-msg').click()
  await dialog.locator('.dlg-card').click({ position: { x: 5, y: 5 } })
  assert.equal(await dialog.count(), 1)
  await page.mouse.click(3, 3)
  assert.equal(await page.evaluate(() => window.__a), false)
  assert.equal(await dialog.count(), 0)
})
