#include "exec-core/src/risk.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pellix::exec {
namespace {

struct DangerCase {
  std::string command;
  std::optional<std::string> hit;
};

void expect_hits(const std::vector<DangerCase>& cases) {
  for (const DangerCase& c : cases) {
    SCOPED_TRACE(c.command);
    const auto got = match_dangerous_command(c.command);
    if (c.hit) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.hit);
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
}

TEST(DangerousCommand, WordsAndSeparators) {
  expect_hits({
      {"", std::nullopt},
      {"   \t\r", std::nullopt},
      {"ls -la", std::nullopt},
      // Only blank, tab and CR split words: full-width and no-break spaces do not.
      {"rm\u3000-rf x", std::nullopt},
      {"rm\u00a0-rf x", std::nullopt},
      {"rm\t-rf\rx", "rm -rf"},
      {"ls; rm -rf x", "rm -rf"},
      {"make && rm -rf x", "rm -rf"},
      {"false || rm -rf x", "rm -rf"},
      {"ls & rm -rf x", "rm -rf"},
      {"ls\nrm -rf x", "rm -rf"},
      {"(rm -rf x)", "rm -rf"},
      {"echo 'rm -rf /'", std::nullopt},
      {"a'b'c -rf", std::nullopt},
      {"r'm' -rf x", "rm -rf"},
      {"rm \"-rf x", "rm -rf"},  // an unclosed quote runs to the end: one word "-rf x"
      {";;; && ||", std::nullopt},
      {"FOO=1 BAR=2", std::nullopt},
  });
}

TEST(DangerousCommand, RecursiveForcedDelete) {
  expect_hits({
      {"sudo rm -rf /tmp/x", "rm -rf"},
      {"FOO=1 /usr/bin/RM.EXE -fr x", "rm -rf"},
      {"rm --recursive --force x", "rm -rf"},
      {"rm -Rf x", "rm -rf"},
      {"rm -r -f x", "rm -rf"},
      {"rm -r x", std::nullopt},
      {"rm -f x", std::nullopt},
      {"rm --force-all -r x", std::nullopt},
      {"rm x -rf", "rm -rf"},
      {"C:\\tools\\rm.com -rf x", "rm -rf"},
      {"sudo -u root rm -rf x", std::nullopt},  // "root" is taken as the command
      {"1A=b rm -rf x", std::nullopt},          // not an assignment: "1A=b" is the command
      {"PATH+=x rm -rf x", std::nullopt},
      {"A= rm -rf x", "rm -rf"},
  });
}

TEST(DangerousCommand, RedirectsToDisks) {
  expect_hits({
      {"echo hi > /dev/sda", "> /dev/sd"},
      {"cat x >>/DEV/SDB1", "> /dev/sd"},
      {"echo hi 1>/dev/sdc", "> /dev/sd"},
      {"echo hi >/dev/sda", "> /dev/sd"},
      {"echo hi 2> /dev/null", std::nullopt},
      {"echo '>' /dev/sda", std::nullopt},
      {"echo > /dev/sd", "> /dev/sd"},
      {"echo > /dev/s", std::nullopt},
      {"echo x>/dev/sda", "> /dev/sd"},
      // The redirect test runs before any segment.
      {"rm -rf x; echo > /dev/sda", "> /dev/sd"},
  });
}

TEST(DangerousCommand, WrappersAndShells) {
  expect_hits({
      {"nice -n 10 shutdown -h now", "shutdown"},
      {"timeout 30 mkfs.ext4 /dev/sdb1", "mkfs"},
      {"time -p rm -rf x", "rm -rf"},
      {"nohup setsid xargs rm -rf", "rm -rf"},
      {"bash -c 'rm -rf build'", "rm -rf"},
      {"cmd /c del /s /q x", "del /s"},
      {"CMD.EXE /K rd /s x", "del /s"},
      {"powershell -Command 'Remove-Item -Recurse -Force x'", "remove-item -recurse"},
      {"pwsh -NoProfile -NonInteractive Remove-Item -r x", "remove-item -recurse"},
      // Any single-dash word with a c is taken as the body flag.
      {"pwsh -NonInteractive -File x.ps1 Remove-Item -r x", std::nullopt},
      {"bash -lc \"git push -f\"", "git push --force"},
      {"sh -c 'ls; rm -rf x'", "rm -rf"},
      {"bash -c", std::nullopt},
      {"bash script.sh", std::nullopt},
      {"bash --login script.sh", std::nullopt},
      {"bash", std::nullopt},
      {"sudo", std::nullopt},
      {"sh -c 'bash -c \"rm -rf x\"'", "rm -rf"},
      // A body without a hit lets the following segments decide.
      {"bash -c 'echo ok'; format c:", "format"},
  });
}

TEST(DangerousCommand, CommandTable) {
  expect_hits({
      {"format", "format"},
      {"FORMAT.COM c: /q", "format"},
      {"shutdown /a", "shutdown"},
      {"mkfs", "mkfs"},
      {"mkf", std::nullopt},
      {"git push origin main --force-with-lease", "git push --force"},
      {"git -f push", "git push --force"},
      {"git push --forc", std::nullopt},
      {"git commit -f && git push", std::nullopt},
      {"reg delete HKCU\\Software\\x /f", "reg delete"},
      {"reg -x delete k", "reg delete"},
      {"reg query x", std::nullopt},
      {"reg", std::nullopt},
      {"dd if=/dev/zero of=disk.img", "dd if="},
      {"dd of=x", "dd if="},
      {"dd --help", std::nullopt},
      {"del /s x", "del /s"},
      {"rmdir /S x", "del /s"},
      {"del x", std::nullopt},
      {"Remove-Item -Recurse:$true x", "remove-item -recurse"},
      {"remove-item -recurse: x", "remove-item -recurse"},
      {"remove-item -rec x", std::nullopt},
  });
}

// Deep nesting is read to its end whatever shape each level takes; what it
// costs per size is measured in bench/engine_hostile_bench.
TEST(DangerousCommand, DeepNestingIsReadToTheEnd) {
  const auto nest = [](std::string_view level, int depth, std::string_view inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += level;
    return s + std::string(inner);
  };
  expect_hits({
      {nest("sh -c ", 20000, "rm -rf x"), "rm -rf"},
      {nest("sudo nice -n 5 bash -lc ", 5000, "git push -f"), "git push --force"},
      {nest("sh -c ", 20000, "echo 'rm -rf x'"), std::nullopt},
      {nest("sh -c ", 20000, "echo ok") + "; rm -rf x", "rm -rf"},
      {"sh -c \"" + nest("sh -c ", 20000, "'ls; rm -rf x'") + "\"", "rm -rf"},
      {nest("sh -c 'a b' ", 5000, "rm -rf x"), std::nullopt},
      {nest("sh ", 20000, "-c rm -rf x"), "rm -rf"},
  });
}

TEST(DangerousCommand, BadInputDoesNotCrash) {
  EXPECT_FALSE(match_dangerous_command("\xff\xfe rm\x80 -rf").has_value());
  EXPECT_EQ(match_dangerous_command("\xc3 ; rm -rf \xe4").value_or(""), "rm -rf");
  EXPECT_FALSE(match_dangerous_command(std::string("rm\0-rf", 6)).has_value());
}

TEST(CommandBaseName, StripsFolderCaseAndExecutableSuffix) {
  struct Case {
    const char* word;
    const char* want;
  };
  const Case cases[] = {
      {"C:\\Windows\\System32\\CMD.EXE", "cmd"}, {"/usr/bin/rm", "rm"}, {"format.com", "format"},
      {"dir/", ""},                              {".exe", ""},          {"x.exe.exe", "x.exe"},
      {"a.ex", "a.ex"},                          {"ÄRGER", "ärger"},    {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(command_base_name(c.word), c.want);
  }
}

TEST(RiskWords, FindsHighRiskIntentions) {
  struct Case {
    const char* text;
    bool risky;
  };
  const Case cases[] = {
      {"", false},
      {"帮我安装软件包", true},
      {"部署到服务器", true},
      {"读一下日志", false},
      {"then Git Push it", true},
      {"RM -RF the cache", true},
      {"git pull first", false},
      {"把表格清空", true},
      {"上线前检查", true},
      {"\xff\xfe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(has_risk_words(c.text), c.risky);
  }
}

}  // namespace
}  // namespace pellix::exec
