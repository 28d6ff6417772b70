#include "src/node/douyin_login_state.hpp"

namespace pellix::node {

DouyinLogin DouyinLoginRecord::get() const {
  std::lock_guard lk(mu_);
  return login_;
}

void DouyinLoginRecord::set(DouyinLogin login) {
  std::lock_guard lk(mu_);
  login_ = std::move(login);
}

void DouyinLoginRecord::clear() {
  std::lock_guard lk(mu_);
  login_ = DouyinLogin{};
}

DouyinLoginRecord& douyin_login_record() {
  static auto* record = new DouyinLoginRecord();  // never freed: used to the last thread's end
  return *record;
}

DouyinCheckFailures& douyin_check_failures() {
  static DouyinCheckFailures failures;
  return failures;
}

}  // namespace pellix::node
