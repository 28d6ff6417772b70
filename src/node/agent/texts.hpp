// The agent task runner's own texts, byte for byte.
#pragma once

#include <string_view>

namespace pellix::node::agent::texts {

}  // namespace pellix::node::agent::texts
