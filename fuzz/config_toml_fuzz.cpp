// home-node.toml as a user or another program may have left it: a text that
// decodes encodes to the fixed layout, which decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.hpp"
#include "src/node/config_toml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix::node;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = decode_config_text(text);
  if (!first.ok()) return 0;
  const std::string encoded = encode_config(*first);
  const auto second = decode_config_text(encoded);
  FUZZ_CHECK(second.ok());
  FUZZ_CHECK(*second == *first);
  FUZZ_CHECK(encode_config(*second) == encoded);
  return 0;
}
