#include "src/node/browser/site_list.hpp"

#include <gtest/gtest.h>

#include "src/node/browser/task_payload.hpp"
#include "src/node/browser/texts.hpp"

namespace pellix::node::browser {
namespace {

TEST(SiteListTest, OnlyHttpOnTheListedHostsAndTheirSubdomains) {
  const std::vector<std::string> sites = {"xueqiu.com"};
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://xueqiu.com/", true},
      {"https://XueQiu.COM/v5/stock?symbol=SH600000", true},
      {"http://stock.xueqiu.com:8080/x", true},
      {"https://xueqiu.com./x", true},
      {"https://xueqiu.com", true},
      {"https://evilxueqiu.com/", false},
      {"https://xueqiu.com.evil.com/", false},
      {"https://xueqiu.com@evil.com/", false},
      {"https://evil.com\\@xueqiu.com/", false},
      {"https://evil.com#@xueqiu.com", false},
      {"https://evil.com?.xueqiu.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://xueqiu.com/", false},
      {"https://192.168.1.1/", false},
      {"https://0x7f.1/", false},
      {"https://[::1]/", false},
      {"https://xueqiu%2ecom/", false},
      {"https://xue\tqiu.com/", false},
      {" https://xueqiu.com/", false},
      {"https://xueqiu.com:abc/", false},
      {"https://:443/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_on_sites(c.url, sites), c.ok);
  }
}

TEST(SiteListTest, PayloadWithoutATextUrlOrOffTheList) {
  const std::vector<std::string> sites = {"xueqiu.com"};
  EXPECT_EQ(listed_task_url(Json::object(), sites).error(), texts::kMissingUrl);
  EXPECT_EQ(listed_task_url(Json{{"url", 5}}, sites).error(), texts::kMissingUrl);
  EXPECT_EQ(listed_task_url(Json::array(), sites).error(), texts::kMissingUrl);
  EXPECT_EQ(listed_task_url(Json{{"url", "file:///etc/passwd"}}, sites).error(),
            "这个地址不在浏览器任务的站点名单里，不开: file:///etc/passwd");
  EXPECT_EQ(*listed_task_url(Json{{"url", "https://xueqiu.com/a"}}, sites), "https://xueqiu.com/a");
}

}  // namespace
}  // namespace pellix::node::browser
