// Pages that are not the UI, in a real browser: a page of another origin on
// 127.0.0.1 and a rebinding name that resolves to 127.0.0.1. Neither reaches the
// model route or the login paths, nor reads an answer of the cloud service.
import { test, after, before } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, startOrigin, launchBrowser, eventually } from './support/harness.js'

let stack, attacker

before(async () => {
  stack = await startStack({ bridge: false })
  stack.cloud.on('GET /api/v1/me', () => ({ json: { code: 0, data: { id: 'u1', email: 'secret@user' } } }))
  stack.cloud.on('POST /api/v1/auth/login', () => ({ json: { code: 0, data: { access_token: 'a', refresh_token: 'r' } } }))
  attacker = await startOrigin('attacker')
  attacker.on('GET /', () => ({ headers: { 'content-type': 'text/html' }, text: '<!doctype html><title>elsewhere</title>' }))
})

after(async () => {
  await attacker?.close()
  await stack?.close()
})

test('a page of another loopback origin gets 403 from the model route and the login paths', async () => {
  const page = await stack.context.newPage()
  const statuses = []
  page.on('response', (r) => { if (r.url().startsWith(stack.launcher.url)) statuses.push([new URL(r.url()).pathname, r.request().method(), r.status()]) })
  await page.goto(attacker.url + '/')
  const ui = stack.launcher.url
  const results = await page.evaluate(async (ui) => {
    const attempt = async (url, init) => {
      try {
        const r = await fetch(url, init)
        return `read ${r.status} ${await r.text()}`
      } catch (e) {
        return 'blocked'
      }
    }
    return {
      llmSimple: await attempt(`${ui}/llm/v1/chat/completions`, { method: 'POST', headers: { 'content-type': 'text/plain' }, body: '{}' }),
      llmNoCors: await attempt(`${ui}/llm/v1/chat/completions`, { method: 'POST', mode: 'no-cors', body: '{}' }),
      llmPreflight: await attempt(`${ui}/llm/v1/chat/completions`, {
        method: 'POST', headers: { 'content-type': 'application/json', 'x-llm-upstream': 'http://127.0.0.1:1' }, body: '{}',
      }),
      login: await attempt(`${ui}/api/v1/auth/login`, { method: 'POST', mode: 'no-cors', body: '{"email":"a@b.c","password":"pw"}' }),
      refresh: await attempt(`${ui}/api/v1/auth/refresh`, { method: 'POST', mode: 'no-cors', body: '{"refresh_token":"x"}' }),
      me: await attempt(`${ui}/api/v1/me`, {}),
      meCredentials: await attempt(`${ui}/api/v1/me`, { credentials: 'include' }),
    }
  }, ui)
  // Nothing is readable from there.
  for (const [name, got] of Object.entries(results)) {
    assert.ok(got === 'blocked' || got === 'read 0 ', `${name}: ${got}`)
    assert.ok(!got.includes('secret@user'), name)
  }
  await eventually(() => statuses.some(([p]) => p === '/api/v1/auth/refresh'), 'refresh answered')
  for (const want of ['/llm/v1/chat/completions', '/api/v1/auth/login', '/api/v1/auth/refresh']) {
    assert.ok(statuses.some(([p]) => p === want), `no answer seen for ${want}: ${JSON.stringify(statuses)}`)
  }
  for (const [path, method, status] of statuses) {
    if (path.startsWith('/llm/') || path === '/api/v1/auth/login' || path === '/api/v1/auth/refresh') {
      assert.equal(status, 403, `${method} ${path}`)
    }
  }
  assert.equal(stack.cloud.count('POST /api/v1/auth/login'), 0)
  assert.equal(stack.cloud.count('POST /api/v1/auth/refresh'), 0)
  await page.close()
})

test('a rebinding name that resolves to 127.0.0.1 gets 403 everywhere', async () => {
  const port = new URL(stack.launcher.url).port
  const browser = await launchBrowser({ args: ['--host-resolver-rules=MAP rebind.test 127.0.0.1'] })
  try {
    const page = await browser.newPage()
    const before = stack.cloud.requests.length + stack.moxdal.requests.length
    for (const path of ['/', '/index.html', '/healthz', '/api/v1/me', '/llm/v1/chat/completions', '/v1/sessions', '/assets/x.js']) {
      // An empty 403 is an error page for the browser: read the answer off the wire.
      const url = `http://rebind.test:${port}${path}`
      const [res] = await Promise.all([page.waitForResponse(url), page.goto(url).catch(() => null)])
      assert.equal(res.status(), 403, path)
      assert.ok(!(await res.text().catch(() => '')).includes('secret@user'), path)
    }
    assert.equal(stack.cloud.requests.length + stack.moxdal.requests.length, before)
  } finally {
    await browser.close()
  }
})
