// Host names of outside sites that the local tools treat specially.
#pragma once

#include <string_view>

namespace pellix::tools::sites {

// Official-account article pages: their body is taken out of the page.
inline constexpr std::string_view kWechatArticleHost = "mp.weixin.qq.com";
// The Douyin login cookies are the ones set for this domain and its subdomains.
inline constexpr std::string_view kDouyinCookieDomain = ".douyin.com";

}  // namespace pellix::tools::sites
