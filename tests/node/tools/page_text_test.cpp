#include "src/node/tools/page_text.hpp"

#include <gtest/gtest.h>

#include "src/node/tools/texts.hpp"

namespace pellix::tools {
namespace {

TEST(HtmlToText, MarkupScriptsAndSpaces) {
  struct Case {
    const char* page;
    const char* text;
  };
  const Case cases[] = {
      {"<p>Hello <b>world</b></p>", "Hello world"},
      {"<style>p{}</style>Visible<script>var a='<b>';</script> tail", "Visible tail"},
      {"<SCRIPT>x</SCRIPT>ok", "ok"},
      {"before<script>never closed", "before"},
      {"before<style>never closed", "before"},
      {"a<b", "a"},
      {"a &amp; b&nbsp;c", "a &amp; b&nbsp;c"},
      {"  lots\t\nof\u3000 space  ", "lots of space"},
      {"x<br>y", "x y"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(html_to_text(c.page), c.text);
  }
}

TEST(WechatArticleToText, TakesTheArticleDiv) {
  struct Case {
    const char* label;
    std::string page;
    std::string text;
  };
  const std::string notice = std::string(texts::kPaidArticleNotice) + "\n";
  const Case cases[] = {
      {"article body only",
       R"(<title>T</title><div class="x" id="js_content"><p>正文第一段</p><div>内层</div></div><div>页脚</div>)",
       "正文第一段 内层"},
      {"nested divs and a lookalike tag",
       R"(<div id="js_content"><div><DIV>alpha</DIV></div><divx>beta</div>c</div>after)", "alpha beta"},
      {"no marker: whole page", "<p>just a page</p>", "just a page"},
      {"marker without a div in front", R"(<p id="js_content">x</p> y)", "x y"},
      {"unclosed article: whole page", R"(head <div id="js_content"><div>a)", "head a"},
      {"short article: whole page", R"(<h1>标题</h1><div id="js_content">短</div>)", "标题 短"},
      {"paid article", R"(<div id="js_content">正文摘要很长</div><i class="mp-pay-preview-filter"></i>)",
       notice + "正文摘要很长"},
      {"paid summary", R"(<p class="pay__summary-content">摘要</p>)", notice + "摘要"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(wechat_article_to_text(c.page), c.text);
  }
}

TEST(PageText, HostileInputDoesNotCrash) {
  for (const std::string page : {std::string(1000, '<'), std::string("<div id=\"js_content\"") + std::string(500, '<'),
                                 std::string("\xff\xfe<div"), std::string(R"(id="js_content")")}) {
    (void)html_to_text(page);
    (void)wechat_article_to_text(page);
  }
}

}  // namespace
}  // namespace pellix::tools
