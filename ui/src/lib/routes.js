// Hash routes of the main page and the hash each tab writes back.
export const TABS = ['tasks', 'feed', 'notes', 'settings']

const TABLE = {
  chat: { tab: 'tasks' },
  tasks: { tab: 'tasks' },
  home: { tab: 'tasks' },
  notes: { tab: 'notes' },
  feed: { tab: 'feed', segment: 'feed' },
  digest: { tab: 'feed', segment: 'digest' },
  accounts: { tab: 'settings', pane: 'accounts' },
  mine: { tab: 'settings', pane: 'account' },
  subs: { tab: 'settings', pane: 'subs' },
  settings: { tab: 'settings' },
  'desktop-settings': { tab: 'settings', pane: 'desktop' },
  'model-settings': { tab: 'settings', pane: 'model' },
}

export function routeFromHash(hash, notesDisabled = false) {
  let h = String(hash ?? '')
  if (h.startsWith('#/')) h = h.slice(2)
  else if (h.startsWith('#')) h = h.slice(1)
  const r = Object.hasOwn(TABLE, h) ? { ...TABLE[h] } : { tab: 'tasks' }
  if (r.tab === 'notes' && notesDisabled) return { tab: 'feed', segment: 'feed' }
  return r
}

export function hashForTab(tab, segment) {
  if (tab === 'notes') return '#/notes'
  if (tab === 'feed') return segment === 'digest' ? '#/digest' : '#/feed'
  if (tab === 'settings') return '#/settings'
  return ''
}
