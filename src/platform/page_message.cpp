/*
 * Turns the text the page posts into one PageMessage by its top-level "kind", checking each
 * member's type and returning monostate for anything unknown or ill-typed. When the full parse
 * fails, an IdReader SAX pass keeps the top-level kind and unsigned id read before the error, so
 * such an invoke is still refused by id. An invoke whose id is valid but whose cmd or bytes are
 * wrong is also refused by id, not dropped.
 */
#include "platform/page_message.h"

#include "base/json_parse.h"

namespace orvane::platform {
namespace {

// Reads a message that does not parse as far as it goes, keeping the top-level "kind" and "id":
// when the bridge's invoke id comes before the broken part, the call can still be answered.
class IdReader : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> kind;
  std::optional<uint64_t> id;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t n) override {
    // depth_ 1 means a member of the top-level object. A negative or fractional id arrives through
    // another callback and is not taken. A repeated "id" overwrites the earlier one.
    if (depth_ == 1 && key_ == "id") id = n;
    return value();
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && key_ == "kind") kind = s;
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& k) override {
    // Nested keys are ignored, so {"a":{"id":5}} never sets id: the 5 arrives at depth 2.
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  // Returning false ends the parse at the first error, and what was read before it stays.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The key is cleared after its value, so it never carries over to a later value.
  bool value() {
    if (depth_ == 1) key_.clear();
    return true;
  }
  bool open() {
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    // After the decrement, a closed nested container counts as the value of its top-level key.
    return value();
  }
  int depth_ = 0;
  std::string key_;
};

}  // namespace

PageMessage parse_page_message(const std::string& text) {
  const std::optional<Json> parsed = try_parse_json(text);
  if (!parsed) {
    IdReader reader;
    Json::sax_parse(text, &reader);
    // An empty optional compares unequal to "invoke", so a missing kind or id gives monostate.
    if (reader.kind == "invoke" && reader.id) return MalformedInvoke{*reader.id, kUnreadableArguments};
    return {};
  }
  if (!parsed->is_object()) return {};
  const Json& message = *parsed;
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return {};

  if (*kind == "open_url") {
    const auto url = message.find("url");
    const auto id = message.find("id");
    if (url == message.end() || !url->is_string()) return {};
    // Without an id no answer is awaited; an id that is present but not unsigned drops the whole
    // message.
    if (id == message.end()) return OpenUrlMessage{std::nullopt, url->get<std::string>()};
    if (!id->is_number_unsigned()) return {};
    return OpenUrlMessage{id->get<uint64_t>(), url->get<std::string>()};
  }
  if (*kind == "painted") {
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned()) return {};
    return PaintedMessage{id->get<uint64_t>()};
  }
  if (*kind == "first_screen") {
    const auto screen = message.find("screen");
    if (screen == message.end() || !screen->is_string()) return {};
    return FirstScreenMessage{screen->get<std::string>()};
  }
  if (*kind == "color_scheme") {
    const auto value = message.find("value");
    if (value == message.end() || !value->is_string()) return {};
    if (*value == "dark") return ColorSchemeMessage{ColorSchemeMessage::Choice::dark};
    if (*value == "light") return ColorSchemeMessage{ColorSchemeMessage::Choice::light};
    if (*value == "system") return ColorSchemeMessage{ColorSchemeMessage::Choice::system};
    return {};
  }
  if (*kind != "invoke") return {};

  const auto id = message.find("id");
  // With no usable id the call cannot be answered, so it is dropped rather than refused.
  if (id == message.end() || !id->is_number_unsigned()) return {};
  const uint64_t call_id = id->get<uint64_t>();
  const auto cmd = message.find("cmd");
  const auto bytes = message.find("bytes");
  const auto args = message.find("args");
  // bytes may be absent, but when present it must be a boolean; args may be of any type.
  if (cmd == message.end() || !cmd->is_string() || (bytes != message.end() && !bytes->is_boolean())) {
    return MalformedInvoke{call_id, kMalformedInvoke};
  }
  InvokeMessage invoke{call_id, {}};
  invoke.request.command = cmd->get<std::string>();
  invoke.request.bytes_payload = bytes != message.end() && bytes->get<bool>();
  // A missing or null args becomes an empty object; any other value, such as [1,2], passes through
  // unchanged.
  invoke.request.payload = args != message.end() && !args->is_null() ? *args : Json::object();
  return invoke;
}

}  // namespace orvane::platform
