#include "src/node/tools/fs_ops.hpp"

#include <array>

#include "src/base/text_template.hpp"
#include "src/node/tools/fs_op_list.hpp"
#include "src/node/tools/texts.hpp"

namespace pellix::tools {

namespace {

using OpFn = Result<Json> (*)(node::ConfigStore&, const Json&);

struct Op {
  std::string_view name;
  OpFn fn;
};

constexpr std::array<Op, 7> kOps = {{{"read", fs_read},
                                     {"list", fs_list},
                                     {"write", fs_write},
                                     {"search", fs_search},
                                     {"mkdir", fs_mkdir},
                                     {"delete", fs_delete},
                                     {"rename", fs_rename}}};

}  // namespace

Result<Json> handle_fs_op(node::ConfigStore& config, std::string_view op, const Json& args) {
  for (const auto& o : kOps) {
    if (o.name == op) return o.fn(config, args);
  }
  return fail(fill(texts::kUnknownFsOp, op));
}

}  // namespace pellix::tools
