// Pure rules of the live-view page: point mapping and key names.

// box: the canvas's on-screen box {left, top, width, height}; canvas: its
// pixel size {w, h}; frame: the page size {w, h} (0 when unknown).
// With fit on the frame is drawn letterboxed inside the box: the point is
// mapped through the drawn image, and a point in a band maps to null.
export function mapPoint({ clientX, clientY }, box, canvas, frame, fit) {
  const W = frame.w > 0 && frame.h > 0 ? frame.w : canvas.w
  const H = frame.w > 0 && frame.h > 0 ? frame.h : canvas.h
  if (!(box.width > 0 && box.height > 0 && W > 0 && H > 0)) return null
  if (!fit || !(canvas.w > 0 && canvas.h > 0)) {
    return { x: ((clientX - box.left) * W) / box.width, y: ((clientY - box.top) * H) / box.height }
  }
  const scale = Math.min(box.width / canvas.w, box.height / canvas.h)
  const dw = canvas.w * scale
  const dh = canvas.h * scale
  const px = clientX - box.left - (box.width - dw) / 2
  const py = clientY - box.top - (box.height - dh) / 2
  if (px < 0 || py < 0 || px > dw || py > dh) return null
  return { x: (px * W) / dw, y: (py * H) / dh }
}

const NAMED = {
  Enter: 'enter', Tab: 'tab', Escape: 'esc', Backspace: 'backspace', Delete: 'delete', ' ': 'space',
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right',
  Home: 'home', End: 'end', PageUp: 'pageup', PageDown: 'pagedown',
}
const MODIFIERS = new Set(['Control', 'Shift', 'Alt', 'Meta'])

// A keydown → "ctrl+alt+delete" style name, or null when nothing is sent.
export function keyName(ev) {
  const k = ev.key
  if (MODIFIERS.has(k)) return null
  let name = NAMED[k] ?? null
  if (!name && typeof k === 'string' && k.length === 1 && /^[A-Za-z0-9]$/.test(k)) name = k.toLowerCase()
  if (!name && /^F([1-9]|1[0-2])$/.test(k ?? '')) name = k.toLowerCase()
  if (!name) return null
  const mods = []
  if (ev.ctrlKey) mods.push('ctrl')
  if (ev.altKey) mods.push('alt')
  if (ev.metaKey) mods.push('meta')
  if (ev.shiftKey) mods.push('shift')
  return [...mods, name].join('+')
}

export const SIZE_VALUES = ['0x0', '1280x720', '1024x768', '1440x900', '390x844']

// The size selector's value for a browser_state answer, or null to leave it.
export function sizeFromState(st) {
  if (!st?.live || typeof st.width !== 'number' || typeof st.height !== 'number') return null
  const v = st.width > 0 && st.height > 0 ? `${st.width}x${st.height}` : '0x0'
  return SIZE_VALUES.includes(v) ? v : null
}
