#include "src/proxy/account_store.hpp"

#include <chrono>
#include <limits>

#include "src/base/files.hpp"

namespace pellix::proxy {

namespace {

constexpr std::string_view kFileName = "accounts.json";
constexpr std::string_view kTempName = "accounts.json.tmp";
constexpr std::size_t kMaxFileBytes = 16u << 20;

std::string json_text(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string time_text(const std::optional<std::int64_t>& t) { return t ? std::to_string(*t) : "null"; }

std::optional<AcctStatus> status_of(std::string_view text) {
  if (text == "ok") return AcctStatus::Ok;
  if (text == "expiring") return AcctStatus::Expiring;
  if (text == "dead") return AcctStatus::Dead;
  return std::nullopt;
}

bool read_text(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// An integer that fits a signed 64-bit time; floats and larger numbers are not.
std::optional<std::int64_t> time_value(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// Absent or null: nullopt inside; a value of another kind: failure.
bool read_optional_time(const Json& obj, const char* key, std::optional<std::int64_t>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  out = time_value(*it);
  return out.has_value();
}

std::optional<Account> account_of(const Json& obj) {
  if (!obj.is_object()) return std::nullopt;
  Account a;
  std::string status;
  if (!read_text(obj, "id", a.id) || !read_text(obj, "platform", a.platform) ||
      !read_text(obj, "nickname", a.nickname) || !read_text(obj, "avatar_url", a.avatar_url) ||
      !read_text(obj, "status", status) || !read_text(obj, "note", a.note))
    return std::nullopt;
  auto st = status_of(status);
  if (!st) return std::nullopt;
  a.status = *st;
  if (!read_optional_time(obj, "last_ok_at", a.last_ok_at) ||
      !read_optional_time(obj, "last_check_at", a.last_check_at))
    return std::nullopt;
  auto added = obj.find("added_at");
  if (added == obj.end()) return std::nullopt;
  auto t = time_value(*added);
  if (!t) return std::nullopt;
  a.added_at = *t;
  return a;
}

}  // namespace

std::string_view acct_status_text(AcctStatus status) {
  switch (status) {
    case AcctStatus::Ok:
      return "ok";
    case AcctStatus::Expiring:
      return "expiring";
    case AcctStatus::Dead:
      return "dead";
  }
  return "ok";
}

std::string accounts_file_text(const std::vector<Account>& accounts) {
  if (accounts.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    const Account& a = accounts[i];
    out += "  {\n";
    out += "    \"id\": " + json_text(a.id) + ",\n";
    out += "    \"platform\": " + json_text(a.platform) + ",\n";
    out += "    \"nickname\": " + json_text(a.nickname) + ",\n";
    out += "    \"avatar_url\": " + json_text(a.avatar_url) + ",\n";
    out += "    \"status\": " + json_text(acct_status_text(a.status)) + ",\n";
    out += "    \"note\": " + json_text(a.note) + ",\n";
    out += "    \"last_ok_at\": " + time_text(a.last_ok_at) + ",\n";
    out += "    \"last_check_at\": " + time_text(a.last_check_at) + ",\n";
    out += "    \"added_at\": " + std::to_string(a.added_at) + "\n";
    out += i + 1 < accounts.size() ? "  },\n" : "  }\n";
  }
  out += "]";
  return out;
}

std::optional<std::vector<Account>> parse_accounts_file(std::string_view text) {
  JsonParseOptions options;
  options.refuse_duplicate_keys = true;
  auto root = parse_json(text, options);
  if (!root || !root->is_array()) return std::nullopt;
  std::vector<Account> out;
  for (const Json& item : *root) {
    auto a = account_of(item);
    if (!a) return std::nullopt;
    out.push_back(std::move(*a));
  }
  return out;
}

Json accounts_json(const std::vector<Account>& accounts) {
  Json out = Json::array();
  for (const Account& a : accounts) {
    auto time_json = [](const std::optional<std::int64_t>& t) { return t ? Json(*t) : Json(nullptr); };
    out.push_back(Json{{"id", a.id},
                       {"platform", a.platform},
                       {"nickname", a.nickname},
                       {"avatar_url", a.avatar_url},
                       {"status", acct_status_text(a.status)},
                       {"note", a.note},
                       {"last_ok_at", time_json(a.last_ok_at)},
                       {"last_check_at", time_json(a.last_check_at)},
                       {"added_at", a.added_at}});
  }
  return out;
}

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

void AccountStore::load(const std::filesystem::path& data_dir) {
  std::lock_guard<std::mutex> guard(mu_);
  if (file_) return;
  const std::filesystem::path file = data_dir / kFileName;
  std::vector<Account> list;
  if (auto text = read_file(file, kMaxFileBytes)) {
    if (auto parsed = parse_accounts_file(*text)) list = std::move(*parsed);
  }
  accounts_ = std::move(list);
  file_ = file;
}

bool AccountStore::loaded() const {
  std::lock_guard<std::mutex> guard(mu_);
  return file_.has_value();
}

std::vector<Account> AccountStore::list() const {
  std::lock_guard<std::mutex> guard(mu_);
  return accounts_;
}

void AccountStore::change(const std::function<void(std::vector<Account>&)>& edit) {
  std::lock_guard<std::mutex> guard(mu_);
  if (!file_) return;
  std::vector<Account> next;
  std::string bytes;
  try {
    next = accounts_;
    edit(next);
    bytes = accounts_file_text(next);
  } catch (...) {
    return;  // a change that did not go through leaves list and file as they were
  }
  accounts_.swap(next);
  AtomicWriteOptions opts;
  opts.mode = 0600;
  opts.temp_name = std::string(kTempName);
  (void)write_file_atomic(*file_, bytes, opts);
}

void AccountStore::record_ok(std::string_view id, std::string_view platform, std::string_view nickname,
                             std::string_view avatar_url) {
  const std::int64_t now = now_();
  change([&](std::vector<Account>& list) {
    for (Account& a : list) {
      if (a.id != id) continue;
      a.nickname = nickname;
      a.avatar_url = avatar_url;
      a.status = AcctStatus::Ok;
      a.note.clear();
      a.last_ok_at = now;
      a.last_check_at = now;
      return;
    }
    list.push_back(Account{std::string(id), std::string(platform), std::string(nickname), std::string(avatar_url),
                           AcctStatus::Ok, "", now, now, now});
  });
}

void AccountStore::record_check(std::string_view id, bool ok, std::string_view note, std::uint32_t failures) {
  const std::int64_t now = now_();
  change([&](std::vector<Account>& list) {
    for (Account& a : list) {
      if (a.id != id) continue;
      a.last_check_at = now;
      if (ok) {
        a.status = AcctStatus::Ok;
        a.note.clear();
        a.last_ok_at = now;
      } else if (a.status != AcctStatus::Dead) {
        a.note = note;
        a.status = failures >= 3 ? AcctStatus::Dead : AcctStatus::Expiring;
      }
      return;
    }
  });
}

std::vector<Account> AccountStore::remove(std::string_view id) {
  std::vector<Account> after;
  change([&](std::vector<Account>& list) {
    std::erase_if(list, [&](const Account& a) { return a.id == id; });
    after = list;
  });
  return after;
}

AccountStore& account_store() {
  static AccountStore store;
  return store;
}

void load_accounts(const std::filesystem::path& data_dir) { account_store().load(data_dir); }

std::vector<Account> accounts_store() { return account_store().list(); }

}  // namespace pellix::proxy
