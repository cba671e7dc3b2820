/*
 * Tests the launch-at-login entries and the switch that writes them. desktop_exec_quote prepares a
 * program path for an Exec line. autostart_desktop_entry and launch_agent_plist build the two
 * entry texts, each starting the program with --background. set_launch_on_startup and
 * get_launch_on_startup write, rewrite, remove and detect the entry file under
 * XDG_CONFIG_HOME/autostart.
 */
#include "app/launch_at_login.h"

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(LaunchAtLoginTest, ExecQuotingTable) {
  struct Case {
    const char* argument;
    const char* exec;
  };
  // A plain path passes through unchanged. A space, $, quote or backslash makes the value quoted:
  // each $ or quote gains two backslashes in front, and each backslash becomes four. A % is
  // doubled with no quoting.
  const Case cases[] = {
      {"/opt/orvane/orvane", "/opt/orvane/orvane"},
      {"/home/a b/orvane", "\"/home/a b/orvane\""},
      {"/x/$HOME/orvane", "\"/x/\\\\$HOME/orvane\""},
      {"/x/\"q\"/o", "\"/x/\\\\\"q\\\\\"/o\""},
      {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
      {"/x/100%/o", "/x/100%%/o"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_quote(c.argument), c.exec) << c.argument;
}

TEST(LaunchAtLoginTest, EntriesRunTheProgramInTheBackground) {
  EXPECT_EQ(autostart_desktop_entry("Orvane", "/opt/o/orvane"),
            "[Desktop Entry]\nType=Application\nName=Orvane\nExec=/opt/o/orvane --background\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The ampersand in the path must come out as &amp; in the plist's program argument.
  const std::string plist = launch_agent_plist("Orvane", "/Applications/O&R.app/orvane");
  EXPECT_EQ(plist.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC", 0), 0u);
  EXPECT_NE(plist.find("<key>Label</key>\n  <string>Orvane</string>"), std::string::npos);
  EXPECT_NE(plist.find("<string>/Applications/O&amp;R.app/orvane</string>\n    <string>--background</string>"),
            std::string::npos);
  EXPECT_NE(plist.find("<key>RunAtLoad</key>\n  <true/>"), std::string::npos);
}

TEST(LaunchAtLoginTest, SetAndGetFollowTheEntryFile) {
  testing::TempDir dir;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string restore = saved ? saved : "";
  // The entry's location follows XDG_CONFIG_HOME, so the test points it at the temporary directory
  // and puts the old value back at the end.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  const auto entry = dir / "autostart" / "Orvane.desktop";

  // set_launch_on_startup returns whether launching at login is enabled afterwards.
  EXPECT_FALSE(get_launch_on_startup());
  EXPECT_FALSE(set_launch_on_startup(false));  // nothing to remove: no error
  EXPECT_TRUE(set_launch_on_startup(true));
  EXPECT_TRUE(get_launch_on_startup());
  // The entry is readable by the desktop, nothing else is left beside it, and the desktop's folder
  // keeps its mode.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "autostart"), fs::directory_iterator()), 1);
  // After the folder is changed to 0755, enabling again must leave that mode as it is.
  fs::permissions(dir / "autostart", fs::perms(0755));
  EXPECT_TRUE(set_launch_on_startup(true));
  EXPECT_EQ(fs::status(dir / "autostart").permissions() & fs::perms::all, fs::perms(0755));
  testing::write_file(entry, "stale");
  EXPECT_TRUE(set_launch_on_startup(true));  // rewritten
  EXPECT_NE(testing::read_file(entry).find("--background"), std::string::npos);
  EXPECT_FALSE(set_launch_on_startup(false));
  EXPECT_FALSE(std::filesystem::exists(entry));

  // A file where the autostart directory should be: enabling fails with the sentence and its cause.
  std::filesystem::remove_all(dir / "autostart");
  // With a plain file where the autostart directory should be, enabling fails with an AppError
  // whose display text opens with the failure sentence.
  testing::write_file(dir / "autostart", "not a directory");
  try {
    set_launch_on_startup(true);
    ADD_FAILURE() << "expected a failure";
  } catch (const AppError& e) {
    EXPECT_EQ(e.display().rfind("启用开机启动失败：", 0), 0u) << e.display();
  }

  // Restores the variable, or removes it if it was unset before.
  if (saved) setenv("XDG_CONFIG_HOME", restore.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvane
