// The update prompt: asks before installing, remembers a declined version for
// the page's life and classifies install failures.
export const CHECK_FIRST_MS = 5000
export const CHECK_EVERY_MS = 45000
export const RETRY_PAUSE_MS = 10 * 60 * 1000

export function errorText(err) {
  if (typeof err === 'string') return err
  if (err && typeof err.message === 'string') return err.message
  try { return String(err ?? '') } catch { return '' }
}

export function classifyInstallError(err) {
  const text = errorText(err)
  if (/signed for version .* but the update endpoint announced/i.test(text)) {
    return { kind: 'data', text: '更新包和清单上写的版本号对不上（发版时版本标错了），这次装不上。已经跳过，等下个版本再更新。' }
  }
  if (text.includes('no-update')) {
    return { kind: 'stale', text: '刚才那个新版已经下架了，正在按最新清单再查一次。' }
  }
  if (/timeout/i.test(text)) {
    return { kind: 'net', text: '下载超时了，网络可能不稳。十分钟后会自动再试，也可以点「再试一次」。' }
  }
  if (/network|request|connect|dns|proxy|tls|ssl|http/i.test(text)) {
    return { kind: 'net', text: '连不上更新服务器，检查一下网络或代理。十分钟后会自动再试，也可以点「再试一次」。' }
  }
  return { kind: 'other', text: text ? '安装没完成：' + text.slice(0, 160) : '安装没完成，原因没拿到。' }
}

// deps: invoke(cmd), ask(req) -> Promise<bool>, notice(req), now()
export function createUpdatePrompt(deps) {
  const now = deps.now ?? (() => Date.now())
  const st = { declined: null, unusable: null, retryAt: 0, open: false, installing: false }

  async function install(version) {
    st.installing = true
    deps.notice({
      title: `正在更新到 v${version}`,
      message: '安装包在后台下载，装完会自动重开 Pellix，这会儿可以继续用。',
      confirmText: '好',
    })
    try {
      await deps.invoke('install_update')
      return
    } catch (e) {
      const c = classifyInstallError(e)
      if (c.kind === 'data') st.unusable = version
      else if (c.kind !== 'stale') st.retryAt = now() + RETRY_PAUSE_MS
      st.installing = false
      st.open = true
      let again
      try {
        again = await deps.ask({ title: '这次没更新成', message: c.text, confirmText: '再试一次', cancelText: '知道了' })
      } finally {
        st.open = false
      }
      if (again) {
        st.retryAt = 0
        return install(version)
      }
    }
  }

  async function check() {
    if (st.open || st.installing || (st.retryAt && now() < st.retryAt)) return
    let version
    try { version = await deps.invoke('update_state') } catch { return }
    if (typeof version !== 'string' || !version || version === st.declined || version === st.unusable) return
    if (st.open || st.installing) return
    st.open = true
    let yes
    try {
      yes = await deps.ask({
        title: `发现新版本 v${version}`,
        message: '是否立即更新？更新会下载新安装包并自动安装重启。',
        confirmText: '立即更新',
        cancelText: '暂不更新',
      })
    } finally {
      st.open = false
    }
    if (!yes) {
      st.declined = version
      return
    }
    await install(version)
  }

  function start() {
    setTimeout(() => {
      check()
      setInterval(check, CHECK_EVERY_MS)
    }, CHECK_FIRST_MS)
  }

  return { state: st, check, start }
}
