// Host names and addresses the views need that are settings of this build,
// not texts of the service: kept in one place so they change in one place.

// WeChat image hosts (and their sub-domains) serve full images only with wbv=2.
export const WECHAT_IMAGE_HOSTS = ['qpic.cn', 'qlogo.cn']

// Public API host of each model vendor entry and its key page.
export const VENDOR_HOSTS = {
  zhipu: 'https://open.bigmodel.cn',
  deepseek: 'https://api.deepseek.com',
  moonshot: 'https://api.moonshot.cn',
  qwen: 'https://dashscope.aliyuncs.com',
  'qwen-coding': 'https://coding.dashscope.aliyuncs.com',
  seed: 'https://ark.cn-beijing.volces.com',
  minimax: 'https://api.minimaxi.com',
  openai: 'https://api.openai.com',
  grok: 'https://api.x.ai',
  ollama: 'http://127.0.0.1:11434',
}
export const VENDOR_KEY_PAGES = {
  zhipu: 'https://open.bigmodel.cn/usercenter/apikeys',
  deepseek: 'https://platform.deepseek.com/api_keys',
  moonshot: 'https://platform.moonshot.cn/console/api-keys',
  qwen: 'https://bailian.console.aliyun.com/?apiKey=1',
  seed: 'https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey',
  minimax: 'https://platform.minimaxi.com/user-center/basic-information/interface-key',
  openai: 'https://platform.openai.com/api-keys',
  grok: 'https://console.x.ai',
  anthropic: 'https://console.anthropic.com/settings/keys',
  ollama: 'https://ollama.com/download',
}
// Key prefixes shown in the key fields' placeholders.
export const VENDOR_KEY_PREFIXES = {
  deepseek: 'sk-', moonshot: 'sk-', qwen: 'sk-', openai: 'sk-', grok: 'xai-', anthropic: 'sk-ant-', minimax: 'eyJhbGciOi',
}

// Public SMTP servers of the listed mail providers (all on port 465).
export const SMTP_SERVERS = {
  qq: 'smtp.qq.com',
  163: 'smtp.163.com',
  126: 'smtp.126.com',
  sina: 'smtp.sina.com',
  sohu: 'smtp.sohu.com',
  139: 'smtp.139.com',
  gmail: 'smtp.gmail.com',
}
export const SMTP_PORT = 465

// The Server酱 web site where the user scans in and copies the SendKey, and the key's fixed prefix.
export const SERVERCHAN_SITE = 'sct.ftqq.com'
export const SERVERCHAN_KEY_PREFIX = 'SCT'

// Artefacts handed to the system's default program: documents, media and
// archives only. Anything else (programs, scripts, macro documents) is
// downloaded instead, so a file from the cloud never runs with one click.
export const OPENABLE_ARTIFACT_EXTENSIONS = [
  'doc', 'docx', 'rtf', 'xls', 'xlsx', 'csv', 'ppt', 'pptx', 'pps', 'ppsx', 'pdf',
  'md', 'markdown', 'txt', 'log',
  'png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'heic', 'heif',
  'mp3', 'wav', 'flac', 'm4a', 'aac', 'ogg',
  'mp4', 'mov', 'avi', 'mkv', 'webm', 'flv', 'wmv',
  'zip', 'rar', '7z', 'tar', 'gz', 'bz2', 'xz',
]

// The Douyin site's two domains (sub-domains count) and the WeChat article host.
export const DOUYIN_DOMAINS = ['douyin.com', 'iesdouyin.com']
export const WECHAT_ARTICLE_HOST = 'mp.weixin.qq.com'
