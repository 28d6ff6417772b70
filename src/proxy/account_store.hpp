// The stored logins of outside platforms (accounts.json in the app's local
// data folder): one list behind one lock, mirrored to the file after every
// change. The file keeps the record's field order, so it has a writer of its
// own (the JSON library writes keys sorted).
//
// Thread-safety: every member may be called from any thread; each change holds
// the store's lock from its search to the end of its file write, so the file
// always holds one whole state of the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.hpp"

namespace pellix::proxy {

enum class AcctStatus { Ok, Expiring, Dead };

struct Account {
  std::string id;  // "{platform}:{label}", such as "douyin:main"
  std::string platform;
  std::string nickname;
  std::string avatar_url;
  AcctStatus status = AcctStatus::Ok;
  std::string note;  // why the last check failed; empty after a success
  std::optional<std::int64_t> last_ok_at;     // ms since the epoch
  std::optional<std::int64_t> last_check_at;  // ms since the epoch
  std::int64_t added_at = 0;                  // ms since the epoch
  bool operator==(const Account&) const = default;
};

std::string_view acct_status_text(AcctStatus status);

// The file's bytes: two-space indent, keys in field order, absent times as
// null, no final line break; "[]" for no accounts.
std::string accounts_file_text(const std::vector<Account>& accounts);

// The file's list; nullopt for anything that is not a valid file (a duplicate
// key, a wrong or missing field, an unknown status, a fractional or
// out-of-range time). Unknown keys are ignored.
std::optional<std::vector<Account>> parse_accounts_file(std::string_view text);

// The list as the heartbeat and the page see it: the file's nine keys and values.
Json accounts_json(const std::vector<Account>& accounts);

// Milliseconds since 1970; 0 for a clock set before it.
std::int64_t unix_millis_now();

class AccountStore {
 public:
  using Clock = std::function<std::int64_t()>;
  explicit AccountStore(Clock now = unix_millis_now) : now_(std::move(now)) {}

  // Fixes the file at data_dir/accounts.json and reads it (an unreadable or
  // invalid file starts the list empty). Only the first call counts.
  void load(const std::filesystem::path& data_dir);
  bool loaded() const;

  // A copy of the list; empty before load.
  std::vector<Account> list() const;

  // A successful login: updates the account of that id or appends a new one.
  void record_ok(std::string_view id, std::string_view platform, std::string_view nickname,
                 std::string_view avatar_url);
  // A login check; `failures` counts the consecutive failed checks including
  // this one. An unknown id creates nothing (the file is still rewritten).
  void record_check(std::string_view id, bool ok, std::string_view note, std::uint32_t failures);
  // Removes every account of exactly this id and saves; answers the new list.
  std::vector<Account> remove(std::string_view id);

 private:
  // Runs `change` on a copy of the list; the copy replaces the list only when
  // the change and its serialising went through, then the file is written.
  // A failed write is silent and leaves the file as it was.
  void change(const std::function<void(std::vector<Account>&)>& edit);

  Clock now_;
  mutable std::mutex mu_;
  std::optional<std::filesystem::path> file_;
  std::vector<Account> accounts_;
};

// The process-wide store that set-up loads once (load_accounts) and every
// caller shares; before that, reads are empty and changes do nothing.
AccountStore& account_store();
void load_accounts(const std::filesystem::path& data_dir);
std::vector<Account> accounts_store();

}  // namespace pellix::proxy
