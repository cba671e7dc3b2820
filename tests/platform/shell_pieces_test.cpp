#include <gtest/gtest.h>

#include "platform/app_context.h"
#include "platform/single_instance.h"
#include "platform/url_opener.h"
#include "platform/web_shell.h"

namespace orvane::platform {
namespace {

TEST(UrlOpenerTest, OnlyWebMailAndPhoneLinksOpen) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.com/purchase", true}, {"HTTP://example.com", true}, {"mailto:a@b.c", true},
      {"tel:+8610", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"orvane://localhost/index.html", false}, {"https://a.com/\nx", false}, {"https://a.com/ x", false},
      {"", false}, {"https", false}, {":x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
}

TEST(WebShellTest, OnlyTheApplicationSchemeCountsAsOurPage) {
  EXPECT_TRUE(is_app_page_uri("orvane://localhost/index.html"));
  EXPECT_FALSE(is_app_page_uri("orvane://localhost.evil/index.html"));
  EXPECT_FALSE(is_app_page_uri("https://localhost/index.html"));
  EXPECT_FALSE(is_app_page_uri("about:blank"));
}

TEST(WebShellTest, BridgeScriptEmbedsTheLabelAsALiteral) {
  const std::string script = bridge_script("main\"); alert(1); (\"");
  EXPECT_NE(script.find(R"(label: "main\"); alert(1); (\"")"), std::string::npos);
  EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
}

TEST(SingleInstanceTest, LaunchArgumentsSurviveTheWire) {
  const std::vector<std::string> args = {"orvane", "--background", "", "a b"};
  EXPECT_EQ(decode_launch_args(encode_launch_args(args)), args);
}

TEST(AppContextTest, WindowsAsConfigured) {
  const AppContext ctx = build_app_context_on_large_stack();
  ASSERT_EQ(ctx.windows.size(), 2u);
  const WindowSpec& main = ctx.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Orvane");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1180, 760));
  EXPECT_EQ(main.min_size, std::make_optional(std::make_pair(930, 650)));
  const WindowSpec& popover = ctx.windows[1];
  EXPECT_EQ(popover.label, "menubar");
  EXPECT_EQ(popover.title, "额度状态");
  EXPECT_EQ(std::make_pair(popover.width, popover.height), std::make_pair(356, 428));
  EXPECT_FALSE(popover.decorations);
  EXPECT_TRUE(popover.always_on_top);
  EXPECT_TRUE(popover.skip_taskbar);
  EXPECT_FALSE(popover.focus_on_show);
}

}  // namespace
}  // namespace orvane::platform
