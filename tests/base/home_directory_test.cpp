#include "base/home_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// HOME as one case sets it (unset for nullopt), restored afterwards.
class HomeVariable {
 public:
  explicit HomeVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value) ::setenv("HOME", value->c_str(), 1); else ::unsetenv("HOME");
  }
  ~HomeVariable() {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1); else ::unsetenv("HOME");
  }
  HomeVariable(const HomeVariable&) = delete;
  HomeVariable& operator=(const HomeVariable&) = delete;

 private:
  std::optional<std::string> saved_;
};

TEST(HomeDirectory, AnAbsoluteHomeWinsAnythingElseFallsBackToTheAccountsHome) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  const std::filesystem::path account = entry->pw_dir;
  ASSERT_TRUE(account.is_absolute()) << account;
  struct Case {
    std::optional<std::string> home;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"/srv/ada", "/srv/ada"},
      // One spelling of the folder, so that what hangs off it compares and shows alike everywhere.
      {"/srv/ada/", "/srv/ada"},
      {"/srv/ada//", "/srv/ada"},
      {"/", "/"},
      // A relative HOME names a different folder from every working directory: it is no home.
      {"relative/dir", account},
      {"~/x", account},
      {"", account},
      {std::nullopt, account},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home ? "HOME=" + *c.home : "HOME unset");
    const HomeVariable home(c.home);
    EXPECT_EQ(home_directory().native(), c.expected.native());
  }
}

}  // namespace
}  // namespace orvane
