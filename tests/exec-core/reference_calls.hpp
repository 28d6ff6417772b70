// A reference reading of the tool-call rules, built straight from the public
// pieces of the parser (tag scan, invoke read, balanced cut, lenient JSON) with
// plain rescans: slow, but easy to check against the rules. The indexed parser
// must agree with it; the unit tests and the fuzz target both compare.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exec-core/src/parse.hpp"
#include "src/base/utf8.hpp"

namespace pellix::exec {

inline std::vector<ToolCall> reference_calls(std::string_view text) {
  std::vector<ToolCall> calls;
  auto tool_of = [](const Json& v) -> std::optional<std::string> {
    if (!v.is_object() || !v.contains("tool") || !v["tool"].is_string()) return std::nullopt;
    const std::string s = v["tool"];
    if (utf8::trim(s).empty()) return std::nullopt;
    return s;
  };
  auto add_json = [&](const Json& v, const std::string& name, std::size_t off) {
    ToolCall c;
    c.name = name;
    c.args = v.contains("args") ? v["args"] : Json::object();
    c.offset = off;
    calls.push_back(c);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t fp = text.find("```", pos);
    const std::size_t bp = text.find("{\"tool\"", pos);
    std::optional<DsmlTag> tag;
    for (std::size_t x = pos;;) {
      tag = scan_dsml_tag(text, x);
      if (!tag || (!tag->closing && (tag->name == "calls" || tag->name == "invoke" || tag->name == "tool_calls")))
        break;
      x = tag->end;
    }
    const std::size_t tp = tag ? tag->start : std::string_view::npos;
    const std::size_t p = std::min({fp, bp, tp});
    if (p == std::string_view::npos) break;
    if (p == fp) {
      pos = p + 3;
      const std::size_t lf = text.find('\n', p + 3);
      if (lf == std::string_view::npos) continue;
      const std::size_t end = text.find("```", lf + 1);
      if (end == std::string_view::npos) continue;
      const std::string_view content = utf8::trim(text.substr(lf + 1, end - lf - 1));
      auto v = parse_json_lenient(content);
      if (!v.ok()) continue;
      auto name = tool_of(*v);
      if (!name) continue;
      add_json(*v, *name, p);
      pos = end + 3;
    } else if (p == bp) {
      pos = p + 1;
      auto cut = cut_balanced_object(text.substr(p));
      if (!cut) continue;
      auto v = parse_json_lenient(*cut);
      if (!v.ok()) continue;
      auto name = tool_of(*v);
      if (!name) continue;
      add_json(*v, *name, p);
      pos = p + cut->size();
    } else if (tag->name == "invoke") {
      auto r = read_invoke(text, *tag);
      if (r) {
        calls.push_back(r->call);
        pos = r->end;
      } else {
        pos = tag->end;
      }
    } else {
      auto close = find_closing_tag(text, tag->end, tag->name);
      if (!close) {
        pos = tag->end;
        continue;
      }
      const std::string_view body = text.substr(tag->end, close->start - tag->end);
      bool first = true;
      for (std::size_t x = 0;;) {
        auto t = scan_dsml_tag(body, x);
        if (!t) break;
        if (t->closing || t->name != "invoke") {
          x = t->end;
          continue;
        }
        auto r = read_invoke(body, *t);
        if (!r) {
          x = t->end;
          continue;
        }
        r->call.offset += tag->end;
        if (first && utf8::trim(body.substr(0, t->start)).empty())
          r->call.offset = tag->start;
        first = false;
        calls.push_back(r->call);
        x = r->end;
      }
      pos = close->end;
    }
  }
  return calls;
}

}  // namespace pellix::exec
