import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { launchBrowser } from './support/harness.js'
import { startSfcServer } from './support/sfc_server.js'
import { EDGE_CASES, HOSTILE_CASES } from './support/markdown_cases.js'

let server, browser, page
before(async () => {
  server = await startSfcServer()
  browser = await launchBrowser()
  const context = await browser.newContext()
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url })
  page = await context.newPage()
  await page.goto(server.url + '/')
})
after(async () => {
  await browser?.close()
  await server?.close()
})

const OWN = {
  P: [], BR: [], H1: [], H2: [], H3: [], H4: [], H5: [], H6: [], HR: [], BLOCKQUOTE: [], UL: [], OL: [], LI: [],
  DIV: ['class'], TABLE: [], THEAD: [], TBODY: [], TR: [], TH: ['class'], TD: ['class'], SPAN: ['class'],
  BUTTON: ['type', 'class', 'data-md-copy'], PRE: [], CODE: [], STRONG: [], EM: [], DEL: [],
  A: ['href', 'target', 'rel', 'class'], IMG: ['src', 'alt', 'loading', 'referrerpolicy'],
}

test('the browser parses the renderer\'s output into its own elements only', async () => {
  const inputs = [...EDGE_CASES.map((c) => c[1]), ...HOSTILE_CASES]
  const found = await page.evaluate(async (list) => {
    const { renderMessage } = await import('/lib/markdown.js')
    return list.map((text) => {
      const box = document.createElement('div')
      box.innerHTML = renderMessage(text)
      return [...box.querySelectorAll('*')].map((el) => ({
        tag: el.tagName,
        attrs: [...el.attributes].map((a) => [a.name, a.value]),
      }))
    })
  }, inputs)
  found.forEach((els, i) => {
    for (const el of els) {
      assert.ok(OWN[el.tag], `${inputs[i]}: element ${el.tag}`)
      for (const [name, value] of el.attrs) {
        assert.ok(OWN[el.tag].includes(name), `${inputs[i]}: ${el.tag} ${name}`)
        if (name === 'href' || name === 'src') assert.match(value, /^https?:\/\//, inputs[i])
      }
    }
  })
})

test('a code block\'s copy button copies its code and reads "已复制" for a while', async () => {
  await page.evaluate(async () => {
    const { renderMessage } = await import('/lib/markdown.js')
    const { installCodeCopy } = await import('/shell/codecopy.js')
    installCodeCopy()
    document.querySelector('#app').innerHTML = '<div class="md">' + renderMessage('```sh\necho "<a>" && ls\n```') + '</div>'
  })
  await page.clock.install()
  const btn = page.locator('[data-md-copy]')
  await btn.click()
  await page.waitForFunction(() => document.querySelector('[data-md-copy]').textContent === '已复制')
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'echo "<a>" && ls')
  await page.clock.runFor(1300)
  assert.equal(await btn.textContent(), '复制')
})
