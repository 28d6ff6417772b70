// Pull to refresh: a downward drag from the top of a scrolled-up page.
export const PULL_TRIGGER = 64
const PULL_MAX = 120
const ARM_SLOP = 8

export function pullDistance(travel) {
  return Math.min(PULL_MAX, Math.max(0, travel * 0.55))
}

export function ringOpacity(distance) {
  return Math.min(1, Math.max(0, (distance - ARM_SLOP) / 56))
}

// el: the scrolling page; opts.enabled(), opts.refresh() -> Promise, opts.onChange({ distance, pulling })
export function attachPull(el, opts) {
  let startX = 0
  let startY = 0
  let armed = false
  let pulling = false
  let distance = 0
  let busy = false
  let wasOver = false

  const set = (d, p) => {
    distance = d
    pulling = p
    opts.onChange({ distance, pulling })
  }

  el.addEventListener('touchstart', (e) => {
    armed = !busy && e.touches.length === 1 && el.scrollTop <= 0 && opts.enabled()
    pulling = false
    if (!armed) return
    startX = e.touches[0].clientX
    startY = e.touches[0].clientY
    wasOver = false
  }, { passive: true })

  el.addEventListener('touchmove', (e) => {
    if (!armed || e.touches.length !== 1) return
    const dy = e.touches[0].clientY - startY
    const dx = Math.abs(e.touches[0].clientX - startX)
    if (!pulling) {
      if (dy <= ARM_SLOP) return
      if (dx > dy) { armed = false; return }
    }
    const d = pullDistance(dy)
    const over = d >= PULL_TRIGGER
    if (over && !wasOver) { try { navigator.vibrate?.(8) } catch { /* no vibration */ } }
    wasOver = over
    set(d, true)
  }, { passive: true })

  const release = async () => {
    if (!armed) return
    armed = false
    if (!pulling) return
    if (distance >= PULL_TRIGGER) {
      busy = true
      set(PULL_TRIGGER, false)
      try { await opts.refresh() } catch { /* the view shows its own error */ }
      busy = false
    }
    set(0, false)
  }
  el.addEventListener('touchend', release)
  el.addEventListener('touchcancel', release)
}
