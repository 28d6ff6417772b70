// The pane "这台电脑": reading get_state and wording command failures.
export const OUTDATED_SHELL = '这台电脑的 Pellix 版本过旧，请在「我的」页更新到最新版后重试'

export function nodeFields(a) {
  return {
    joined: a?.joined === true,
    agentTasks: a?.agentTasks !== false,
    browserTasks: a?.browserTasks === true,
    online: a?.online === true,
    device: typeof a?.device === 'string' ? a.device : '',
    shares: Array.isArray(a?.shares) ? a.shares : [],
    mode: a?.mode === 'full' ? 'full' : 'default',
  }
}

// A shell that refuses or does not know a command is older than this page.
export function commandErrorText(e) {
  const text = typeof e === 'string' ? e : (e?.message ?? String(e))
  const low = text.toLowerCase()
  return low.includes('not allowed by acl') || low.includes('not found') ? OUTDATED_SHELL : text
}
