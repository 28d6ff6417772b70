// Router: exact paths and "{*rest}" catch-all prefixes, each with its methods.
// Built once, then read-only: safe to match from many threads.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/net/server_types.hpp"

namespace pellix::net {

class Router {
 public:
  // pattern: "/exact/path" or "/prefix/{*rest}" (the catch-all needs at least one
  // character, so "/prefix/" and "/prefix" do not match). Empty methods: any method.
  // A pattern added twice keeps the later route.
  void add(std::string pattern, std::vector<std::string> methods, RouteHandler handler);
  // Paths that no route matches; without one they get 404.
  void set_fallback(RouteHandler handler);

  struct Match {
    const RouteHandler* handler = nullptr;  // null: answer `status`
    int status = 0;                         // 404 or 405 when handler is null
    std::string allow;                      // for 405: the route's methods, ","-joined
    std::string rest;
  };
  // Exact paths win over prefixes; the longest prefix wins among prefixes.
  Match match(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::vector<std::string> methods;
    RouteHandler handler;
  };
  Match pick(const Route& route, std::string_view method, std::string rest) const;

  std::map<std::string, Route, std::less<>> exact_;
  std::map<std::string, Route, std::less<>> prefix_;  // key: the prefix before "{*rest}"
  std::optional<RouteHandler> fallback_;
};

}  // namespace pellix::net
