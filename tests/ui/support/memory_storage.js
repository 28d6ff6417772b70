// A localStorage stand-in for tests that run the page modules in Node.
export class MemoryStorage {
  constructor(entries = {}) { this.map = new Map(Object.entries(entries)) }
  get length() { return this.map.size }
  key(i) { return [...this.map.keys()][i] ?? null }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null }
  setItem(k, v) { this.map.set(k, String(v)) }
  removeItem(k) { this.map.delete(k) }
  toObject() { return Object.fromEntries(this.map) }
}

// A storage whose writes fail, like a full or disabled one.
export class FullStorage extends MemoryStorage {
  setItem() { throw new Error('QuotaExceededError') }
}

export const flush = () => new Promise((r) => setImmediate(r))

export function jwt(claims) {
  const b64 = (o) => Buffer.from(JSON.stringify(o)).toString('base64url')
  return `${b64({ alg: 'none' })}.${b64(claims)}.sig`
}
