// A detail view pushes a history entry on mount; the back step closes it.
import { onBeforeUnmount, onMounted } from 'vue'

export function useDetailHistory(state, close) {
  let pushed = false
  let done = false
  const onPop = () => {
    if (done) return
    done = true
    close()
  }
  onMounted(() => {
    history.pushState(state, '')
    pushed = true
    window.addEventListener('popstate', onPop)
  })
  onBeforeUnmount(() => window.removeEventListener('popstate', onPop))
  // The back button: one step back when the entry is ours, else close at once.
  return function back() {
    if (done) return
    if (pushed) history.back()
    else onPop()
  }
}
