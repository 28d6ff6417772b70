// A message list that follows its end: new content scrolls it down while the
// reader is near the end, never while they read further up.
import { nextTick, ref } from 'vue'

const FOLLOW_PX = 80

export function useFollowEnd() {
  const listEl = ref(null)
  const farFromEnd = ref(false)

  function nearEnd() {
    const el = listEl.value
    return !el || el.scrollHeight - el.scrollTop - el.clientHeight <= FOLLOW_PX
  }
  // force: the reader's own step (a sent message, the "to the end" button).
  function scrollEnd(force = false) {
    if (!force && !nearEnd()) return
    nextTick(() => {
      const el = listEl.value
      if (el) el.scrollTop = el.scrollHeight
    })
  }
  function onScroll() {
    farFromEnd.value = !nearEnd()
  }

  return { listEl, farFromEnd, scrollEnd, onScroll }
}
