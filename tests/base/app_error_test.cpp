/*
 * Checks how AppError becomes text. Each variant's display puts its own prefix before the message,
 * except the plain message variant, and an errno value is shown with the system text and the os
 * error number. debug shows the variant name with the quoted message. failure_display_text shows
 * an AppError's display, but reduces any other exception to a fixed internal-error text.
 */
#include "base/app_error.h"

#include <cerrno>
#include <stdexcept>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AppErrorTest, DisplayTextsCarryTheVariantPrefix) {
  struct Case {
    AppError error;
    const char* display;
  };
  const Case cases[] = {
      {message_error("请先登录账号"), "请先登录账号"},
      {AppError::concurrent_modification("config.toml"), "配置已被其他应用修改：config.toml"},
      {AppError::network("timed out"), "网络请求失败：timed out"},
      {AppError::database("database is locked"), "本地数据库错误：database is locked"},
      {AppError::io("No such file or directory (os error 2)"), "本地文件操作失败：No such file or directory (os error 2)"},
      {AppError::json("expected value at line 1 column 1"), "配置格式错误：expected value at line 1 column 1"},
      {AppError::toml("invalid key"), "配置格式错误：invalid key"},
      {AppError::framework("window not found"), "Orvane 错误：window not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(AppErrorTest, IoFromErrnoUsesTheSystemText) {
  EXPECT_EQ(AppError::io_errno(ENOENT).display(), "本地文件操作失败：No such file or directory (os error 2)");
}

TEST(AppErrorTest, OnlyTheProgramsOwnFailuresShowTheirText) {
  EXPECT_EQ(failure_display_text(AppError::io("disk full")), "本地文件操作失败：disk full");
  // The library's message, with the token it quotes, is replaced by the fixed text.
  EXPECT_EQ(failure_display_text(std::runtime_error("[json.exception] last read: 'sk-secret'")), "内部错误");
}

TEST(AppErrorTest, DebugNamesTheVariant) {
  EXPECT_EQ(AppError::database("locked").debug(), "Database(\"locked\")");
}

}  // namespace
}  // namespace orvane
