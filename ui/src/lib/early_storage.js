// The page's first import: old-prefix keys move before any other module is
// evaluated, since several read local storage while they load.
import { migrateOldKeys } from './storage.js'

migrateOldKeys()
