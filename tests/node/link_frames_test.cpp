#include "src/node/cloud/link_frames.hpp"

#include <gtest/gtest.h>

namespace pellix::node {
namespace {

TEST(LinkWsUrl, SchemesSlashesAndEmpty) {
  struct Case {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://cloud.example.com///", "wss://cloud.example.com/node/ws"},
      {"https://cloud.example.com", "wss://cloud.example.com/node/ws"},
      {"http://127.0.0.1:8080/", "ws://127.0.0.1:8080/node/ws"},
      {"ftp://x", "ftp://x/node/ws"},
      {"", "/node/ws"},
      {"https://a/http://b", "wss://a/ws://b/node/ws"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(link_ws_url(c.base), c.url);
  }
}

TEST(LinkFrames, OutboundAreByteExact) {
  EXPECT_EQ(auth_frame("tok", "pc-01"), R"({"auth":{"name":"pc-01","token":"tok","version":"0.8.5"}})");
  EXPECT_EQ(auth_frame("", ""), R"({"auth":{"name":"","token":"","version":"0.8.5"}})");
  EXPECT_EQ(ack_frame("t-1"), R"({"ack":{"task_id":"t-1"}})");
  EXPECT_EQ(ack_frame(""), R"({"ack":{"task_id":""}})");
  EXPECT_EQ(session_inventory_frame({}), R"({"session_inventory":{"sessions":[]}})");
  EXPECT_EQ(session_inventory_frame({"a", "b"}), R"({"session_inventory":{"sessions":["a","b"]}})");
  EXPECT_EQ(ping_frame(Json{{"control", "default"}, {"accounts", Json::array()}}),
            R"({"ping":{"accounts":[],"control":"default"}})");
  EXPECT_EQ(auth_frame("令牌", "机器"), "{\"auth\":{\"name\":\"机器\",\"token\":\"令牌\",\"version\":\"0.8.5\"}}");
}

TEST(LinkFrames, ReadyOnlyForBooleanTrue) {
  struct Case {
    const char* text;
    bool ready;
  } cases[] = {
      {R"({"ready":true})", true},
      {R"({"ready":true,"motd":"hi"})", true},
      {R"({"ready":"true"})", false},
      {R"({"ready":1})", false},
      {R"({"ready":false})", false},
      {R"([true])", false},
      {R"(true)", false},
      {R"({})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_ready_frame(*parse_json(c.text)), c.ready);
  }
}

TEST(LinkFrames, CloudTaskDefaults) {
  CloudTask full = read_cloud_task(*parse_json(R"({"id":"t1","type":"fs_list","payload":{"share":"d"},"x":1})"));
  EXPECT_EQ(full.id, "t1");
  EXPECT_EQ(full.type, "fs_list");
  EXPECT_EQ(full.payload, Json({{"share", "d"}}));

  CloudTask bare = read_cloud_task(*parse_json(R"({"id":7,"type":null})"));
  EXPECT_EQ(bare.id, "");
  EXPECT_EQ(bare.type, "");
  EXPECT_EQ(bare.payload, Json::object());

  CloudTask null_payload = read_cloud_task(*parse_json(R"({"payload":null})"));
  EXPECT_TRUE(null_payload.payload.is_null());

  CloudTask not_object = read_cloud_task(*parse_json(R"("task")"));
  EXPECT_EQ(not_object.id, "");
  EXPECT_EQ(not_object.payload, Json::object());
}

TEST(LinkFrames, ClassifyInbound) {
  struct Case {
    const char* text;
    InboundKind kind;
  } cases[] = {
      {R"({"task":{}})", InboundKind::Task},
      {R"({"task":{},"llm_delta":{}})", InboundKind::Task},
      {R"({"llm_accepted":{"id":"r"}})", InboundKind::Relay},
      {R"({"llm_keepalive":{"id":"r"}})", InboundKind::Relay},
      {R"({"llm_delta":{"id":"r"}})", InboundKind::Relay},
      {R"({"llm_done":{"id":"r"}})", InboundKind::Relay},
      {R"({"llm_err":{"id":"r"}})", InboundKind::Relay},
      {R"({"web_search_res":{"id":"r"}})", InboundKind::Relay},
      {R"({"ready":true})", InboundKind::Other},
      {R"([1,2])", InboundKind::Other},
      {R"("task")", InboundKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(classify_inbound(*parse_json(c.text)), c.kind);
  }
}

}  // namespace
}  // namespace pellix::node
