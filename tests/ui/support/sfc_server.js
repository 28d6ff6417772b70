// Serves ui/src to chromium as it is: single-file components compiled on
// request, "vue" mapped to its browser build. For tests of single widgets.
import fs from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { createRequire } from 'node:module'
import { repoRoot } from './harness.js'

const uiDir = path.join(repoRoot, 'ui')
const srcDir = path.join(uiDir, 'src')
const require = createRequire(path.join(uiDir, 'package.json'))

const toBrowser = (code) => code.replace(/from\s+['"]vue['"]/g, "from '/vue.js'")

function compileSfc(file) {
  const sfc = require('vue/compiler-sfc')
  const { descriptor } = sfc.parse(fs.readFileSync(file, 'utf8'), { filename: file })
  const id = path.basename(file)
  if (descriptor.scriptSetup || descriptor.script) {
    return sfc.compileScript(descriptor, { id, inlineTemplate: true }).content
  }
  const t = sfc.compileTemplate({ source: descriptor.template.content, id, filename: file })
  return `${t.code}\nexport default { render }`
}

export async function startSfcServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x')
    try {
      if (url.pathname === '/') {
        res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' })
        return res.end('<!doctype html><html lang="zh-CN"><meta charset="utf-8"><link rel="stylesheet" href="/style.css"><body><div id="app"></div></body></html>')
      }
      if (url.pathname === '/vue.js') {
        res.writeHead(200, { 'content-type': 'text/javascript' })
        return res.end(fs.readFileSync(require.resolve('vue/dist/vue.esm-browser.js')))
      }
      const file = path.join(srcDir, path.normalize(url.pathname))
      if (!file.startsWith(srcDir + path.sep) || !fs.existsSync(file)) {
        res.writeHead(404)
        return res.end()
      }
      if (file.endsWith('.css')) {
        res.writeHead(200, { 'content-type': 'text/css' })
        return res.end(fs.readFileSync(file))
      }
      const code = file.endsWith('.vue') ? compileSfc(file) : fs.readFileSync(file, 'utf8')
      res.writeHead(200, { 'content-type': 'text/javascript; charset=utf-8' })
      res.end(toBrowser(code))
    } catch (e) {
      res.writeHead(500, { 'content-type': 'text/plain' })
      res.end(String(e?.stack ?? e))
    }
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close() {
      server.closeAllConnections?.()
      return new Promise((r) => server.close(r))
    },
  }
}
