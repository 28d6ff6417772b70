// The brain a task runs with: desktop projects only; a chosen local service
// gets its key into the credential store first, since the node reads it there.
import { brainForService, cloudBrain, serviceLabel } from '../models.js'

export async function taskBrain(models) {
  const choice = models.brainChoice()
  const thinking = models.thinking()
  if (!choice) return cloudBrain(thinking)
  const svc = models.listServices().find((s) => s.id === choice)
  if (!svc) { models.setBrainChoice(''); return undefined }
  await models.keyEnsure(svc.providerId)
  return brainForService(svc, thinking)
}

// The header's brain chip: device first, then the model.
export function brainChipText(brain, device) {
  let model = ''
  if (brain?.source === 'local' && brain.service) {
    const s = brain.service
    model = s.alias || `${s.name}[${s.model_id}]`
  } else if (brain?.source === 'cloud' && brain.thinking === 'on') {
    model = '云端模型 · 深度思考'
  }
  if (!model) return device || ''
  return device ? `${device} · ${model}` : model
}

export const choiceLabel = (models) => {
  const svc = models.listServices().find((s) => s.id === models.brainChoice())
  return svc ? serviceLabel(svc) : '云端模型'
}
