/*
 * Checks how checklist items are read from loose JSON, written back, and searched for the names of
 * files to deliver. Reading is forgiving about status and check, but an item without usable text
 * is dropped. Writing has two forms: the one for display shortens long checks, and the one for
 * records takes a limit large enough to read the same command back. The last test fixes the
 * wording of the reminder about open items.
 */
#include "exec-core/src/checklist.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pellix::exec {
namespace {

TEST(ParseChecklistItem, TextStatusAndCheck) {
  struct Case {
    const char* name;
    Json value;
    std::optional<ChecklistItem> want;
  };
  // Both lengths lie above the display limits of 60 and 400 characters. The text is cut on
  // reading, while the check stays whole because a shortened command couldn't be run.
  const std::string long_text(70, 'a');
  const std::string long_check(401, 'c');
  // A status has to match exactly; other spellings, other types and a missing status all become
  // pending. Text and check are trimmed, including the ideographic space U+3000, and a check that
  // is blank or not a string is left out.
  const Case cases[] = {
      {"plain", Json{{"text", " 写接口 "}, {"status", "doing"}}, ChecklistItem{"写接口", "doing", std::nullopt}},
      {"done with check", Json{{"text", "验收"}, {"status", "done"}, {"check", "  cargo test "}},
       ChecklistItem{"验收", "done", "cargo test"}},
      {"capitalised status is pending", Json{{"text", "x"}, {"status", "Done"}}, ChecklistItem{"x", "pending", std::nullopt}},
      {"status with blanks is pending", Json{{"text", "x"}, {"status", " done"}}, ChecklistItem{"x", "pending", std::nullopt}},
      {"status not a text", Json{{"text", "x"}, {"status", 1}}, ChecklistItem{"x", "pending", std::nullopt}},
      {"blank check is absent", Json{{"text", "x"}, {"check", " \u3000"}}, ChecklistItem{"x", "pending", std::nullopt}},
      {"check not a text", Json{{"text", "x"}, {"check", true}}, ChecklistItem{"x", "pending", std::nullopt}},
      {"long text is cut, the check kept whole to run", Json{{"text", long_text}, {"check", long_check}},
       ChecklistItem{std::string(60, 'a') + "…（已截断）", "pending", long_check}},
      {"blank text", Json{{"text", "\u3000 "}}, std::nullopt},
      {"text not a string", Json{{"text", 5}}, std::nullopt},
      {"not an object", Json::array({"text"}), std::nullopt},
      {"a bare string", Json("写接口"), std::nullopt},
      {"invalid UTF-8 kept as given", Json{{"text", " \xff\xe4 "}, {"check", "\xfe"}}, ChecklistItem{"\xff\xe4", "pending", "\xfe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = parse_checklist_item(c.value);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    // Both sides are known to be absent here, so there is nothing to compare.
    if (!got) continue;
    EXPECT_EQ(got->text, c.want->text);
    EXPECT_EQ(got->status, c.want->status);
    EXPECT_EQ(got->check, c.want->check);
  }
}

TEST(ChecklistJson, CheckOnlyWhenPresent) {
  const std::vector<ChecklistItem> items = {{"写接口", "doing", std::nullopt}, {"验收", "pending", "cargo test"}};
  EXPECT_EQ(dump_json(checklist_json(items)),
            R"({"items":[{"status":"doing","text":"写接口"},{"check":"cargo test","status":"pending","text":"验收"}]})");
  EXPECT_EQ(dump_json(checklist_json({})), R"({"items":[]})");
}

TEST(ChecklistJson, ShownChecksAreCutAndRecordsKeepThemWhole) {
  const std::string check(450, 'c');
  const std::vector<ChecklistItem> items = {{"验收", "doing", check}};
  // The cut form keeps 400 of the 450 characters and adds a note. It is no longer the command that
  // has to run.
  EXPECT_EQ(checklist_json(items)["items"][0]["check"], std::string(400, 'c') + "…（已截断）");
  // The larger limit makes the round trip exact, so a restored list runs the same command.
  const Json record = checklist_items_json(items, kCheckCommandMaxChars);
  const auto back = checklist_from_record(record);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].check, check);
  EXPECT_EQ((*back)[0].status, "doing");
  // An empty array and an array whose item has blank text are refused too, so a restored list
  // isn't silently empty.
  for (const Json& bad : {Json(nullptr), Json::array(), Json::array({Json{{"text", " "}}}), Json("x")}) {
    SCOPED_TRACE(dump_json(bad));
    EXPECT_FALSE(checklist_from_record(bad).has_value());
  }
}

// All items are marked done, which shows that finished items are searched for names as well.
std::vector<ChecklistItem> items_of(std::initializer_list<const char*> texts) {
  std::vector<ChecklistItem> out;
  for (const char* t : texts) out.push_back({t, "done", std::nullopt});
  return out;
}

TEST(DeliverableNames, KnownExtensionsInItemTexts) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<ChecklistItem> items;
    V want;
  };
  // A name is found by a known extension and extended to the left. An ASCII letter, digit or
  // underscore right after the extension rejects it, as in a.md5 and a.md_old, while Chinese text
  // or punctuation ends it, as in data.csv表格. The extension comes out in lower case, so README.MD
  // yields README.md.
  const Case cases[] = {
      {"word and android package", items_of({"写好 项目报告.docx", "打包 app-release.apk 交付"}),
       {"项目报告.docx", "app-release.apk"}},
      {"capital extension, Chinese right after another", items_of({"整理 README.MD 和 data.csv表格"}), {"README.md"}},
      {"unknown extension", items_of({"生成 out.exe 与 a.md5"}), {}},
      {"two dots", items_of({"写 lib.test.ts"}), {"lib.test.ts"}},
      {"path characters", items_of({"改 src/app\\main_v2-x.py"}), {"src/app\\main_v2-x.py"}},
      {"underscore after the extension rejects", items_of({"看 a.md_old"}), {}},
      {"punctuation after the extension is fine", items_of({"写 a.md，再写 b.txt。"}), {"a.md", "b.txt"}},
      {"a dot alone", items_of({"写 .md 文件"}), {".md"}},
      {"repeats are dropped", items_of({"a.md", "再改 a.md"}), {"a.md"}},
      {"full stop ends a sentence", items_of({"完成了。"}), {}},
      {"version numbers", items_of({"升级到 1.2.3"}), {}},
      {"invalid bytes end the name", items_of({"x\xff报告.pdf"}), {"报告.pdf"}},
      {"extension at the end of the text", items_of({"输出 总表.xlsx"}), {"总表.xlsx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deliverable_names(c.items), c.want);
  }
}

TEST(DeliverableNames, AtMostTwelve) {
  std::string text;
  // Twenty names in one item: f0 to f11 fill the twelve places, and neither the remaining eight
  // nor the second item's name gets in.
  for (int i = 0; i < 20; ++i) text += "f" + std::to_string(i) + ".txt ";
  const std::vector<ChecklistItem> items = {{text, "pending", std::nullopt}, {"more.md", "pending", std::nullopt}};
  const auto names = deliverable_names(items);
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front(), "f0.txt");
  EXPECT_EQ(names.back(), "f11.txt");
}

TEST(InProgressChecklistReminder, CountsAllListsThree) {
  // The count covers all four items, but the list stops after three.
  EXPECT_EQ(in_progress_checklist_reminder({"一", "二", "三", "四"}),
            "[系统提醒] 你自报【进行中】，但任务清单还有 4 项没勾完：一；二；三。现在直接调用工具接着干（改文件/执行命令），"
            "不要停在汇报或计划——只说不做不算干活；真被卡死，说清卡在哪、需要用户做什么。");
}

}  // namespace
}  // namespace pellix::exec
