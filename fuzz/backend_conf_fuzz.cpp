// conf.toml's [backend] table: a reading either gives origins or says why
// not, and the origins it gives survive being written back by the TOML writer.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <toml++/toml.h>

#include "fuzz/fuzz_check.hpp"
#include "src/app/backend_conf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix::app;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto got = read_backend_conf_text(text, "conf.toml", error);
  FUZZ_CHECK(!(got && !error.empty()));
  if (!got) return 0;

  toml::table backend;
  if (got->kivra_url) backend.insert("kivra_url", *got->kivra_url);
  if (got->moxdal_url) backend.insert("moxdal_url", *got->moxdal_url);
  std::ostringstream out;
  out << toml::table{{"backend", backend}};
  std::string error2;
  const auto again = read_backend_conf_text(out.str(), "conf.toml", error2);
  FUZZ_CHECK(again && error2.empty());
  FUZZ_CHECK(again->kivra_url == got->kivra_url);
  FUZZ_CHECK(again->moxdal_url == got->moxdal_url);
  return 0;
}
