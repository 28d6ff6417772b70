#include "src/shell/gtk/app_scheme.hpp"

#include <brotli/decode.h>
#include <webkit2/webkit2.h>

#include "src/app/capability.hpp"
#include "src/app/embedded_ui.hpp"
#include "src/app/ui_page_policy.hpp"
#include "src/proxy/ui_files.hpp"

namespace pellix::shell {

namespace {

// Whole-file decode: the pages are small and served once per load.
bool unbrotli(std::string_view in, std::string& out) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return false;
  std::size_t avail_in = in.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(in.data());
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buf[1 << 16];
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = sizeof buf;
    auto* next_out = reinterpret_cast<uint8_t*>(buf);
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(st);
  return r == BROTLI_DECODER_RESULT_SUCCESS;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  auto packed = app::find_compressed_ui_file(path);
  auto* body = new std::string();
  if (!packed || !unbrotli(*packed, *body)) {
    delete body;
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()), nullptr);
  // The stream owns the bytes it reads from.
  g_object_set_data_full(G_OBJECT(stream), "pellix-body", body, [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  webkit_uri_scheme_response_set_content_type(response, std::string(proxy::ui_content_type(path)).c_str());
  if (app::is_ui_page_path(path)) {
    static const std::string origin = std::string(app::kAppScheme) + "://" + std::string(app::kAppSchemeHost);
    static const std::string csp = app::ui_page_csp(std::span(&origin, 1));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme() {
  const std::string scheme(app::kAppScheme);
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme.c_str());
}

std::string app_page_url(const std::string& page) {
  return std::string(app::kAppScheme) + "://" + std::string(app::kAppSchemeHost) + "/" + page;
}

}  // namespace pellix::shell
