// Model replies: the indexed tool-call parser never crashes, keeps its
// offsets inside the reply, and on short replies finds exactly the calls of
// the straight reading of the rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exec-core/src/parse.hpp"
#include "fuzz/fuzz_check.hpp"
#include "tests/exec-core/reference_calls.hpp"

namespace {
// The reference rescans from every position: keep it to replies it reads quickly.
constexpr std::size_t kReferenceMaxBytes = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix::exec;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ParsedReply got = parse_tool_calls(text);
  std::size_t last = 0;
  for (const ToolCall& c : got.calls) {
    FUZZ_CHECK(c.offset < text.size());
    FUZZ_CHECK(c.offset >= last);  // calls come in reply order
    last = c.offset;
    FUZZ_CHECK(!c.name.empty());
  }
  FUZZ_CHECK(got.calls.empty() ? got.lead_text.empty() : got.lead_text.size() <= got.calls.front().offset);
  if (size <= kReferenceMaxBytes) {
    const auto want = reference_calls(text);
    FUZZ_CHECK(got.calls.size() == want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      FUZZ_CHECK(got.calls[i].name == want[i].name);
      FUZZ_CHECK(got.calls[i].args == want[i].args);
      FUZZ_CHECK(got.calls[i].offset == want[i].offset);
    }
  }
  return 0;
}
