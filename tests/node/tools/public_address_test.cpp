#include "src/node/tools/public_address.hpp"

#include <gtest/gtest.h>

#include "src/node/tools/texts.hpp"

namespace pellix::tools {
namespace {

TEST(FetchUrlHost, TakesTheLowerCasedHost) {
  struct Case {
    const char* url;
    const char* host;  // null: refused
  };
  const Case cases[] = {
      {"http://Example.COM/path", "example.com"},
      {"https://user:pw@localhost:8080/", "localhost"},
      {"http://a@b@Host.cn:99?q#f", "host.cn"},
      {"http://host.cn?x=@evil.cn", "host.cn"},
      {"http://host.cn#@evil.cn", "host.cn"},
      {"http://[::1]:8080/", "["},
      {"http://ÄBC.de/", "äbc.de"},
      {"http:// spaced.cn /", "spaced.cn"},
      {"http://", nullptr},
      {"http://user@:80/", nullptr},
      {"HTTP://example.com/", nullptr},
      {"ftp://example.com/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Result<std::string> host = fetch_url_host(c.url);
    if (c.host) {
      ASSERT_TRUE(host.ok()) << host.error();
      EXPECT_EQ(*host, c.host);
    } else {
      ASSERT_FALSE(host.ok());
      EXPECT_EQ(host.error(), texts::kOnlyHttp);
    }
  }
}

TEST(IsNonPublicIp, RangesByPrefix) {
  struct Case {
    const char* address;
    bool refused;
  };
  const Case cases[] = {
      {"127.0.0.1", true},        {"10.1.2.3", true},          {"172.31.255.255", true},   {"192.168.1.1", true},
      {"172.32.0.1", false},      {"100.128.0.1", false},      {"100.64.0.1", true},       {"169.254.1.1", true},
      {"0.1.2.3", true},          {"192.0.2.7", true},         {"198.18.0.1", true},       {"198.19.255.255", true},
      {"198.20.0.1", false},      {"198.51.100.1", true},      {"203.0.113.9", true},      {"224.0.0.1", true},
      {"239.255.255.255", true},  {"240.0.0.1", true},         {"255.255.255.255", true},  {"8.8.8.8", false},
      {"223.255.255.255", false}, {"::", true},                {"::1", true},              {"::ffff:10.0.0.1", true},
      {"::ffff:8.8.8.8", false},  {"fc00::1", true},           {"fdff::1", true},          {"fe80::1", true},
      {"fe90::1", true},          {"febf::1", true},           {"fec0::1", true},          {"feff::1", true},
      {"ff02::1", true},          {"ff00::", true},            {"::10.0.0.1", true},       {"::8.8.8.8", false},
      {"64:ff9b::a00:1", true},   {"64:ff9b::808:808", false}, {"2002:a00:1::", true},     {"2002:808:808::", false},
      {"2001:4860::8888", false}, {"fbff::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_non_public_ip(boost::asio::ip::make_address(c.address)), c.refused);
  }
}

TEST(IsNonPublicHost, NamesAndLiterals) {
  struct Case {
    const char* host;
    bool refused;
  };
  const Case cases[] = {
      {"", true},           {"localhost", true},       {"a.localhost", true},      {"printer.local", true},
      {"nas.home.arpa", true}, {"db.internal", true},  {"intranet", true},         {"[", true},
      {"127.0.0.1", true},  {"10.1.2.3", true},        {"172.31.255.255", true},   {"192.168.1.1", true},
      {"172.32.0.1", false}, {"100.128.0.1", false},   {"example.com", false},     {"127.1", false},
      {"0x7f.0.0.1", false}, {"localhost.example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_non_public_host(c.host), c.refused);
  }
}

}  // namespace
}  // namespace pellix::tools
