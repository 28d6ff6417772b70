// Model text read as JSON and shown without markup: the repair only removes,
// strictly valid JSON reads the same leniently, every accepted value survives
// a dump and a strict read, and stripping markup keeps the text's validity.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exec-core/src/parse.hpp"
#include "fuzz/fuzz_check.hpp"
#include "src/base/json.hpp"
#include "src/base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string repaired = exec::repair_json_text(text);
  FUZZ_CHECK(repaired.size() <= text.size());

  const auto lenient = exec::parse_json_lenient(text);
  // The model reader takes no byte-order mark for white space (the repair then
  // removes it with every other zero-width character, inside strings too).
  const bool bom = text.starts_with("\xEF\xBB\xBF");
  const auto strict = parse_json(text, exec::kReplyJsonDepth);
  if (strict.ok() && !bom) {
    FUZZ_CHECK(lenient.ok());
    FUZZ_CHECK(*lenient == *strict);
  }
  if (lenient.ok()) {
    const auto again = parse_json(dump_json(*lenient), exec::kReplyJsonDepth + 1);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(*again == *lenient);
  }

  const std::string stripped = exec::strip_tool_markup(text);
  FUZZ_CHECK(stripped.size() <= text.size());
  if (text.find("DSML") == std::string_view::npos) FUZZ_CHECK(stripped == text);
  if (utf8::is_valid(text)) FUZZ_CHECK(utf8::is_valid(stripped));
  return 0;
}
