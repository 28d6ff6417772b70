#include "src/node/cloud/task_report.hpp"

#include <gtest/gtest.h>

namespace pellix::node {
namespace {

TEST(TaskReport, JsonShapes) {
  EXPECT_EQ(dump_json(task_report_json(TaskReport::running("pc"))), R"({"device":"pc","status":"running"})");
  EXPECT_EQ(dump_json(task_report_json(TaskReport::done("pc", Json{{"n", 1}}))),
            R"({"device":"pc","result":{"n":1},"status":"done"})");
  EXPECT_EQ(dump_json(task_report_json(TaskReport::done("pc", Json()))),
            R"({"device":"pc","result":null,"status":"done"})");
  EXPECT_EQ(dump_json(task_report_json(TaskReport::failed("pc", "未知任务类型: "))),
            "{\"device\":\"pc\",\"error\":\"未知任务类型: \",\"status\":\"failed\"}");
}

TEST(TaskReport, EventsUrlEncodesTheId) {
  struct Case {
    const char* base;
    const char* id;
    const char* url;
  } cases[] = {
      {"https://c.example", "t-1_a.b~C9", "https://c.example/node/tasks/t-1_a.b~C9/events"},
      {"https://c.example/", "t1", "https://c.example//node/tasks/t1/events"},  // base as stored
      {"http://h", "", "http://h/node/tasks//events"},
      {"http://h", "a/../b?c#d", "http://h/node/tasks/a%2F..%2Fb%3Fc%23d/events"},
      {"http://h", "a b%", "http://h/node/tasks/a%20b%25/events"},
      {"http://h", "任", "http://h/node/tasks/%E4%BB%BB/events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(task_events_url(c.base, c.id), c.url);
  }
}

}  // namespace
}  // namespace pellix::node
