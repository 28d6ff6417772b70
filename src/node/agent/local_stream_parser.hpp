// The server-sent event stream of a local model service, OpenAI or Anthropic
// style, read into answer text pieces and errors. Outside input: never throws.
//
// Thread-safety: a parser belongs to one round.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::node::agent {

// Reads a server-sent event stream piece by piece (lines may be cut anywhere,
// also inside a UTF-8 character).
class LocalStreamParser {
 public:
  struct Event {
    std::optional<std::string> text;   // a piece of answer text
    std::optional<std::string> error;  // the round ends with this
  };
  explicit LocalStreamParser(bool anthropic) : anthropic_(anthropic) {}
  // Events of every complete line in this piece, in order.
  std::vector<Event> feed(std::string_view bytes);
  std::uint64_t tokens() const { return tokens_; }
  const std::optional<Json>& last_usage() const { return usage_; }

 private:
  void line(std::string_view raw, std::vector<Event>& out);
  bool anthropic_;
  std::string buffer_;
  std::uint64_t tokens_ = 0;
  std::optional<Json> usage_;
};

}  // namespace pellix::node::agent
