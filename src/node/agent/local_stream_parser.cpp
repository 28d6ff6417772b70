#include "src/node/agent/local_stream_parser.hpp"

#include "src/base/text_template.hpp"
#include "src/base/utf8.hpp"
#include "src/node/agent/llm_texts.hpp"

namespace pellix::node::agent {

namespace {

constexpr std::size_t kMaxLineBytes = 16u << 20;  // a line longer than this is dropped

}  // namespace

std::vector<LocalStreamParser::Event> LocalStreamParser::feed(std::string_view bytes) {
  std::vector<Event> out;
  // The kept tail holds no line break: search only what arrives, so a long
  // line fed in small pieces is not rescanned piece after piece.
  std::size_t search_from = buffer_.size();
  buffer_.append(bytes);
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = buffer_.find('\n', search_from);
    search_from = nl + 1;
    if (nl == std::string::npos) break;
    line(std::string_view(buffer_).substr(from, nl + 1 - from), out);
    from = nl + 1;
  }
  buffer_.erase(0, from);
  if (buffer_.size() > kMaxLineBytes) buffer_.clear();
  return out;
}

void LocalStreamParser::line(std::string_view raw, std::vector<Event>& out) {
  const std::string decoded = utf8::make_valid(raw);
  const std::string_view l = utf8::trim(decoded);
  if (l.size() <= 4 || !l.starts_with("data:")) return;
  const std::string_view payload = utf8::trim(l.substr(5));
  if (payload.empty() || payload == "[DONE]") return;
  auto parsed = parse_json(payload);
  if (!parsed.ok() || !parsed->is_object()) return;
  const Json& ev = *parsed;
  if (anthropic_) {
    const std::string type = json_string_or(ev, "type");
    if (type == "error") {
      const Json* msg = ev.contains("error") ? json_member(ev["error"], "message") : nullptr;
      out.push_back(Event{std::nullopt, pellix::fill(texts::kLocalModelError,
                                                     msg && msg->is_string() ? msg->get<std::string>()
                                                                             : std::string(texts::kUnknownError))});
    } else if (type == "message_delta") {
      if (const Json* usage = json_member(ev, "usage")) {
        if (auto t = json_u64(*usage, "output_tokens")) tokens_ = *t;
        usage_ = *usage;
      }
    } else if (type == "content_block_delta") {
      if (const Json* delta = json_object(ev, "delta")) {
        if (auto t = json_string(*delta, "text")) out.push_back(Event{std::move(*t), std::nullopt});
      }
    }
    return;
  }
  if (const Json* choices = json_array(ev, "choices"); choices && !choices->empty()) {
    if (const Json* delta = json_object((*choices)[0], "delta")) {
      if (auto t = json_string(*delta, "content")) out.push_back(Event{std::move(*t), std::nullopt});
    }
  }
  if (const Json* usage = json_member(ev, "usage")) {
    if (auto t = json_u64(*usage, "completion_tokens")) tokens_ = *t;
    usage_ = *usage;
  }
  if (const Json* err = json_member(ev, "error")) {
    const Json* msg = json_member(*err, "message");
    out.push_back(Event{std::nullopt, pellix::fill(texts::kLocalModelError,
                                                   msg && msg->is_string() ? msg->get<std::string>()
                                                                           : std::string(texts::kUnknownError))});
  }
}

}  // namespace pellix::node::agent
