#include "src/node/browser/task_payload.hpp"

#include "src/base/text_template.hpp"
#include "src/node/browser/site_list.hpp"
#include "src/node/browser/texts.hpp"

namespace pellix::node::browser {

Result<std::string> listed_task_url(const Json& payload, const std::vector<std::string>& sites) {
  auto url = json_string(payload, "url");
  if (!url) return fail(std::string(texts::kMissingUrl));
  if (!url_on_sites(*url, sites)) return fail(pellix::fill(texts::kUrlNotListed, *url));
  return *url;
}

}  // namespace pellix::node::browser
