// First, before any module that reads local storage.
import './lib/early_storage.js'
import { createApp } from 'vue'
import App from './App.vue'
import './style.css'
import { REFRESH_EVERY_MS } from './lib/refresh.js'
import { SLEEP_CHECK_MS } from './lib/applock.js'
import { createUpdatePrompt } from './lib/update.js'
import { inShell, invoke } from './lib/bridge.js'
import { appLock, auth, dialogs, refreshRegistry } from './services.js'
import { installWindowFrame } from './shell/frame.js'
import { installCopyMenu } from './shell/copymenu.js'
import { installCodeCopy } from './shell/codecopy.js'

document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    appLock.onHidden()
  } else {
    appLock.onVisible()
    auth.maybeRefresh()
    refreshRegistry.trigger()
  }
})
setInterval(() => appLock.sleepCheck(document.hidden), SLEEP_CHECK_MS)
window.addEventListener('focus', () => refreshRegistry.trigger())
window.addEventListener('pageshow', (e) => { if (e.persisted) refreshRegistry.trigger() })
setInterval(() => { if (!document.hidden) refreshRegistry.trigger() }, REFRESH_EVERY_MS)

createApp(App).mount('#app')

installCodeCopy()
installWindowFrame()
if (inShell()) {
  createUpdatePrompt({ invoke: (cmd) => invoke(cmd), ask: dialogs.ask, notice: dialogs.notice }).start()
}
installCopyMenu()
document.addEventListener('dragover', (e) => e.preventDefault())
document.addEventListener('drop', (e) => e.preventDefault())
