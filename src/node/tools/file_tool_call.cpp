#include "src/node/tools/file_tool_call.hpp"

#include <array>

#include "exec-core/src/text_utils.hpp"

namespace pellix::tools {

namespace {

struct Mapping {
  std::string_view tool;
  std::string_view op;
};

constexpr std::array<Mapping, 7> kFileTools = {{{"read_file", "read"},
                                                {"list_files", "list"},
                                                {"write_file", "write"},
                                                {"search", "search"},
                                                {"mkdir", "mkdir"},
                                                {"delete", "delete"},
                                                {"rename", "rename"}}};

Json share_path_args(const std::string& share, const std::string& path) { return Json{{"share", share}, {"path", path}}; }

// A non-negative JSON integer, else the fallback.
std::uint64_t paging_arg(const Json& args, std::string_view key, std::uint64_t fallback) {
  const Json* m = json_member(args, key);
  if (!m || !m->is_number_integer()) return fallback;
  if (!m->is_number_unsigned() && m->get<std::int64_t>() < 0) return fallback;
  return m->get<std::uint64_t>();
}

}  // namespace

std::optional<FileToolCall> file_tool_call(std::string_view name, const std::string& share,
                                           const std::string& call_path, const Json& tool_args) {
  const Mapping* map = nullptr;
  for (const auto& m : kFileTools) {
    if (m.tool == name) map = &m;
  }
  if (!map) return std::nullopt;
  FileToolCall call{std::string(map->op), share_path_args(share, call_path), {}};
  if (name == "search") {
    for (const char* key : {"pattern", "glob"}) {
      if (const Json* v = json_member(tool_args, key)) call.args[key] = *v;
    }
  } else if (name == "write_file" || name == "rename") {
    const char* key = name == "rename" ? "to" : "text";
    const Json* v = json_member(tool_args, key);
    call.args[key] = v ? *v : Json("");
    if (name == "write_file") {
      // One mkdir of the parent creates every missing level, as one per level
      // would, but resolves the path once instead of once per level (a
      // 2000-level path cost minutes that way). An absolute path's first piece
      // is empty: nothing to create there.
      const std::size_t slash = call_path.rfind('/');
      if (slash != std::string::npos && slash > 0)
        call.mkdirs_first.push_back(share_path_args(share, call_path.substr(0, slash)));
    }
  }
  return call;
}

Json page_read_reply(Json reply, const Json& tool_args) {
  if (!reply.is_object()) return reply;
  auto it = reply.find("text");
  if (it == reply.end() || !it->is_string()) return reply;
  const std::uint64_t offset = paging_arg(tool_args, "offset", 1);
  const std::uint64_t limit = paging_arg(tool_args, "limit", 0);
  *it = exec::page_file_text(it->get_ref<const std::string&>(), offset, limit);
  return reply;
}

}  // namespace pellix::tools
