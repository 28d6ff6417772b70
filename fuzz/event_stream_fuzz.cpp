// A local model service's event stream: the first byte picks the API style and
// the cut points, the rest is the stream. Fed in pieces it gives the same
// events, token count and usage as fed whole.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "src/node/agent/local_stream_parser.hpp"

namespace {

using pellix::node::agent::LocalStreamParser;

bool same(const LocalStreamParser::Event& a, const LocalStreamParser::Event& b) {
  return a.text == b.text && a.error == b.error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool anthropic = (data[0] & 1) != 0;
  const std::size_t step = 1 + (data[0] >> 1);  // 1..128 bytes a piece
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  LocalStreamParser whole(anthropic);
  const auto want = whole.feed(stream);

  LocalStreamParser cut(anthropic);
  std::vector<LocalStreamParser::Event> got;
  for (std::size_t at = 0; at < stream.size(); at += step) {
    for (auto& ev : cut.feed(stream.substr(at, step))) got.push_back(std::move(ev));
  }
  FUZZ_CHECK(got.size() == want.size());
  for (std::size_t i = 0; i < want.size(); ++i) FUZZ_CHECK(same(got[i], want[i]));
  FUZZ_CHECK(cut.tokens() == whole.tokens());
  FUZZ_CHECK(cut.last_usage() == whole.last_usage());
  return 0;
}
