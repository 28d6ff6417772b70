#include "src/net/router.hpp"

namespace pellix::net {

namespace {
constexpr std::string_view kCatchAll = "{*rest}";
}

void Router::add(std::string pattern, std::vector<std::string> methods, RouteHandler handler) {
  Route route{std::move(methods), std::move(handler)};
  if (pattern.ends_with(kCatchAll)) {
    pattern.resize(pattern.size() - kCatchAll.size());
    prefix_.insert_or_assign(std::move(pattern), std::move(route));
  } else {
    exact_.insert_or_assign(std::move(pattern), std::move(route));
  }
}

void Router::set_fallback(RouteHandler handler) { fallback_ = std::move(handler); }

Router::Match Router::pick(const Route& route, std::string_view method, std::string rest) const {
  Match m;
  if (route.methods.empty()) {
    m.handler = &route.handler;
    m.rest = std::move(rest);
    return m;
  }
  for (const auto& allowed : route.methods) {
    if (allowed == method) {
      m.handler = &route.handler;
      m.rest = std::move(rest);
      return m;
    }
  }
  m.status = 405;
  for (const auto& allowed : route.methods) {
    if (!m.allow.empty()) m.allow += ",";
    m.allow += allowed;
  }
  return m;
}

Router::Match Router::match(std::string_view method, std::string_view path) const {
  if (auto it = exact_.find(path); it != exact_.end()) return pick(it->second, method, {});
  const Route* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& [prefix, route] : prefix_) {
    if (path.size() > prefix.size() && path.starts_with(prefix) && (best == nullptr || prefix.size() > best_len)) {
      best = &route;
      best_len = prefix.size();
    }
  }
  if (best) return pick(*best, method, std::string(path.substr(best_len)));
  Match m;
  if (fallback_) {
    m.handler = &*fallback_;
  } else {
    m.status = 404;
  }
  return m;
}

}  // namespace pellix::net
