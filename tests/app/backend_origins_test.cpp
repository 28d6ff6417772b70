#include "src/app/backend_origins.hpp"

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "src/base/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace pellix::app {
namespace {

const BackendUrls kDefaults{"https://kivra.default", "https://moxdal.default"};

class BackendOrigins : public ::testing::Test {
 protected:
  BackendUrls resolve(const std::map<std::string, std::string>& env = {}) {
    BackendUrlSources src;
    src.local_data_dir = dir_.path();
    src.defaults = kDefaults;
    src.getenv = [env](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    src.err = &err_;
    return resolve_backend_urls(src);
  }
  void write_conf(std::string_view text) { ASSERT_TRUE(write_file_atomic(dir_ / "conf.toml", text).ok()); }
  std::string conf_path() const { return (dir_ / "conf.toml").string(); }

  testing::TempDir dir_;
  std::ostringstream err_;
};

TEST_F(BackendOrigins, NoFileGivesTheDefaultsSilently) {
  EXPECT_EQ(resolve(), kDefaults);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(BackendOrigins, FileValuesAreTrimmedAndLoseTrailingSlashes) {
  struct Case {
    const char* conf;
    BackendUrls want;
  };
  const Case cases[] = {
      {"[backend]\nkivra_url = \"https://k.example/\"\nmoxdal_url = \"https://m.example\"\n",
       {"https://k.example", "https://m.example"}},
      {"[backend]\nkivra_url = \"https://k.example///\"\n", {"https://k.example", kDefaults.moxdal_url}},
      {"[backend]\nkivra_url = \"  https://k.example/ \\t\"\n", {"https://k.example", kDefaults.moxdal_url}},
      {"[backend]\nmoxdal_url = \"http://127.0.0.1:8000\"\n", {kDefaults.kivra_url, "http://127.0.0.1:8000"}},
      {"[backend]\nkivra_url = \"   \"\nmoxdal_url = \"\"\n", kDefaults},
      {"[backend]\n", kDefaults},
      {"[other]\nkivra_url = \"https://ignored\"\n", kDefaults},
      {"kivra_url = \"https://top-level-ignored\"\n", kDefaults},
      {"[backend]\nkivra_url = \"https://k.example/api/\"\nextra = 5\n", {"https://k.example/api", kDefaults.moxdal_url}},
      {"backend = { moxdal_url = \"https://inline.example/\" }\n", {kDefaults.kivra_url, "https://inline.example"}},
      {"", kDefaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    write_conf(c.conf);
    err_.str("");
    EXPECT_EQ(resolve(), c.want);
    EXPECT_EQ(err_.str(), "");
  }
}

TEST_F(BackendOrigins, BadTomlPrintsOneLineAndKeepsBothDefaults) {
  const char* cases[] = {
      "[backend\nkivra_url = \"https://k.example\"\n",
      "[backend]\nkivra_url = https://unquoted\n",
      "[backend]\nkivra_url = \"https://k.example\"\nmoxdal_url = 5\n",
      "[backend]\nmoxdal_url = \"https://m.example\"\nkivra_url = [\"a\"]\n",
      "backend = \"not a table\"\n",
      "[backend]\nkivra_url = \"a\"\nkivra_url = \"b\"\n",
  };
  for (const char* conf : cases) {
    SCOPED_TRACE(conf);
    write_conf(conf);
    err_.str("");
    EXPECT_EQ(resolve(), kDefaults);
    const std::string err = err_.str();
    const std::string head = "[conf] " + conf_path() + " 读不了（按出厂默认跑）: ";
    EXPECT_TRUE(err.starts_with(head)) << err;
    EXPECT_GT(err.size(), head.size() + 1) << "the parser's message follows";
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "exactly one line";
  }
}

TEST_F(BackendOrigins, BadTomlStillTakesTheEnvironment) {
  write_conf("[backend\n");
  const auto urls = resolve({{"PELLIX_MOXDAL_URL", "http://127.0.0.1:9/"}});
  EXPECT_EQ(urls, (BackendUrls{kDefaults.kivra_url, "http://127.0.0.1:9"}));
  EXPECT_FALSE(err_.str().empty());
}

TEST_F(BackendOrigins, UnreadableOrNonUtf8FileIsIgnoredSilently) {
  write_conf("[backend]\nkivra_url = \"https://k\xff.example\"\n");
  EXPECT_EQ(resolve(), kDefaults);
  EXPECT_EQ(err_.str(), "");

  std::filesystem::remove(dir_ / "conf.toml");
  std::filesystem::create_directory(dir_ / "conf.toml");  // a folder cannot be read as a file
  EXPECT_EQ(resolve(), kDefaults);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(BackendOrigins, EnvironmentWinsOverTheFile) {
  write_conf("[backend]\nkivra_url = \"https://file-k\"\nmoxdal_url = \"https://file-m\"\n");
  struct Case {
    std::map<std::string, std::string> env;
    BackendUrls want;
  };
  const Case cases[] = {
      {{}, {"https://file-k", "https://file-m"}},
      {{{"PELLIX_KIVRA_URL", "https://env-k//"}}, {"https://env-k", "https://file-m"}},
      {{{"PELLIX_MOXDAL_URL", " https://env-m "}}, {"https://file-k", "https://env-m"}},
      {{{"PELLIX_KIVRA_URL", "   "}, {"PELLIX_MOXDAL_URL", ""}}, {"https://file-k", "https://file-m"}},
      {{{"PELLIX_KIVRA_URL", "https://bad\xc3"}}, {"https://file-k", "https://file-m"}},
      {{{"PELLIX_KIVRA_URL", "a"}, {"PELLIX_MOXDAL_URL", "b/"}}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.kivra_url + " " + c.want.moxdal_url);
    EXPECT_EQ(resolve(c.env), c.want);
  }
}

TEST(BackendOriginDefaults, AreHttpsOriginsWithoutTrailingSlash) {
  const auto d = default_backend_urls();
  for (const std::string& url : {d.kivra_url, d.moxdal_url}) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(url.starts_with("https://"));
    EXPECT_FALSE(url.ends_with("/"));
  }
  EXPECT_NE(d.kivra_url, d.moxdal_url);
}

TEST(BackendOriginProcess, ReadsTheProcessEnvironment) {
  testing::TempDir dir;
  ::setenv("PELLIX_KIVRA_URL", "https://from-env.example/", 1);
  ::unsetenv("PELLIX_MOXDAL_URL");
  const auto urls = resolve_backend_urls(dir.path());
  ::unsetenv("PELLIX_KIVRA_URL");
  EXPECT_EQ(urls.kivra_url, "https://from-env.example");
  EXPECT_EQ(urls.moxdal_url, default_backend_urls().moxdal_url);
}

}  // namespace
}  // namespace pellix::app
