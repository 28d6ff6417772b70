/*
 * Fetches the manifest for an offer, and streams an accepted offer's installer to disk, hashing it
 * on the way. download_and_install checks the signed version before any request, then passes each
 * piece through the size count, the file and the verifier in turn; the stream callbacks can only
 * return false, so they leave the reason in local variables read after the stream ends. Starting
 * the installer comes last, behind the finished signature, the closed file and the claimed limit.
 * Until it has started, leaving the function lets DownloadFolder delete the download.
 */
#include "src/shell/updater/updater_facility.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "src/base/files.hpp"
#include "src/base/text_template.hpp"
#include "src/net/http_client.hpp"
#include "src/shell/updater/installer_launch.hpp"
#include "src/shell/updater/texts.hpp"

namespace pellix::shell::updater {

namespace {

// A fresh 0700 folder of the data folder holding the one download; removed
// with it unless the installer was started from it.
class DownloadFolder {
 public:
  static Result<DownloadFolder> make(const std::filesystem::path& data_dir) {
    if (Status st = make_dirs(data_dir); !st) return fail(fill(texts::kSaveFailed, st.error()));
    // mkdtemp overwrites the six X in place, so tmpl holds the real path afterwards.
    std::string tmpl = (data_dir / (std::string(texts::kDownloadFolderPrefix) + "XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) return fail(fill(texts::kSaveFailed, std::strerror(errno)));
    return DownloadFolder(tmpl);
  }
  // The source is cleared because a moved-from path is unspecified, and its destructor could
  // otherwise delete the folder now owned here.
  DownloadFolder(DownloadFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  DownloadFolder(const DownloadFolder&) = delete;
  ~DownloadFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path file() const { return path_ / texts::kInstallerName; }
  void keep() { path_.clear(); }

 private:
  explicit DownloadFolder(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }
  int close() {
    const int rc = fd_ >= 0 ? ::close(fd_) : 0;
    // Makes the destructor skip the descriptor after an explicit close, as its number may by then
    // belong to another file.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::uint64_t> content_length(const net::HttpHead& head) {
  const std::string* v = net::find_header(head.headers, "content-length");
  if (v == nullptr) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The whole value must be a number: 12x or an empty text reads as no length, and the running
  // count in on_chunk then sets the bound alone.
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

bool is_success(int status) { return status >= 200 && status < 300; }

}  // namespace

std::string network_error(std::string_view message) {
  std::string quoted = "`";
  quoted += message;
  quoted += '`';
  return fill(texts::kNetworkError, quoted);
}

Result<Updater> Updater::build(const UpdateEnv& env, std::optional<std::string> proxy) {
  PELLIX_TRY(MinisignPublicKey key, parse_minisign_public_key_base64(env.settings.pubkey));
  return Updater(env, key, std::move(proxy));
}

Result<std::optional<UpdateOffer>> Updater::check(std::stop_token stop) const {
  net::HttpClient client(net::HttpClientOptions{env_->settings.ca_file});
  net::HttpClientRequest req;
  req.url = manifest_url(env_->settings.endpoint);
  req.timeout = env_->timings.request_limit;
  req.https_only = true;
  req.proxy = proxy_.value_or("");
  req.max_response_bytes = kMaxManifestBytes;
  auto res = client.perform(req, std::move(stop));
  if (!res) return fail(network_error(res.error()));
  // Stricter than the precheck, which refuses only 400 to 599: here a 304 is an error as well.
  if (!is_success(res->status)) return fail(network_error(fill(texts::kHttpStatus, res->status)));
  return read_facility_manifest(res->body, env_->settings.app_version);
}

Status Updater::download_and_install(const UpdateOffer& offer, const InstallHooks& hooks, TimeLimit& limit) const {
  // The signature and the version it names are checked before a byte is fetched.
  PELLIX_TRY(MinisignVerifier verifier, MinisignVerifier::open(key_, offer.signature));
  const auto signed_for = verifier.signed_version();
  if (!signed_for || signed_for->empty()) return fail(std::string(texts::kNoSignedVersion));
  if (*signed_for != offer.version) return fail(fill(texts::kSignedForOther, *signed_for, offer.version));

  PELLIX_TRY(DownloadFolder folder, DownloadFolder::make(env_->data_dir));
  const std::filesystem::path installer = folder.file();
  // O_EXCL fails on an existing file and O_NOFOLLOW on a link, so the bytes go into a file made
  // here, without execute permission for now.
  OpenFile out(::open(installer.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.fd() < 0) return fail(fill(texts::kSaveFailed, std::strerror(errno)));

  const std::uint64_t max_bytes = env_->settings.max_installer_bytes;
  std::uint64_t received = 0;
  int bad_status = 0;
  bool too_large = false;
  std::optional<std::string> save_error;
  net::HttpStreamHandlers handlers;
  handlers.on_head = [&](const net::HttpHead& head) {
    if (!is_success(head.status)) {
      bad_status = head.status;
      return false;
    }
    if (auto n = content_length(head); n && *n > max_bytes) {
      too_large = true;
      return false;
    }
    return true;
  };
  handlers.on_chunk = [&](std::string_view piece) {
    received += piece.size();
    // Counted before writing, so no byte past the limit reaches the disk; a file of exactly
    // max_bytes passes.
    if (received > max_bytes) {
      too_large = true;
      return false;
    }
    if (!write_all(out.fd(), piece)) {
      save_error = std::strerror(errno);
      return false;
    }
    // Each piece written is hashed too, in the same order, since finish() answers only for the
    // bytes given to update().
    verifier.update(piece);
    if (hooks.on_chunk) hooks.on_chunk(piece.size());
    return true;
  };
  net::HttpClientRequest req;
  req.url = offer.url;
  req.follow_redirects = true;
  req.https_only = true;
  req.proxy = proxy_.value_or("");
  // Only connecting gets a limit of its own here; the token bounds the transfer as a whole.
  req.connect_timeout = env_->timings.request_limit;
  const net::HttpClient client(net::HttpClientOptions{env_->settings.ca_file});
  const Status got = client.stream(req, handlers, limit.token());
  // The callbacks' reasons come before the stream's status, which would present a refusal made
  // here as a network error.
  if (too_large) return fail(std::string(texts::kTooLarge));
  if (save_error) return fail(fill(texts::kSaveFailed, *save_error));
  if (bad_status != 0) return fail(network_error(fill(texts::kHttpStatus, bad_status)));
  if (!got) return fail(network_error(got.error()));
  if (hooks.on_download_end) hooks.on_download_end();

  PELLIX_TRY_VOID(verifier.finish());
  // Executable only once verified; closed, or the start would find it busy.
  if (::fchmod(out.fd(), 0700) != 0 || out.close() != 0) return fail(fill(texts::kSaveFailed, std::strerror(errno)));
  // The last point where the limit can win: if it has passed, nothing is started and the folder
  // goes; once claimed, a slow start can't be reported as a time-out.
  if (!limit.claim_finish()) return fail(std::string(texts::kDownloadTimeout));
  if (Status st = start_installer(installer, env_->program_path); !st) {
    return fail(fill(texts::kStartFailed, st.error()));
  }
  folder.keep();  // the installer runs from it
  return {};
}

}  // namespace pellix::shell::updater
