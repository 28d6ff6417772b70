#include "src/shell/app_context.hpp"

#include <pthread.h>

#include "src/app/embedded_ui.hpp"
#include "src/app/identity.hpp"
#include "src/shell/texts.hpp"

namespace pellix::shell {

AppContext build_app_context() {
  AppContext ctx;
  ctx.identifier = std::string(app::kIdentifier);
  ctx.product_name = std::string(app::kProductName);
  ctx.version = std::string(app::kVersion);
  ctx.plugin_settings = app::plugin_settings();
  ctx.ui_files = app::embedded_ui_files().size();
  return ctx;
}

Result<AppContext> build_app_context_on_big_stack() {
  constexpr std::size_t kStack = 8u << 20;
  struct Job {
    AppContext ctx;
  } job;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail(std::string(texts::kContextThreadFailed));
  pthread_t thread;
  const bool made = pthread_attr_setstacksize(&attr, kStack) == 0 &&
                    pthread_create(
                        &thread, &attr,
                        [](void* p) -> void* {
                          static_cast<Job*>(p)->ctx = build_app_context();
                          return nullptr;
                        },
                        &job) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return fail(std::string(texts::kContextThreadFailed));
  pthread_join(thread, nullptr);
  return std::move(job.ctx);
}

}  // namespace pellix::shell
