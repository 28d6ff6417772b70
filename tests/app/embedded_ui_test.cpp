#include "src/app/embedded_ui.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "src/base/base64.hpp"
#include "src/base/files.hpp"

namespace pellix::app {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> read_dist() {
  std::map<std::string, std::string> files;
  const fs::path dist = PELLIX_TEST_UI_DIST;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    auto bytes = read_file(e.path());
    EXPECT_TRUE(bytes.ok()) << e.path();
    if (bytes) files[e.path().lexically_relative(dist).generic_string()] = *bytes;
  }
  return files;
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string script_digest(std::string_view data) {
  const auto d = sha256(data);
  return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'";
}

std::optional<std::string> brotli_decode(std::string_view in, std::size_t expected_size) {
  std::string out(expected_size + 1, '\0');  // one spare byte shows a longer output
  size_t n = out.size();
  if (BrotliDecoderDecompress(in.size(), reinterpret_cast<const uint8_t*>(in.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  out.resize(n);
  return out;
}

const EmbeddedUiFile* main_script() {
  for (const auto& f : embedded_ui_files())
    if (f.path.starts_with("assets/main-") && f.path.ends_with(".js")) return &f;
  return nullptr;
}

TEST(EmbeddedUi, HoldsExactlyTheFixedFileSet) {
  std::multiset<std::string> kinds;
  for (const auto& f : embedded_ui_files()) {
    std::string p(f.path);
    if (p == "index.html" || p == "pip.html") {
      kinds.insert(p);
      continue;
    }
    ASSERT_TRUE(p.starts_with("assets/")) << p;
    const std::string name = p.substr(7);
    // "<stem>-<hash>.<ext>" with an eight-character hash, which may itself hold a "-".
    const auto dot = name.rfind('.');
    ASSERT_NE(dot, std::string::npos) << p;
    ASSERT_GE(dot, 10u) << p;
    const auto dash = dot - 9;
    EXPECT_EQ(name[dash], '-') << "eight-character hash in " << p;
    kinds.insert(name.substr(0, dash) + name.substr(dot));
  }
  const std::multiset<std::string> want = {"index.html", "pip.html", "main.js", "main.css", "pip.js",
                                           "modulepreload-polyfill.js"};
  EXPECT_EQ(kinds, want);
}

TEST(EmbeddedUi, PlainTableIsStrictlySortedWithRelativePaths) {
  const auto files = embedded_ui_files();
  ASSERT_EQ(files.size(), 6u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].path);
    EXPECT_FALSE(files[i].path.starts_with("/"));
    EXPECT_EQ(files[i].path.find('\\'), std::string_view::npos);
    if (i > 0) {
      EXPECT_LT(files[i - 1].path, files[i].path);
    }
  }
  // Byte order puts the assets folder before the two pages.
  EXPECT_TRUE(files[3].path.starts_with("assets/"));
  EXPECT_EQ(files[4].path, "index.html");
  EXPECT_EQ(files[5].path, "pip.html");
}

TEST(EmbeddedUi, PlainTableMatchesTheUiBuildByteForByte) {
  const auto dist = read_dist();
  ASSERT_EQ(dist.size(), embedded_ui_files().size());
  for (const auto& [path, bytes] : dist) {
    SCOPED_TRACE(path);
    const EmbeddedUiFile* f = find_embedded_ui_file(path);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->bytes.size(), bytes.size());
    EXPECT_TRUE(f->bytes == bytes);
    EXPECT_EQ(f->sha256, sha256(bytes));
    ASSERT_TRUE(f->modified_unix.has_value());
    ASSERT_TRUE(f->created_unix.has_value());
    EXPECT_GT(*f->modified_unix, 1'600'000'000u);
  }
}

TEST(EmbeddedUi, CompressedCopyDecodesToThePlainBytes) {
  const auto compressed = compressed_ui_files();
  ASSERT_EQ(compressed.size(), embedded_ui_files().size());
  std::set<std::string_view> keys;
  for (const auto& c : compressed) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(c.path.starts_with("/"));
    keys.insert(c.path);
    const EmbeddedUiFile* plain = find_embedded_ui_file(c.path.substr(1));
    ASSERT_NE(plain, nullptr);
    auto decoded = brotli_decode(c.brotli, plain->bytes.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(*decoded == plain->bytes);
    EXPECT_LT(c.brotli.size(), plain->bytes.size());
    ASSERT_EQ(find_compressed_ui_file(c.path), std::optional<std::string_view>(c.brotli));

    // Header bits: WBITS 22 ("1" then 22-17 in three bits), then ISLAST of the
    // first meta-block set and ISLASTEMPTY clear: one final meta-block with data.
    const auto b0 = static_cast<unsigned char>(c.brotli[0]);
    EXPECT_EQ(b0 & 0x01, 1);
    EXPECT_EQ((b0 >> 1) & 0x07, 22 - 17);
    EXPECT_EQ((b0 >> 4) & 0x01, 1) << "single final meta-block";
    EXPECT_EQ((b0 >> 5) & 0x01, 0);
  }
  EXPECT_EQ(keys.size(), compressed.size());
}

TEST(EmbeddedUi, LookupsAreExactAndCaseSensitive) {
  const EmbeddedUiFile* main = main_script();
  ASSERT_NE(main, nullptr);
  std::string upper(main->path);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string lower(main->path);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::string main_path(main->path);

  struct Case {
    std::string path;
    bool plain, compressed;
  };
  const Case cases[] = {
      {"index.html", true, false},
      {"/index.html", false, true},
      {"pip.html", true, false},
      {"/pip.html", false, true},
      {main_path, true, false},
      {"/" + main_path, false, true},
      {upper, false, false},
      {"/" + upper, false, false},
      {lower, false, false},
      {"/" + lower, false, false},
      {"", false, false},
      {"/", false, false},
      {"assets", false, false},
      {"assets/", false, false},
      {"//index.html", false, false},
      {"index.html ", false, false},
      {std::string("index.html\0", 11), false, false},
      {"zzz", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(find_embedded_ui_file(c.path) != nullptr, c.plain);
    EXPECT_EQ(find_compressed_ui_file(c.path).has_value(), c.compressed);
  }
}

TEST(EmbeddedUi, ScriptDigestsCoverEveryScriptInCompressedOrder) {
  std::vector<std::string> want;
  for (const auto& c : compressed_ui_files()) {
    if (!c.path.ends_with(".js")) continue;
    const EmbeddedUiFile* plain = find_embedded_ui_file(c.path.substr(1));
    ASSERT_NE(plain, nullptr);
    want.push_back(script_digest(plain->bytes));
  }
  ASSERT_EQ(want.size(), 3u);
  const auto got = ui_script_digests();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i], want[i]);
    EXPECT_EQ(got[i].size(), 53u);
  }
  // Style sheet and pages get none.
  for (const auto& f : embedded_ui_files()) {
    if (f.path.ends_with(".js")) continue;
    SCOPED_TRACE(f.path);
    EXPECT_EQ(std::count(got.begin(), got.end(), script_digest(f.bytes)), 0);
  }
}

// The pages and scripts name each other by generated asset names; each name
// must be one that the table holds.
TEST(EmbeddedUi, ReferencesBetweenFilesResolve) {
  std::string polyfill, main_css, pip_js;
  for (const auto& f : embedded_ui_files()) {
    if (f.path.starts_with("assets/modulepreload-polyfill-")) polyfill = std::string(f.path);
    if (f.path.starts_with("assets/main-") && f.path.ends_with(".css")) main_css = std::string(f.path);
    if (f.path.starts_with("assets/pip-")) pip_js = std::string(f.path);
  }
  const EmbeddedUiFile* index = find_embedded_ui_file("index.html");
  const EmbeddedUiFile* pip = find_embedded_ui_file("pip.html");
  const EmbeddedUiFile* main = main_script();
  ASSERT_TRUE(index && pip && main && !polyfill.empty() && !main_css.empty() && !pip_js.empty());

  const auto has = [](std::string_view text, const std::string& what) {
    return text.find(what) != std::string_view::npos;
  };
  EXPECT_TRUE(has(index->bytes, "src=\"/" + std::string(main->path) + "\""));
  EXPECT_TRUE(has(index->bytes, "href=\"/" + polyfill + "\""));
  EXPECT_TRUE(has(index->bytes, "href=\"/" + main_css + "\""));
  EXPECT_TRUE(has(pip->bytes, "src=\"/" + pip_js + "\""));
  EXPECT_TRUE(has(pip->bytes, "href=\"/" + polyfill + "\""));
  EXPECT_FALSE(has(pip->bytes, ".css"));
  // No inline script in either page: every script element loads a file.
  for (std::string_view page : {index->bytes, pip->bytes}) {
    std::size_t scripts = 0;
    for (auto at = page.find("<script"); at != std::string_view::npos; at = page.find("<script", at + 1)) {
      ++scripts;
      const auto end = page.find('>', at);
      ASSERT_NE(end, std::string_view::npos);
      EXPECT_TRUE(has(page.substr(at, end - at), " src=\"/assets/"));
    }
    EXPECT_EQ(scripts, 1u);
  }

  const std::string import = "import\"./" + polyfill.substr(7) + "\"";
  EXPECT_TRUE(main->bytes.starts_with(import));
  EXPECT_TRUE(find_embedded_ui_file(pip_js)->bytes.starts_with(import));
}

}  // namespace
}  // namespace pellix::app
