// Browser tests: fakes of both cloud origins on 127.0.0.1, the loopback
// server (the test launcher from the build tree) pointed at them, and
// headless chromium with a fake shell bridge.
import http from 'node:http'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { spawn, execFileSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const here = path.dirname(fileURLToPath(import.meta.url))
export const repoRoot = path.resolve(here, '../../..')
export const outDir = path.join(repoRoot, 'build', 'ui-test-output')

export function launcherPath() {
  const p = process.env.PELLIX_LAUNCHER || path.join(repoRoot, 'build/default/tests/support/loopback_launcher')
  if (!fs.existsSync(p)) throw new Error(`loopback launcher not found at ${p}: build the default preset or set PELLIX_LAUNCHER`)
  return p
}

export function jwt(claims) {
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url')
  return `${b64({ alg: 'none', typ: 'JWT' })}.${b64(claims)}.sig`
}

// An HTTP origin with handlers by "METHOD /path" and a record of requests.
export async function startOrigin(name) {
  const routes = new Map()
  const patterns = []
  // Paths with ids: the first pattern that matches, its groups in rec.params.
  const patternFor = (method, pathname, rec) => {
    for (const p of patterns) {
      const m = p.method === method || p.method === '*' ? p.re.exec(pathname) : null
      if (m) {
        rec.params = m.slice(1).map(decodeURIComponent)
        return p.handler
      }
    }
    return undefined
  }
  const requests = []
  const server = http.createServer((req, res) => {
    const chunks = []
    req.on('data', (c) => chunks.push(c))
    req.on('end', async () => {
      const url = new URL(req.url, 'http://x')
      const raw = Buffer.concat(chunks).toString('utf8')
      let body = null
      try { body = raw ? JSON.parse(raw) : null } catch { body = raw }
      const rec = { method: req.method, path: url.pathname, query: url.search, headers: req.headers, body }
      requests.push(rec)
      const h = routes.get(`${req.method} ${url.pathname}`) ?? routes.get(`* ${url.pathname}`) ?? patternFor(req.method, url.pathname, rec)
      let answer = h ? await h(rec) : { status: 404, json: { error: 'not found' } }
      answer ??= { status: 204 }
      if (answer.hold) await answer.hold
      // An open event stream: the handler writes until it is done or the client goes.
      if (answer.stream) {
        res.writeHead(answer.status ?? 200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' })
        const gone = new Promise((r) => res.on('close', r))
        await Promise.race([answer.stream((chunk) => res.write(chunk), gone), gone])
        return res.end()
      }
      const headers = { ...(answer.headers ?? {}) }
      let out = answer.text ?? ''
      if (answer.json !== undefined) {
        headers['content-type'] = 'application/json'
        out = JSON.stringify(answer.json)
      }
      res.writeHead(answer.status ?? 200, headers)
      res.end(out)
    })
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  const url = `http://127.0.0.1:${server.address().port}`
  return {
    name,
    url,
    requests,
    on(key, handler) { routes.set(key, handler) },
    onMatch(method, re, handler) { patterns.push({ method, re, handler }) },
    count(key) {
      const [m, p] = key.split(' ')
      return requests.filter((r) => (m === '*' || r.method === m) && r.path === p).length
    },
    close() {
      server.closeAllConnections?.()
      return new Promise((r) => server.close(r))
    },
  }
}

export const envelope = (data) => ({ json: { code: 0, message: '', data } })

// A cloud service that signs "a@b.c" / "pw" in and refreshes refresh tokens it issued.
export function signInService(cloud, user = { id: 'u1', name: '测试用户', role: 'user' }) {
  let n = 0
  const issued = new Set()
  const issue = () => {
    n++
    const rt = `rt-${n}`
    issued.add(rt)
    return envelope({ access_token: jwt({ sub: user.id, exp: Math.floor(Date.now() / 1000) + 3600, n }), refresh_token: rt, user })
  }
  cloud.on('POST /api/v1/auth/login', (r) =>
    r.body?.email === 'a@b.c' && r.body?.password === 'pw' ? issue() : { status: 401, json: { code: 401, message: '邮箱或密码不对' } })
  cloud.on('POST /api/v1/auth/refresh', (r) =>
    issued.has(r.body?.refresh_token) ? issue() : { status: 401, json: { code: 401, message: 'bad refresh' } })
  cloud.on('POST /api/v1/auth/logout', () => envelope(null))
  cloud.on('GET /api/v1/digest/preferences', () => envelope({ notes_disabled: false }))
  return { issued }
}

export async function startLauncher({ kivraUrl, moxdalUrl }) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'pellix-ui-'))
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    PELLIX_UI_PORT: '0',
    PELLIX_KIVRA_URL: kivraUrl,
    PELLIX_MOXDAL_URL: moxdalUrl,
  }
  delete env.HOME_NODE_CONFIG
  const child = spawn(launcherPath(), [], { env, stdio: ['ignore', 'pipe', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (d) => { stderr += d })
  const url = await new Promise((resolve, reject) => {
    let out = ''
    child.stdout.on('data', (d) => {
      out += d
      const m = /ready (\S+)/.exec(out)
      if (m) resolve(m[1].replace(/\/$/, ''))
    })
    child.on('exit', (code) => reject(new Error(`launcher ended (${code}): ${stderr}`)))
  })
  return {
    url,
    home,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode == null) {
        const done = new Promise((r) => child.once('exit', r))
        child.kill('SIGTERM')
        await done
      }
      fs.rmSync(home, { recursive: true, force: true })
    },
  }
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim()
  } catch {
    return '/usr/bin/chromium'
  }
}

export async function launchBrowser({ args = [] } = {}) {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', ...args],
  })
}

// The shell bridge as the desktop shell offers it; its state lives in the test.
export async function installFakeBridge(context, handlers = {}) {
  const bridge = {
    secrets: new Map(),
    calls: [],
    notifications: [],
    opened: [],
    window: [],
    version: '0.8.5',
    handlers,
    events: [],
    // A page event reaches every page of the context, as the shell's event bus does.
    async emit(name, payload) {
      bridge.events.push([name, payload])
      for (const p of context.pages()) {
        await p.evaluate(([n, pl]) => window.__fakeShellDeliver?.(n, pl), [name, payload]).catch(() => {})
      }
    },
  }
  await context.exposeBinding('__fakeShell', async (_src, kind, name, args) => {
    if (kind === 'invoke') {
      bridge.calls.push([name, args])
      if (handlers[name]) return handlers[name](args, bridge)
      if (name === 'secure_get') return bridge.secrets.get(args.key) ?? null
      if (name === 'secure_set') { bridge.secrets.set(args.key, args.value); return null }
      if (name === 'secure_del') { bridge.secrets.delete(args.key); return null }
      if (name === 'update_state') return null
      return { __error: `Command ${name} not found` }
    }
    if (kind === 'emit') { await bridge.emit(name, args); return null }
    if (kind === 'notify') { bridge.notifications.push(args); return null }
    if (kind === 'open') { bridge.opened.push(args); return null }
    if (kind === 'window') { bridge.window.push(name); return name === 'isMaximized' ? false : null }
    if (kind === 'version') return bridge.version
    return null
  })
  await context.addInitScript(() => {
    const listeners = new Map()
    window.__fakeShellDeliver = (name, payload) => {
      for (const fn of [...(listeners.get(name) ?? [])]) {
        try { fn({ event: name, payload }) } catch { /* a listener's fault stays its own */ }
      }
    }
    const call = (...a) => window.__fakeShell(...a).then((r) => {
      if (r && typeof r === 'object' && r.__error) throw r.__error
      return r
    })
    window.__PELLIX_SHELL__ = {
      invoke: (cmd, args) => call('invoke', cmd, args ?? {}),
      event: {
        listen: async (name, fn) => {
          const set = listeners.get(name) ?? new Set()
          listeners.set(name, set)
          const entry = (e) => fn(e)
          set.add(entry)
          return () => set.delete(entry)
        },
        emit: (name, payload) => call('emit', name, payload ?? null),
      },
      window: {
        startDragging: () => call('window', 'startDragging'),
        toggleMaximize: () => call('window', 'toggleMaximize'),
        isMaximized: () => call('window', 'isMaximized'),
        minimize: () => call('window', 'minimize'),
        close: () => call('window', 'close'),
        onResized: async () => () => {},
      },
      notification: { send: (n) => call('notify', '', n) },
      opener: { openUrl: (u) => call('open', '', u) },
      app: { getVersion: () => call('version') },
    }
  })
  return bridge
}

// Everything one test needs; close() stops it all.
export async function startStack({ bridge = true, handlers, contextOptions, browserArgs = [] } = {}) {
  const cloud = await startOrigin('kivra')
  const moxdal = await startOrigin('moxdal')
  const launcher = await startLauncher({ kivraUrl: cloud.url, moxdalUrl: moxdal.url })
  const browser = await launchBrowser({ args: browserArgs })
  const context = await browser.newContext({ viewport: { width: 1080, height: 720 }, locale: 'zh-CN', ...contextOptions })
  const fake = bridge ? await installFakeBridge(context, handlers) : null
  const page = await context.newPage()
  return {
    cloud, moxdal, launcher, browser, context, page, bridge: fake,
    async close() {
      await browser.close().catch(() => {})
      await launcher.stop()
      await cloud.close()
      await moxdal.close()
    },
  }
}

// Stops the page clock where it is (a second on): from here only runFor moves it,
// so a loaded machine cannot fire a page timer early.
export async function pauseClock(page) {
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000))
}

export async function signIn(page) {
  await page.getByLabel('邮箱').fill('a@b.c')
  await page.getByLabel('密码').fill('pw')
  await page.getByRole('button', { name: '登录' }).click()
  await page.locator('.topbar').waitFor()
}

export async function localStorageDump(page) {
  return page.evaluate(() => Object.fromEntries(Object.entries(localStorage)))
}

export function savePath(name) {
  fs.mkdirSync(outDir, { recursive: true })
  return path.join(outDir, name)
}

// What of a hostile document that was rendered under `selector` could run: whether
// any of its script ran (it sets window.__ran), and what the renderer let through.
export async function runnableMarkup(page, selector) {
  return page.evaluate((sel) => {
    const root = document.querySelector(sel)
    return {
      ran: window.__ran ?? null,
      inserted: root.querySelectorAll('script, iframe, object, embed, [srcdoc]').length,
      handlers: [...root.querySelectorAll('*')].filter((el) => [...el.attributes].some((a) => a.name.startsWith('on'))).length,
      jsLinks: [...root.querySelectorAll('a')].filter((a) => /^\s*javascript:/i.test(a.getAttribute('href') ?? '')).length,
    }
  }, selector)
}

// Polls until check() is truthy; the test runner's timeout bounds it.
export async function eventually(check, what = 'condition') {
  for (let i = 0; ; i++) {
    const v = await check()
    if (v) return v
    if (i > 400) throw new Error(`never met: ${what}`)
    await new Promise((r) => setTimeout(r, 25))
  }
}
