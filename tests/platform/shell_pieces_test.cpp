/*
 * Checks the small pieces around the web shell. It covers which links may be handed to the system
 * opener, which URIs count as the application's own page, how the bridge script embeds a window
 * label, when a device folder counts as a usable GPU, the configured windows, and how text from
 * the page becomes a typed message. Each test feeds literal inputs to one free function and
 * compares the result, and no test depends on another's state.
 */
#include <gtest/gtest.h>

#include "platform/app_context.h"
#include "platform/page_message.h"
#include "platform/render_policy.h"
#include "platform/url_opener.h"
#include "platform/web_shell.h"
#include "support/nested_json.h"
#include "support/temp_dir.h"

namespace orvane::platform {
namespace {

TEST(UrlOpenerTest, OnlyWebMailAndPhoneLinksOpen) {
  struct Case {
    const char* url;
    bool openable;
  };
  // Scheme case is ignored (HTTP passes), while a newline or space anywhere, an empty string, a
  // bare scheme and the application's own scheme all fail.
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
  // A host that only begins with localhost is refused, so the match covers the whole authority and
  // not a prefix.
  EXPECT_FALSE(is_app_page_uri("orvane://localhost.evil/index.html"));
  EXPECT_FALSE(is_app_page_uri("https://localhost/index.html"));
  EXPECT_FALSE(is_app_page_uri("about:blank"));
}

TEST(WebShellTest, BridgeScriptEmbedsTheLabelAsALiteral) {
  // The label carries a quote and script text; it must come out escaped inside a string literal,
  // so it cannot end the literal and run.
  const std::string script = bridge_script("main\"); alert(1); (\"");
  EXPECT_NE(script.find(R"(label: "main\"); alert(1); (\"")"), std::string::npos);
  // No placeholder may survive the substitution.
  EXPECT_EQ(script.find("__LABEL__"), std::string::npos);
}

TEST(RenderPolicyTest, OnlyARenderNodeCountsAsAGpu) {
  struct Case {
    std::vector<const char*> entries;  // what the device folder holds; none: it does not exist
    bool gpu;
  };
  const Case cases[] = {
      {{}, false},
      {{"by-path"}, false},
      {{"by-path", "card0"}, false},
      {{"by-path", "card0", "renderD128"}, true},
      {{"renderD129"}, true},
  };
  // A fresh temporary folder per case keeps entries from one case out of the next.
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::filesystem::path dri = dir / "dri";
    for (const char* entry : c.entries) {
      // Created only when an entry is added, so the empty case leaves the folder absent.
      std::filesystem::create_directories(dri);
      // The by-path entry is a directory and the rest are empty files; a card entry alone is not
      // enough, only a render node name counts.
      if (std::string_view(entry) == "by-path") {
        std::filesystem::create_directory(dri / entry);
      } else {
        testing::write_file(dri / entry, "");
      }
    }
    EXPECT_EQ(gpu_render_node_usable(dri), c.gpu) << ::testing::PrintToString(c.entries);
  }
}

TEST(AppContextTest, WindowsAsConfigured) {
  const AppContext ctx = build_app_context_on_large_stack();
  // Exactly two windows, in this order: the main window first, then the menu bar popover.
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

namespace orvane::platform {
namespace {

// The expected kind is the variant's index, so the variant's alternatives must stay in the order
// the kind comment lists, plus 6 for the first-screen message.
TEST(PageMessageTest, MalformedMessagesAreDroppedOrRefusedNeverThrown) {
  struct Case {
    const char* text;
    int kind;  // 0 dropped, 1 invoke, 2 malformed invoke (answered), 3 open url, 4 display mode, 5 painted
  };
  // Ids must be non-negative integers of the right type or the message is dropped. An invoke whose
  // id reads well but whose cmd or bytes is wrong is answered as malformed, so the page's pending
  // call still gets a reply.
  const Case cases[] = {
      {"not json", 0},
      {"[1,2]", 0},
      {R"({"kind":5})", 0},
      {R"({"kind":"invoke"})", 0},
      {R"({"kind":"invoke","id":-1,"cmd":"x"})", 0},
      {R"({"kind":"invoke","id":1.5,"cmd":"x"})", 0},
      {R"({"kind":"invoke","id":1,"cmd":5})", 2},
      {R"({"kind":"invoke","id":1,"cmd":"x","bytes":"y"})", 2},
      {R"({"kind":"invoke","id":1,"cmd":"x","args":{"a":1},"bytes":false})", 1},
      {R"({"kind":"invoke","id":2,"cmd":"x"})", 1},
      {R"({"kind":"open_url","url":7})", 0},
      {R"({"kind":"open_url","url":"https://a.b"})", 3},
      {R"({"kind":"open_url","id":6,"url":"https://a.b"})", 3},
      {R"({"kind":"open_url","id":-6,"url":"https://a.b"})", 0},
      {R"({"kind":"open_url","id":"6","url":"https://a.b"})", 0},
      {R"({"kind":"color_scheme","value":"dark"})", 4},
      {R"({"kind":"color_scheme","value":"Dark"})", 0},
      {R"({"kind":"color_scheme","value":true})", 0},
      {R"({"kind":"color_scheme"})", 0},
      {R"({"kind":"painted","id":3})", 5},
      {R"({"kind":"painted","id":"3"})", 0},
      {R"({"kind":"painted"})", 0},
      {R"({"kind":"first_screen","screen":"signin"})", 6},
      {R"({"kind":"first_screen","screen":1})", 0},
      {R"({"kind":"first_screen"})", 0},
      // Text that does not parse: answered when its invoke id comes before the broken part.
      {R"({"kind":"invoke","id":3,"cmd":"login","args":{"password":"a\ud83d"}})", 2},
      {R"({"kind":"invoke","id":3,"cmd":"login","args":{"\udc00":1}})", 2},
      {R"({"kind":"invoke","id":4,"cmd":"x","args":{"n":[1e400]}})", 2},
      {R"({"kind":"invoke","id":4,"cmd":"x","args":{"n":)", 2},
      {R"({"kind":"invoke","args":{"n":1e400},"id":5})", 0},
      {R"({"kind":"open_url","id":6,"url":"\ud800"})", 0},
      {R"({"kind":"invoke","args":{"id":7,"n":1e400}})", 0},
  };
  // Arguments nested a hundred thousand deep would overflow the stack when copied into the request:
  // they are refused, and the call is answered all the same.
  const std::string deep = R"({"kind":"invoke","id":3,"cmd":"x","args":)" + testing::nested_arrays(100000) + "}";
  // Nesting 100000 arrays deep still yields the answered malformed form, index 2, rather than a
  // crash.
  EXPECT_EQ(parse_page_message(deep).index(), 2u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PageMessage message = parse_page_message(c.text);
    EXPECT_EQ(static_cast<int>(message.index()), c.kind);
  }
  // -1e999 is out of range, so the text does not parse, yet id 8 is read first and the answer
  // names the JSON failure.
  const auto unreadable = std::get<MalformedInvoke>(parse_page_message(R"({"kind":"invoke","id":8,"cmd":"x","args":[-1e999]})"));
  EXPECT_EQ(unreadable.call_id, 8u);
  EXPECT_STREQ(unreadable.message, "Orvane 错误：无效的命令调用：消息不是有效的 JSON");
  // When the JSON parses but a field has the wrong type, the message carries no JSON suffix.
  EXPECT_STREQ(std::get<MalformedInvoke>(parse_page_message(R"({"kind":"invoke","id":1,"cmd":5})")).message,
               "Orvane 错误：无效的命令调用");
  // The page that sends an id waits for the answer whether a browser started; the one that does not, does not.
  const auto answered = std::get<OpenUrlMessage>(parse_page_message(R"({"kind":"open_url","id":12,"url":"https://a.b/c"})"));
  EXPECT_EQ(answered.call_id, std::optional<uint64_t>(12));
  EXPECT_EQ(answered.url, "https://a.b/c");
  EXPECT_EQ(std::get<OpenUrlMessage>(parse_page_message(R"({"kind":"open_url","url":"https://a.b"})")).call_id, std::nullopt);
  using Choice = ColorSchemeMessage::Choice;
  // Only these exact lowercase values map to a choice, since "Dark" was dropped above.
  const std::pair<const char*, Choice> choices[] = {{"dark", Choice::dark}, {"light", Choice::light}, {"system", Choice::system}};
  for (const auto& [value, choice] : choices) {
    const std::string text = std::string(R"({"kind":"color_scheme","value":")") + value + "\"}";
    EXPECT_EQ(std::get<ColorSchemeMessage>(parse_page_message(text)).choice, choice) << value;
  }
  EXPECT_EQ(std::get<PaintedMessage>(parse_page_message(R"({"kind":"painted","id":12})")).generation, 12u);
  EXPECT_EQ(std::get<FirstScreenMessage>(parse_page_message(R"({"kind":"first_screen","screen":"shell"})")).screen, "shell");
  const auto invoke = std::get<InvokeMessage>(parse_page_message(R"({"kind":"invoke","id":9,"cmd":"login","args":{"email":"e"},"bytes":true})"));
  EXPECT_EQ(invoke.call_id, 9u);
  EXPECT_EQ(invoke.request.command, "login");
  // The args object becomes the request payload unchanged, and bytes true sets the byte flag.
  EXPECT_EQ(invoke.request.payload, Json::parse(R"({"email":"e"})"));
  EXPECT_TRUE(invoke.request.bytes_payload);
}

}  // namespace
}  // namespace orvane::platform
