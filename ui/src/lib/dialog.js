// The page's one dialog: a new ask or notice answers the open one with false.
export function createDialogService(state = { current: null }) {
  let resolveOpen = null

  function open(req, notice) {
    if (resolveOpen) answer(false)
    return new Promise((resolve) => {
      resolveOpen = resolve
      state.current = {
        title: req?.title ?? '',
        message: req?.message ?? '',
        confirmText: req?.confirmText || '确定',
        cancelText: req?.cancelText || '取消',
        danger: !!req?.danger,
        notice,
      }
    })
  }

  function answer(result) {
    const r = resolveOpen
    const wasNotice = state.current?.notice
    resolveOpen = null
    state.current = null
    if (r) r(wasNotice ? undefined : !!result)
  }

  return {
    state,
    ask: (req) => open(req, false),
    notice: (req) => open(req, true),
    answer,
  }
}
