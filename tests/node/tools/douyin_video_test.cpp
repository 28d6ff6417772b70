#include "src/node/tools/douyin_video.hpp"

#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "src/base/base64.hpp"
#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/node/node_log.hpp"
#include "src/node/screen_files.hpp"
#include "src/node/tools/texts.hpp"
#include "tests/node/tools/raw_listener.hpp"
#include "tests/support/co_run.hpp"
#include "tests/support/fake_agent_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_files.hpp"

namespace pellix::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using exec::ToolOutcome;
using testing::FakeReply;

constexpr const char* kToken = "node-token-1f3a";

std::string png_of(std::size_t size) {
  std::string bytes(size, 'p');
  bytes.replace(0, 4, "\x89PNG");
  return bytes;
}

class DouyinVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_config("full", server_.url() + "//");
    store_ = node::make_config_store(dir_ / "home-node.toml");
    // node.log of this process lands in the test's folder when no test set another.
    node::set_node_dir(dir_.path());
  }
  void write_config(const std::string& mode, const std::string& base_url) {
    pellix::testing::write_test_file(dir_ / "home-node.toml", "[server]\nbase_url = \"" + base_url +
                                                                  "\"\ntoken = \"" + kToken + "\"\n[node]\nmode = \"" +
                                                                  mode + "\"\n");
    store_ = node::make_config_store(dir_ / "home-node.toml");
  }
  void reply(FakeReply r) {
    server_.on("/node/douyin/video", [r](const net::ServerRequest&) { return r; });
  }
  ToolOutcome call(Json args, std::string session = "s1", DouyinVideoTimings timings = {}) {
    return testing::run_co(pool_.get_executor(),
                           douyin_video_with(std::move(args), store_, dir_.path(), std::move(session), timings), 30s);
  }
  ToolOutcome share(std::string session = "s1") { return call(Json{{"share_url", " 7.99 复制打开抖音 https://v.douyin.com/x/ \n"}}, session); }
  std::vector<fs::path> screens() const {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir_ / "screens", ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    return out;
  }

  boost::asio::thread_pool pool_{2};
  testing::TempDir dir_;
  testing::FakeAgentServer server_;
  std::shared_ptr<node::ConfigStore> store_;
};

TEST_F(DouyinVideoTest, RequestShape) {
  reply({200, {{"Content-Type", "application/json"}}, R"({"title":"t"})"});
  const ToolOutcome out = share();
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.value, (Json{{"title", "t"}}));
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/node/douyin/video");
  EXPECT_EQ(*net::find_header(reqs[0].headers, "x-node-token"), kToken);
  EXPECT_EQ(*net::find_header(reqs[0].headers, "content-type"), "application/json");
  EXPECT_EQ(parse_json(reqs[0].body).value(), (Json{{"share_url", "7.99 复制打开抖音 https://v.douyin.com/x/"}}));
}

TEST_F(DouyinVideoTest, FramePictureIsSavedOnlyWhenItIsAPng) {
  const std::string png = png_of(64);
  reply({200, {}, dump_json(Json{{"frames_b64", " " + base64_encode(png) + "\n"}, {"title", "t"}})});
  const ToolOutcome out = share();
  ASSERT_TRUE(out.ok) << out.error;
  ASSERT_TRUE(out.value.contains("image"));
  const std::string name = out.value["image"];
  EXPECT_TRUE(name.starts_with("douyin-s1-") && name.ends_with(".png")) << name;
  EXPECT_FALSE(out.value.contains("frames_b64"));
  EXPECT_EQ(read_file(dir_ / "screens" / name).value_or(""), png);
  // The cloud's screenshot fetch serves it.
  const Result<Json> served = node::read_screen_file(dir_.path(), Json{{"name", name}});
  ASSERT_TRUE(served.ok());
  EXPECT_EQ((*served)["b64"], base64_encode(png));

  struct Case {
    const char* label;
    Json frames;
    std::string session;
  };
  const Case nothing_saved[] = {
      {"a JPEG", base64_encode("\xff\xd8\xff\xe0 jpeg"), "s2"},
      {"one byte over the limit", base64_encode(png_of(kFramePictureLimit + 1)), "s2"},
      {"no padding", std::string(base64_encode(png_of(64))).substr(0, 86), "s2"},
      {"not a text", 5, "s2"},
      {"empty", "", "s2"},
      {"a session id with a slash", base64_encode(png), "a/b"},
      {"a session id of dots", base64_encode(png), ".."},
  };
  for (const auto& c : nothing_saved) {
    SCOPED_TRACE(c.label);
    reply({200, {}, dump_json(Json{{"frames_b64", c.frames}, {"n", 1}})});
    const ToolOutcome o = share(c.session);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value, (Json{{"n", 1}}));
  }
  EXPECT_EQ(screens().size(), 1u);

  reply({200, {}, dump_json(Json{{"frames_b64", base64_encode(png_of(kFramePictureLimit))}})});
  const ToolOutcome exact = share("s3");
  ASSERT_TRUE(exact.ok);
  EXPECT_TRUE(exact.value.contains("image"));
  EXPECT_EQ(screens().size(), 2u);
}

TEST_F(DouyinVideoTest, Replies) {
  struct Case {
    const char* label;
    FakeReply reply;
    bool ok;
    Json value;         // when ok
    std::string error;  // when not
  };
  const Case cases[] = {
      {"an array passes", {200, {}, R"([1,{"frames_b64":"x"}])"}, true, Json::parse(R"([1,{"frames_b64":"x"}])"), ""},
      {"error in a 2xx reply passes", {201, {}, R"({"error":"partial"})"}, true, Json{{"error", "partial"}}, ""},
      {"non-JSON 500", {500, {}, "<html>oops"}, false, {}, fill(texts::kResolverNotJson, "500 Internal Server Error")},
      {"unknown status", {599, {}, ""}, false, {}, fill(texts::kResolverNotJson, "599 <unknown status code>")},
      {"500 with error", {500, {}, R"({"error":"视频不存在"})"}, false, {}, fill(texts::kResolverFailed, "视频不存在")},
      {"error not a text", {502, {}, R"({"error":7})"}, false, {}, fill(texts::kResolverFailed, texts::kResolverNoContent)},
      {"an array with a 4xx", {404, {}, "[]"}, false, {}, fill(texts::kResolverFailed, texts::kResolverNoContent)},
      {"a reply over the cap reads as empty", {200, {}, "\"" + std::string(kResolverReplyLimit, 'a') + "\""}, false, {},
       fill(texts::kResolverNotJson, "200 OK")},
      {"invalid UTF-8 is replaced", {200, {}, "{\"t\":\"a\xff\"}"}, true, Json{{"t", "a\xef\xbf\xbd"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    reply(c.reply);
    const ToolOutcome out = share();
    ASSERT_EQ(out.ok, c.ok) << out.error;
    if (c.ok) EXPECT_EQ(out.value, c.value);
    else EXPECT_EQ(out.error, c.error);
  }
}

TEST_F(DouyinVideoTest, GatesInOrder) {
  reply({200, {}, "{}"});
  write_config("Full", server_.url());
  EXPECT_EQ(share().error, texts::kToolNeedsFull);
  write_config("full", server_.url());
  for (const Json& args : {Json::object(), Json{{"share_url", " \t\n"}}, Json{{"share_url", 42}}}) {
    SCOPED_TRACE(dump_json(args));
    EXPECT_EQ(call(args).error, texts::kShareUrlMissing);
  }
  write_config("full", "///");
  // The gate read the file; the base comes from that cached copy.
  EXPECT_EQ(share().error, texts::kNoBaseUrl);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DouyinVideoTest, ServerDownStalledOrRedirecting) {
  {
    RawListener closed;  // a port that is free once the listener has gone
    write_config("full", "http://127.0.0.1:" + std::to_string(closed.port()));
  }
  const std::string down = share().error;
  EXPECT_TRUE(down.starts_with("解析服务没连上（") && down.ends_with("），稍后再试")) << down;

  RawListener stall("127.0.0.1", [](int fd) { RawListener::drain(fd); });
  write_config("full", "http://127.0.0.1:" + std::to_string(stall.port()));
  const std::string stalled = call(Json{{"share_url", "x"}}, "s1", {300ms}).error;
  EXPECT_TRUE(stalled.starts_with("解析服务没连上（")) << stalled;

  testing::FakeOrigin elsewhere;
  elsewhere.on("/{*rest}", [](const net::ServerRequest&) { return FakeReply{200, {}, "{}"}; });
  reply({302, {{"Location", elsewhere.url() + "/node/douyin/video"}}, ""});
  write_config("full", server_.url());
  EXPECT_EQ(share().error, fill(texts::kResolverNotJson, "302 Found"));
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(DouyinVideoTest, NodeLogHoldsNoSecret) {
  reply({200, {}, dump_json(Json{{"frames_b64", base64_encode(png_of(16))}})});
  ASSERT_TRUE(share().ok);
  reply({500, {}, "x"});
  (void)share();
  const std::optional<fs::path> log_dir = node::node_dir();
  ASSERT_TRUE(log_dir);
  const std::string log = read_file(*log_dir / "node.log").value_or("");
  EXPECT_EQ(log.find(kToken), std::string::npos);
  EXPECT_EQ(log.find("v.douyin.com"), std::string::npos);
}

}  // namespace
}  // namespace pellix::tools
