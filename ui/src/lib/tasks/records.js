// Local records of the task views: acceptance, queue, read marks, templates.
// Unreadable records count as absent; failed writes are dropped.
import { lsGetJson, lsSet } from '../storage.js'

const accKey = (sid) => `pellix-task-acc-${sid}`
const queueKey = (sid) => `pellix-task-queue-${sid}`
const readKey = (sid) => `pellix-task-read-${sid}`
const tplKey = (uid) => `pellix-task-tpl-${uid}`
const isObj = (v) => v && typeof v === 'object' && !Array.isArray(v)

export const ACC_EVENT = 'pellix-acc'
export const TPL_EVENT = 'pellix-tpl'
export const announce = (name) => { try { window.dispatchEvent(new Event(name)) } catch { /* no window */ } }

export function emptyAcc() {
  return { criteria: '', launchedAt: 0, acceptedAt: 0, elapsedSec: 0, accSeq: null, tplId: '', tplUid: '' }
}

export function readAcc(sid, s) {
  const r = lsGetJson(accKey(sid), s)
  return isObj(r) ? { ...emptyAcc(), ...r } : null
}
export const writeAcc = (sid, rec, s) => lsSet(accKey(sid), JSON.stringify(rec), s)

export function readQueue(sid, s) {
  const r = lsGetJson(queueKey(sid), s)
  return Array.isArray(r) ? r.filter(isObj).map((q) => ({ text: String(q.text ?? ''), imgs: Array.isArray(q.imgs) ? q.imgs : [] })) : []
}
export const writeQueue = (sid, list, s) => lsSet(queueKey(sid), JSON.stringify(list), s)

export function readMark(sid, s) {
  const r = lsGetJson(readKey(sid), s)
  return isObj(r) && typeof r.at === 'number' ? r.at : 0
}
export const writeReadMark = (sid, at, s) => lsSet(readKey(sid), JSON.stringify({ at }), s)

const order = (t) => t.lastRunAt || t.createdAt || 0
export function readTemplates(uid, s) {
  const r = lsGetJson(tplKey(uid), s)
  return (Array.isArray(r) ? r.filter((t) => isObj(t) && t.id) : []).sort((a, b) => order(b) - order(a))
}
export function writeTemplates(uid, list, s) {
  return lsSet(tplKey(uid), JSON.stringify(list), s)
}

export function templateId(nowMs = Date.now(), rand = Math.random) {
  let tail = ''
  for (let i = 0; i < 6; i++) tail += Math.floor(rand() * 36).toString(36)
  return nowMs.toString(36) + tail
}

// Same id replaces, a new one goes first.
export function saveTemplate(uid, tpl, s) {
  const list = readTemplates(uid, s)
  const at = list.findIndex((t) => t.id === tpl.id)
  if (at >= 0) list[at] = tpl; else list.unshift(tpl)
  writeTemplates(uid, list, s)
  return list
}

// A template's goal: the first message without its criteria tail.
export function goalOf(firstText, criteria) {
  let goal = String(firstText ?? '')
  const c = String(criteria ?? '').trim()
  if (c && goal.trimEnd().endsWith(c)) {
    goal = goal.trimEnd().slice(0, goal.trimEnd().length - c.length).trimEnd()
    if (goal.endsWith('验收标准：')) goal = goal.slice(0, -'验收标准：'.length).trimEnd()
  }
  return goal
}

export const launchGoal = (goal, criteria) => (criteria ? `${goal}\n\n验收标准：${criteria}` : goal)
