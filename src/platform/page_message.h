#pragma once
// The messages the page's bridge posts to the native side, read strictly: anything malformed is
// turned into a refusal or dropped, never an exception in the GTK signal handler.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/dispatcher.h"

namespace orvane::platform {

struct InvokeMessage {
  uint64_t call_id;
  InvokeRequest request;  // without the window label
};

inline constexpr const char* kMalformedInvoke = "Orvane 错误：无效的命令调用";
inline constexpr const char* kUnreadableArguments = "Orvane 错误：无效的命令调用：消息不是有效的 JSON";

// An invoke whose id can be answered but whose other members are malformed, or whose text does not
// parse past its id (a lone surrogate, a number beyond what JSON numbers here can hold): the
// refusal `message` answers it.
struct MalformedInvoke {
  uint64_t call_id;
  const char* message;
};

// A link to open in the user's browser; with a call id the page waits to learn whether one started.
struct OpenUrlMessage {
  std::optional<uint64_t> call_id;
  std::string url;
};

// The display mode the page chose; the parts of a page that the page cannot style itself (the lists
// of its drop-downs) follow it.
struct ColorSchemeMessage {
  enum class Choice { dark, light, system };
  Choice choice;
};

// The shell's own script in a view reports that the page has drawn a frame since the window was
// mapped for the showing numbered `generation`.
struct PaintedMessage {
  uint64_t generation;
};

// The page reports that its first screen past the boot screen ("signin", "update" or "shell") has
// been drawn.
struct FirstScreenMessage {
  std::string screen;
};

using PageMessage = std::variant<std::monostate, InvokeMessage, MalformedInvoke, OpenUrlMessage, ColorSchemeMessage,
                                 PaintedMessage, FirstScreenMessage>;

// monostate: not a message of the bridge (dropped).
PageMessage parse_page_message(const std::string& text);

}  // namespace orvane::platform
