// Live-view page: framework-free on purpose, so the small window loads
// without the main application's bundle. It imports only its own rules.
import { keyName, mapPoint, sizeFromState } from './mapping.js'

const POLL_MS = 2000
const $ = (id) => document.getElementById(id)
const canvas = $('view')
const ctx = canvas.getContext('2d')
const stage = $('stage')
const sizeSel = $('size')
const fitBox = $('fit')

const st = { sid: null, live: false, source: 'local', canvasW: 0, canvasH: 0, frameW: 0, frameH: 0, pending: null, drawing: false, addr: '' }

const bridge = () => {
  const b = globalThis.__PELLIX_SHELL__
  return b && typeof b === 'object' ? b : null
}
const invoke = (cmd, args) => {
  const b = bridge()
  if (typeof b?.invoke !== 'function') return Promise.reject(new Error('no shell'))
  try { return Promise.resolve(b.invoke(cmd, args)) } catch (e) { return Promise.reject(e) }
}
const emit = (name, payload) => {
  try { return Promise.resolve(bridge()?.event?.emit?.(name, payload)).catch(() => {}) } catch { return Promise.resolve() }
}

function updateBar() {
  $('dot').classList.toggle('on', st.live)
  $('addr').textContent = !st.sid ? '等待浏览器…' : !st.live ? '浏览器已收工' : (st.addr || '')
}

function onFrame(f) {
  if (!f || !f.sid || !f.b64) return
  if (!st.sid || f.sid !== st.sid) {
    st.sid = f.sid
    st.live = true
    st.source = f.src === 'cloud' ? 'cloud' : 'local'
    st.addr = ''
    updateBar()
  }
  if (f.w > 0 && f.h > 0) { st.frameW = f.w; st.frameH = f.h }
  st.pending = f.b64
  draw()
}

function draw() {
  if (st.drawing || !st.pending) return
  const b64 = st.pending
  st.pending = null
  st.drawing = true
  const img = new Image()
  const next = () => { st.drawing = false; draw() }
  img.onload = () => {
    if (canvas.width !== img.naturalWidth || canvas.height !== img.naturalHeight) {
      canvas.width = img.naturalWidth
      canvas.height = img.naturalHeight
      st.canvasW = canvas.width
      st.canvasH = canvas.height
    }
    ctx.drawImage(img, 0, 0)
    next()
  }
  img.onerror = next
  img.src = 'data:image/jpeg;base64,' + b64
}

function onLive(p) {
  if (p && p.sid === st.sid && p.on === false) {
    st.live = false
    updateBar()
  }
}

function send(args) {
  if (!st.sid || !st.live) return
  if (st.source === 'cloud') emit('browser-pip-input', { sid: st.sid, args })
  else invoke('browser_pip_input', { sid: st.sid, args }).catch(() => {})
}

function point(ev) {
  const r = canvas.getBoundingClientRect()
  return mapPoint(ev, { left: r.left, top: r.top, width: r.width, height: r.height },
    { w: st.canvasW, h: st.canvasH }, { w: st.frameW, h: st.frameH }, fitBox.checked)
}

canvas.addEventListener('mousedown', (ev) => {
  const p = point(ev)
  canvas.focus()
  if (!p) return
  const action = ev.button === 2 ? 'right' : ev.detail >= 2 ? 'dbl' : 'click'
  send({ kind: 'mouse', action, x: p.x, y: p.y })
})
canvas.addEventListener('contextmenu', (ev) => ev.preventDefault())
canvas.addEventListener('wheel', (ev) => {
  ev.preventDefault()
  const p = point(ev)
  if (p) send({ kind: 'wheel', x: p.x, y: p.y, dx: ev.deltaX, dy: ev.deltaY })
}, { passive: false })
canvas.addEventListener('keydown', (ev) => {
  const keys = keyName(ev)
  if (!keys) return
  ev.preventDefault()
  send({ kind: 'key', keys })
})
$('back').addEventListener('click', () => send({ kind: 'nav', action: 'back' }))
$('reload').addEventListener('click', () => send({ kind: 'nav', action: 'reload' }))
sizeSel.addEventListener('change', () => {
  if (!st.sid) return
  const [width, height] = sizeSel.value.split('x').map(Number)
  if (st.source === 'cloud') send({ kind: 'viewport', width, height })
  else invoke('browser_viewport', { sid: st.sid, width, height }).catch(() => {})
})
function applyFit() {
  stage.classList.toggle('fit', fitBox.checked)
  stage.classList.toggle('natural', !fitBox.checked)
}
fitBox.addEventListener('change', applyFit)
applyFit()

async function poll() {
  if (!st.sid || st.source !== 'local' || typeof bridge()?.invoke !== 'function') return
  const sid = st.sid
  try {
    const s = await invoke('browser_state', { sid })
    if (sid !== st.sid) return
    st.live = !!s?.live
    if (st.live && typeof s.url === 'string' && s.url) st.addr = s.url
    const v = sizeFromState(s)
    if (v && sizeSel.value !== v) sizeSel.value = v
  } catch { /* the next poll repairs it */ }
  updateBar()
}

async function subscribe() {
  const ev = bridge()?.event
  if (typeof ev?.listen !== 'function') return
  try {
    await ev.listen('browser-frame', (e) => onFrame(e?.payload))
    await ev.listen('browser-live', (e) => onLive(e?.payload))
  } catch { /* stays waiting */ }
}

updateBar()
subscribe()
setInterval(poll, POLL_MS)
