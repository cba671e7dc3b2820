#include "platform/page_message.h"

#include "base/json_parse.h"

namespace orvane::platform {

PageMessage parse_page_message(const std::string& text) {
  const std::optional<Json> parsed = try_parse_json(text);
  if (!parsed || !parsed->is_object()) return {};
  const Json& message = *parsed;
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return {};

  if (*kind == "open_url") {
    const auto url = message.find("url");
    if (url == message.end() || !url->is_string()) return {};
    return OpenUrlMessage{url->get<std::string>()};
  }
  if (*kind != "invoke") return {};

  const auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return {};
  const uint64_t call_id = id->get<uint64_t>();
  const auto cmd = message.find("cmd");
  const auto bytes = message.find("bytes");
  const auto args = message.find("args");
  if (cmd == message.end() || !cmd->is_string() || (bytes != message.end() && !bytes->is_boolean())) {
    return MalformedInvoke{call_id};
  }
  InvokeMessage invoke{call_id, {}};
  invoke.request.command = cmd->get<std::string>();
  invoke.request.bytes_payload = bytes != message.end() && bytes->get<bool>();
  invoke.request.payload = args != message.end() && !args->is_null() ? *args : Json::object();
  return invoke;
}

}  // namespace orvane::platform
