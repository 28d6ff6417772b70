// Memory pane grouping and outcomes; no DOM.
export const KIND_ORDER = ['feedback', 'preference', 'fact', 'interest', 'routine', 'profile', 'reference', 'decision']
export const FOLD_ABOVE = 12

// Active memories by kind in the fixed order, then other kinds one group each as they come.
export function memoryGroups(memories) {
  const active = memories.filter((m) => m.status === 'active')
  const kinds = [...KIND_ORDER, ...new Set(active.map((m) => m.kind).filter((k) => !KIND_ORDER.includes(k)))]
  return kinds.map((kind) => ({ kind, items: active.filter((m) => m.kind === kind) })).filter((g) => g.items.length)
}

export const pendingOf = (memories) => memories.filter((m) => m.status === 'pending')
export const activeCount = (memories) => memories.filter((m) => m.status === 'active').length
export const startsFolded = (memories) => activeCount(memories) > FOLD_ABOVE

// The memory is no longer pending (confirmed elsewhere): the action's aim is met.
export const alreadyDone = (error) => String(error?.message ?? '').includes('只有待确认')
