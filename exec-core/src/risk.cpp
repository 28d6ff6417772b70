#include "exec-core/src/risk.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "exec-core/src/texts.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

namespace {

using Words = std::vector<std::string>;

struct Token {
  enum class Kind { Word, Separator, Redirect } kind;
  std::string text;
};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Every character that matters to the splitter is ASCII, and UTF-8 never
// reuses ASCII bytes inside a multi-byte character, so reading bytes is
// the same as reading characters here (invalid bytes just join the word).
std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::string word;
  char quote = 0;
  const auto push_word = [&] {
    if (!word.empty()) out.push_back({Token::Kind::Word, std::move(word)});
    word.clear();
  };
  const auto push_separator = [&] {
    push_word();
    out.push_back({Token::Kind::Separator, {}});
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      else word.push_back(c);
      continue;
    }
    switch (c) {
      case ' ': case '\t': case '\r':
        push_word();
        break;
      case '\n': case '(': case ')': case ';':
        push_separator();
        break;
      case '&': case '|':
        if (i + 1 < s.size() && s[i + 1] == c) ++i;
        push_separator();
        break;
      case '"': case '\'':
        quote = c;
        break;
      case '>':
        if (i + 1 < s.size() && s[i + 1] == '>') ++i;
        // A bare file-descriptor number ("2>") is part of the redirect.
        if (!word.empty() && std::all_of(word.begin(), word.end(), is_ascii_digit)) word.clear();
        push_word();
        out.push_back({Token::Kind::Redirect, {}});
        break;
      default:
        word.push_back(c);
    }
  }
  push_word();
  return out;
}

bool redirects_to_disk(const std::vector<Token>& tokens) {
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::Kind::Word || tokens[i - 1].kind != Token::Kind::Redirect) continue;
    const std::string target = utf8::to_lower(tokens[i].text);
    if (target.size() >= 7 && target.starts_with("/dev/sd")) return true;
  }
  return false;
}

std::vector<Words> segments_of(std::vector<Token>&& tokens) {
  std::vector<Words> out;
  Words current;
  for (Token& t : tokens) {
    if (t.kind == Token::Kind::Word) {
      current.push_back(std::move(t.text));
    } else if (t.kind == Token::Kind::Separator && !current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool is_env_assignment(std::string_view w) {
  const std::size_t eq = w.find('=');
  if (eq == std::string_view::npos || eq == 0 || is_ascii_digit(w[0])) return false;
  return std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(eq), is_word_char);
}

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

bool is_body_flag(std::string_view lw) {
  if (lw == "-c" || lw == "/c" || lw == "/k") return true;
  if (lw.size() >= 8 && lw.starts_with("-command")) return true;
  return lw.size() >= 2 && lw[0] == '-' && lw[1] != '-' && contains(lw, 'c');
}

std::optional<std::string_view> command_hit(std::string_view base, const Words& args) {
  if (base.size() >= 4 && base.starts_with("mkfs")) return texts::kHitMkfs;
  const auto any_arg = [&](auto pred) { return std::any_of(args.begin(), args.end(), pred); };
  if (base == "rm") {
    bool recursive = false;
    bool force = false;
    for (const std::string& a : args) {
      if (a == "--force") force = true;
      else if (a == "--recursive") recursive = true;
      else if (a.starts_with("--")) continue;
      else if (a.starts_with("-")) {
        recursive = recursive || contains(a, 'r');
        force = force || contains(a, 'f');
      }
    }
    if (recursive && force) return texts::kHitRmRf;
    return std::nullopt;
  }
  if (is_one_of(base, {"rd", "del", "rmdir"})) {
    if (any_arg([](const std::string& a) { return a == "/s"; })) return texts::kHitDelS;
    return std::nullopt;
  }
  if (base == "dd") {
    if (any_arg([](const std::string& a) { return a.size() >= 3 && (a.starts_with("if=") || a.starts_with("of=")); }))
      return texts::kHitDd;
    return std::nullopt;
  }
  if (base == "reg") {
    const auto verb = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !a.starts_with("-"); });
    if (verb != args.end() && *verb == "delete") return texts::kHitRegDelete;
    return std::nullopt;
  }
  if (base == "git") {
    const bool push = any_arg([](const std::string& a) { return a == "push"; });
    const bool force = any_arg([](const std::string& a) { return a == "-f" || (a.size() >= 7 && a.starts_with("--force")); });
    if (push && force) return texts::kHitGitPushForce;
    return std::nullopt;
  }
  if (base == "format") return texts::kHitFormat;
  if (base == "shutdown") return texts::kHitShutdown;
  if (base == "remove-item") {
    if (any_arg([](const std::string& a) {
          return a == "-r" || a == "-recurse" || (a.size() > 8 && a.starts_with("-recurse") && a[8] == ':');
        }))
      return texts::kHitRemoveItemRecurse;
    return std::nullopt;
  }
  return std::nullopt;
}

// A segment's words; every word from `as_is_from` on holds no character the
// splitter acts on. Shell bodies are suffixes of their segment, so the one
// pass that finds `as_is_from` serves every nesting level.
struct SegmentWords {
  std::span<const std::string> words;
  std::size_t as_is_from = 0;

  SegmentWords suffix(std::size_t from) const {
    return {words.subspan(from), as_is_from > from ? as_is_from - from : 0};
  }
};

SegmentWords segment_words(const Words& words) {
  std::size_t as_is_from = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].find_first_of(" \t\r\n();&|\"'>") != std::string::npos) as_is_from = i + 1;
  }
  return {words, as_is_from};
}

// What one segment says: a hit, nothing, or a shell body to read in turn.
// A body whose words hold no character the splitter acts on would split
// back into the same words, so it is handed on as those words.
struct SegmentVerdict {
  std::optional<std::string_view> hit;
  std::optional<std::string> body;
  std::optional<SegmentWords> body_words;
};

SegmentVerdict judge_segment(const SegmentWords& segment) {
  const std::span<const std::string> w = segment.words;
  const std::size_t n = w.size();
  std::size_t p = 0;
  while (p < n && is_env_assignment(w[p])) ++p;
  const auto skip_options = [&] {
    ++p;
    while (p < n && (is_env_assignment(w[p]) || w[p].starts_with("-"))) ++p;
  };
  while (p < n) {
    const std::string base = command_base_name(w[p]);
    if (is_one_of(base, {"sudo", "doas", "exec", "nohup", "xargs", "stdbuf", "ionice", "setsid", "command",
                         "busybox", "taskset", "start-process"})) {
      skip_options();
      continue;
    }
    if (is_one_of(base, {"time", "nice", "timeout"})) {
      skip_options();
      if (p < n && is_ascii_digit(w[p][0])) ++p;  // a duration or a priority
      continue;
    }
    if (is_one_of(base, {"sh", "zsh", "ksh", "cmd", "bash", "dash", "pwsh", "powershell"})) {
      for (std::size_t j = p + 1; j < n; ++j) {
        if (!is_body_flag(utf8::to_lower(w[j]))) continue;
        if (j + 1 == n) return {};
        if (j + 1 >= segment.as_is_from) return {std::nullopt, std::nullopt, segment.suffix(j + 1)};
        std::string body;
        for (std::size_t k = j + 1; k < n; ++k) {
          if (k > j + 1) body.push_back(' ');
          body += w[k];
        }
        return {std::nullopt, std::move(body), std::nullopt};
      }
      return {};
    }
    Words args;
    args.reserve(n - p - 1);
    for (std::size_t k = p + 1; k < n; ++k) args.push_back(utf8::to_lower(w[k]));
    return {command_hit(base, args), std::nullopt, std::nullopt};
  }
  return {};
}

}  // namespace

std::string command_base_name(std::string_view word) {
  std::string lower = utf8::to_lower(word);
  const std::size_t slash = lower.find_last_of("/\\");
  if (slash != std::string::npos) lower.erase(0, slash + 1);
  if (lower.size() >= 4 && (lower.ends_with(".exe") || lower.ends_with(".com"))) lower.resize(lower.size() - 4);
  return lower;
}

std::optional<std::string_view> match_dangerous_command(std::string_view command) {
  // Shell bodies are read with an explicit stack rather than recursion, so a
  // deeply nested "sh -c sh -c ..." cannot exhaust the call stack. A body's
  // segments are read before the segments that follow its shell.
  struct Level {
    std::vector<Words> segments;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  std::string text(command);
  while (true) {
    std::vector<Token> tokens = tokenize(text);
    if (redirects_to_disk(tokens)) return texts::kHitDevRedirect;
    stack.push_back(Level{segments_of(std::move(tokens))});
    std::optional<std::string> body;
    while (!stack.empty() && !body) {
      Level& level = stack.back();
      if (level.next == level.segments.size()) {
        stack.pop_back();
        continue;
      }
      SegmentVerdict v = judge_segment(segment_words(level.segments[level.next++]));
      while (v.body_words) v = judge_segment(*v.body_words);
      if (v.hit) return v.hit;
      body = std::move(v.body);
    }
    if (!body) return std::nullopt;
    text = std::move(*body);
  }
}

bool has_risk_words(std::string_view text) {
  const std::string lower = utf8::to_lower(text);
  return std::any_of(texts::kRiskWords.begin(), texts::kRiskWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

}  // namespace pellix::exec
