#include "app/commands/codex_user_home.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "base/home_directory.h"

namespace orvane {
namespace {

// HOME set (or unset, for nullopt) for one case, restored afterwards.
class HomeForOneCase {
 public:
  explicit HomeForOneCase(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value) ::setenv("HOME", value->c_str(), 1); else ::unsetenv("HOME");
  }
  ~HomeForOneCase() {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1); else ::unsetenv("HOME");
  }
  HomeForOneCase(const HomeForOneCase&) = delete;
  HomeForOneCase& operator=(const HomeForOneCase&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Switching takes the tools' folders from the home that start-up found; the Codex history and storage
// commands, before the configuration directories exist, ask for it themselves. Whatever HOME holds,
// both must land in one place, or a migration would rewrite another folder's sessions than the ones
// the switch configured.
TEST(CodexUserHome, IsTheHomeSwitchingUsesWhateverHomeHolds) {
  const std::optional<std::string> homes[] = {"relative/dir", "", "/srv/ada/", std::nullopt, "/srv/ada"};
  for (const auto& value : homes) {
    SCOPED_TRACE(value ? "HOME=" + *value : "HOME unset");
    const HomeForOneCase home(value);
    const AppState state;  // no configuration directories yet
    ASSERT_FALSE(home_directory().empty());
    EXPECT_EQ(codex_user_home(state), std::optional(home_directory()));
  }
}

}  // namespace
}  // namespace orvane
