// Links from the cloud open with the system only for these schemes.
export const LINK_SCHEMES = ['http:', 'https:', 'mailto:', 'tel:']

export function safeLinkUrl(url, base) {
  if (typeof url !== 'string' && !(url instanceof URL)) return null
  try {
    const u = new URL(String(url), base)
    return LINK_SCHEMES.includes(u.protocol) ? u.href : null
  } catch {
    return null
  }
}
