// Readable text of fetched pages: markup dropped, WeChat article bodies taken
// out of their page.
//
// Thread-safety: pure. Both run in time linear in the page.
#pragma once

#include <string>
#include <string_view>

namespace pellix::tools {

// Tags, scripts and styles dropped (an unclosed one ends the text), every run
// of white space one blank; character references stay as written.
std::string html_to_text(std::string_view page);

// The text of the article body (the <div> around id="js_content"), or of the
// whole page when there is none; a paid article gets the notice in front.
std::string wechat_article_to_text(std::string_view page);

}  // namespace pellix::tools
