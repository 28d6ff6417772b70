#include "src/node/tools/text_codec.hpp"

#include <iconv.h>

#include <cerrno>

namespace pellix::tools {

namespace {

std::optional<std::string> convert(std::string_view in, const char* from, const char* to) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  struct Closer {
    iconv_t cd;
    ~Closer() { ::iconv_close(cd); }
  } closer{cd};
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  std::size_t used = 0;
  bool flushed = false;
  while (!flushed) {
    char* dst = out.data() + used;
    std::size_t dst_left = out.size() - used;
    // Once all input is taken, a null source flushes the shift state.
    const bool flushing = src_left == 0;
    const std::size_t rc = flushing ? ::iconv(cd, nullptr, nullptr, &dst, &dst_left)
                                    : ::iconv(cd, &src, &src_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (rc == static_cast<std::size_t>(-1)) {
      if (errno != E2BIG) return std::nullopt;  // EILSEQ, or EINVAL for a sequence cut off at the end
      out.resize(out.size() * 2);
      continue;
    }
    flushed = flushing;
  }
  out.resize(used);
  return out;
}

}  // namespace

std::optional<std::string> decode_non_utf8_text(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return convert(bytes.substr(3), "UTF-8", "UTF-8");
  if (bytes.substr(0, 2) == "\xFF\xFE") return convert(bytes.substr(2), "UTF-16LE", "UTF-8");
  if (bytes.substr(0, 2) == "\xFE\xFF") return convert(bytes.substr(2), "UTF-16BE", "UTF-8");
  return convert(bytes, "GB18030", "UTF-8");
}

std::optional<std::string> encode_gb18030(std::string_view utf8_text) {
  return convert(utf8_text, "UTF-8", "GB18030");
}

}  // namespace pellix::tools
