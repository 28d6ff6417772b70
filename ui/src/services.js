// The page's singletons: sign-in state, request layer, app lock, dialogs.
import { computed, reactive, ref } from 'vue'
import { createAuth, uidOf } from './lib/auth.js'
import { createApi } from './lib/api.js'
import { createModelStore } from './lib/models.js'
import { createAppLock } from './lib/applock.js'
import { createDialogService } from './lib/dialog.js'
import { createRefreshRegistry } from './lib/refresh.js'
import { appVersion } from './lib/bridge.js'

export const authState = reactive({ ready: false, user: null, accessToken: '', exp: 0 })
export const auth = createAuth({ state: authState })
export const session = reactive({
  ready: computed(() => authState.ready),
  user: computed(() => authState.user),
  loggedIn: computed(() => !!authState.user),
  isAdmin: computed(() => authState.user?.role === 'admin'),
  uid: computed(() => uidOf(authState)),
  token: computed(() => authState.accessToken),
})

export const shared = reactive({ watchChanges: 0, notesDisabled: false })
export const api = createApi(auth, shared)
export const models = createModelStore({ api, auth })

export const lockState = reactive({ enabled: false, bio: false, delay: '60', locked: false })
export const appLock = createAppLock({ state: lockState })

export const dialogState = reactive({ current: null })
export const dialogs = createDialogService(dialogState)

export const refreshRegistry = createRefreshRegistry()
export const registerRefresh = (cb) => refreshRegistry.register(cb)

// "v" and the shell's version; the UI's own version outside the shell.
export const UI_VERSION = '0.4.0'
export const versionText = ref('v' + UI_VERSION)
appVersion().then((v) => { if (v) versionText.value = 'v' + v })

export { copyText } from './shell/clipboard.js'
export { openExternal } from './shell/opener.js'

// The task session view's header, drawn by the root view in its top bar.
export const taskHeader = reactive({ on: false, projectName: '', title: '', live: false, brain: '', chip: '', openLive: null })

// The notes store lives for the whole page: every view that lists notes shares it.
import { createNotesStore } from './lib/notes_store.js'
export const notesState = reactive({})
export const notesTrash = reactive({})
export const notes = createNotesStore({ api, state: notesState, trash: notesTrash, signedIn: () => !!authState.user })
registerRefresh(() => notes.sync(false))
