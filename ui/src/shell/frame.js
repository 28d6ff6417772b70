// The page's own window frame in the frameless main window.
import { currentWindow } from '../lib/bridge.js'

const ICONS = {
  min: '<path d="M0 5h10"/>',
  max: '<rect x="0.5" y="0.5" width="9" height="9"/>',
  restore: '<rect x="0.5" y="2.5" width="7" height="7"/><path d="M2.5 2.5V0.5h7v7h-2"/>',
  close: '<path d="M0 0l10 10M10 0L0 10"/>',
}
const svg = (d) => `<svg width="12" height="12" viewBox="0 0 10 10" fill="none" stroke="currentColor" stroke-width="1">${d}</svg>`
const NO_DRAG = 'button,a,input,textarea,select,label,video,img,[role="button"],[data-no-drag],.no-drag'
const HEADERS = '.topbar,.page-head,.chat-head,.session-head'

const quiet = (fn) => { try { Promise.resolve(fn()).catch(() => {}) } catch { /* ignored */ } }

export function installWindowFrame() {
  const win = currentWindow()
  if (!win) return
  const root = document.documentElement
  root.classList.add('in-shell')

  const strip = document.createElement('div')
  strip.id = 'win-frame-drag-top'
  const box = document.createElement('div')
  box.id = 'win-frame-btns'
  const make = (cls, label, icon, onClick) => {
    const b = document.createElement('button')
    b.type = 'button'
    b.className = cls
    b.title = label
    b.setAttribute('aria-label', label)
    b.innerHTML = svg(icon)
    b.addEventListener('click', () => quiet(onClick))
    box.appendChild(b)
    return b
  }
  make('wf-min', '最小化', ICONS.min, () => win.minimize())
  const maxBtn = make('wf-max', '最大化', ICONS.max, () => win.toggleMaximize())
  make('wf-close', '关闭', ICONS.close, () => win.close())
  document.body.append(strip, box)

  const follow = async () => {
    let max = false
    try { max = (await win.isMaximized()) === true } catch { return }
    const label = max ? '还原' : '最大化'
    maxBtn.title = label
    maxBtn.setAttribute('aria-label', label)
    maxBtn.innerHTML = svg(max ? ICONS.restore : ICONS.max)
    root.classList.toggle('is-max', max)
  }
  follow()
  quiet(() => win.onResized?.(() => follow()))

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return
    const t = e.target instanceof Element ? e.target : null
    if (!t) return
    const inStrip = t === strip
    if (!inStrip && (!t.closest(HEADERS) || t.closest(NO_DRAG))) return
    if (e.detail === 2) quiet(() => win.toggleMaximize())
    else quiet(() => win.startDragging())
  })
}
