import { test } from 'node:test'
import assert from 'node:assert/strict'
import { pbkdf2Sync } from 'node:crypto'
import { createAppLock, lockKey, sameText, sleepThresholdMs } from '../../ui/src/lib/applock.js'
import { FullStorage, MemoryStorage } from './support/memory_storage.js'

function lockFor(uid = 'u1', storage = new MemoryStorage()) {
  let now = 1_000_000
  const lock = createAppLock({ storage, now: () => now })
  lock.load(uid)
  return { lock, storage, advance: (ms) => { now += ms } }
}

test('enabling refuses bad PINs and a mismatched repetition', async () => {
  const { lock, storage } = lockFor()
  for (const [pin, repeat, msg] of [
    ['123', '123', '密码得是 4~6 位数字'],
    ['1234567', '1234567', '密码得是 4~6 位数字'],
    ['12a4', '12a4', '密码得是 4~6 位数字'],
    ['１２３４', '１２３４', '密码得是 4~6 位数字'],
    ['1234', '1243', '两次输入的密码不一样'],
  ]) await assert.rejects(lock.enable({ pin, repeat }), { message: msg }, pin)
  assert.equal(storage.length, 0)
  assert.equal(lock.state.locked, false)
})

test('the record holds a PBKDF2-HMAC-SHA-256 hash of the PIN with 150000 rounds; the page locks at once', async () => {
  const { lock, storage } = lockFor('u1')
  await lock.enable({ pin: '246810', repeat: '246810', delay: '300' })
  const r = JSON.parse(storage.getItem(lockKey('u1')))
  assert.equal(r.v, 1)
  assert.equal(r.iter, 150000)
  assert.equal(Buffer.from(r.salt, 'base64').length, 16)
  assert.equal(r.hash, pbkdf2Sync('246810', Buffer.from(r.salt, 'base64'), 150000, 32, 'sha256').toString('base64'))
  assert.equal(r.bio, false)
  assert.equal(r.delay, '300')
  assert.equal('credId' in r, false)
  assert.equal(lock.state.locked, true)
  assert.equal(await lock.verifyPin('246811'), false)
  assert.equal(lock.state.locked, true)
  assert.equal(await lock.verifyPin('246810'), true)
  assert.equal(lock.state.locked, false)
})

test('a stored lock starts locked; another version or no hash counts as none', () => {
  const storage = new MemoryStorage({
    [lockKey('a')]: JSON.stringify({ v: 1, salt: 'AA==', iter: 1, hash: 'x' }),
    [lockKey('b')]: JSON.stringify({ v: 2, salt: 'AA==', iter: 1, hash: 'x' }),
    [lockKey('c')]: JSON.stringify({ v: 1 }),
    [lockKey('d')]: '{nope',
  })
  const lock = createAppLock({ storage })
  for (const [uid, locked] of [['a', true], ['b', false], ['c', false], ['d', false], ['a', true], ['anon', false]]) {
    lock.load(uid)
    assert.equal(lock.state.locked, locked, uid)
    assert.equal(lock.state.enabled, locked, uid)
  }
})

test('hidden for 59 s does not lock at delay "60"; 60 s does', async () => {
  const { lock, advance } = lockFor()
  await lock.enable({ pin: '1234', repeat: '1234', delay: '60' })
  await lock.verifyPin('1234')
  lock.onHidden()
  advance(59_000)
  lock.onVisible()
  assert.equal(lock.state.locked, false)
  lock.onHidden()
  advance(60_000)
  lock.onVisible()
  assert.equal(lock.state.locked, true)
})

test('sleep check: with "now" an active visible page stays open on a late tick, a real sleep locks', async () => {
  const { lock, advance } = lockFor()
  await lock.enable({ pin: '1234', repeat: '1234', delay: 'now' })
  await lock.verifyPin('1234')
  lock.sleepCheck(false)
  for (const gap of [5000, 5600, 7000, 9900]) {
    advance(gap)
    lock.sleepCheck(false)
    assert.equal(lock.state.locked, false, `gap ${gap}`)
  }
  advance(30_000)
  lock.sleepCheck(false)
  assert.equal(lock.state.locked, true)
})

test('sleep thresholds: the delay while hidden, the delay plus 5 s while visible', () => {
  assert.deepEqual(
    [['60', true], ['60', false], ['300', false], [undefined, true], ['now', true], ['now', false]].map(([d, h]) => sleepThresholdMs(d, h)),
    [60000, 65000, 305000, 60000, 0, 10000],
  )
})

test('disable and delay changes', async () => {
  const { lock, storage } = lockFor()
  await assert.rejects(lock.disable('1234'), { message: '应用锁没开' })
  assert.equal(lock.setDelay('300'), false)
  await lock.enable({ pin: '1234', repeat: '1234' })
  assert.equal(lock.state.delay, '60')
  assert.equal(lock.setDelay('now'), true)
  assert.equal(JSON.parse(storage.getItem(lockKey('u1'))).delay, 'now')
  await assert.rejects(lock.disable('4321'), { message: '密码不对，关不了' })
  await lock.disable('1234')
  assert.equal(storage.getItem(lockKey('u1')), null)
  assert.equal(lock.state.locked, false)
  assert.equal(lock.state.enabled, false)
})

test('a storage that cannot write leaves the lock off', async () => {
  const { lock } = lockFor('u1', new FullStorage())
  await assert.rejects(lock.enable({ pin: '1234', repeat: '1234' }), { message: '本机存储不可用，开不了应用锁' })
  assert.equal(lock.state.enabled, false)
  assert.equal(lock.state.locked, false)
})

test('the forgotten-PIN reset removes the record', async () => {
  const { lock, storage } = lockFor()
  await lock.enable({ pin: '1234', repeat: '1234' })
  lock.forget()
  assert.equal(storage.getItem(lockKey('u1')), null)
  lock.load('u1')
  assert.equal(lock.state.locked, false)
})

test('constant-time comparison', () => {
  assert.equal(sameText('abc', 'abc'), true)
  assert.equal(sameText('abc', 'abd'), false)
  assert.equal(sameText('abc', 'ab'), false)
  assert.equal(sameText('abc', null), false)
})
