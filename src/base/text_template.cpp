/*
 * Copies the template byte by byte in one pass, taking the next argument at each "{}" until none
 * is left to insert.
 */
#include "src/base/text_template.hpp"

namespace pellix {

std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(tmpl.size() + 32);
  auto arg = args.begin();
  std::size_t i = 0;
  while (i < tmpl.size()) {
    if (arg != args.end() && tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}') {
      out.append(*arg++);
      i += 2;
    } else {
      out.push_back(tmpl[i++]);
    }
  }
  return out;
}

}  // namespace pellix
