#include "zelk_api/relay_envelope.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "base/app_error.h"
#include "base/json_parse.h"
#include "base/text.h"
#include "zelk_api/http_client.h"

namespace orvane {
namespace {

// An integer `code` that fits a signed 64-bit value and is not 0. Texts, fractions and numbers
// beyond the signed range do not count.
bool is_failure_code(const Json& code) {
  if (code.is_number_unsigned()) {
    auto value = code.get<uint64_t>();
    return value != 0 && value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  }
  if (code.is_number_integer()) return code.get<int64_t>() != 0;
  return false;
}

// The first `count` characters (never part of one) of UTF-8 text.
std::string_view first_characters(std::string_view text, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

}  // namespace

std::string relay_api_url(std::string_view base_url, std::string_view path) {
  base_url = without_trailing_slashes(base_url);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(base_url) + "/api/v1/" + std::string(path);
}

Json parse_relay_envelope(int status, std::string_view body) {
  std::optional<Json> parsed;
  try {
    parsed = parse_json(body);
  } catch (const JsonParseError& error) {
    // JSON past the nesting limit or with a number no double holds is a malformed answer; only text
    // that is no JSON at all is read as a message.
    if (error.kind() != JsonParseError::Kind::Syntax) throw AppError::json(error.what());
  }
  Json document = parsed ? std::move(*parsed) : Json();
  if (!parsed) {
    std::string text = trim_white_space(body).empty() ? "HTTP " + std::to_string(status)
                                                     : std::string(first_characters(body, 240));
    document = Json::object();
    document["message"] = text;
  }
  bool failed = status < 200 || status > 299;
  if (!failed && document.is_object()) {
    auto code = document.find("code");
    failed = code != document.end() && is_failure_code(*code);
  }
  if (failed) {
    if (document.is_object()) {
      for (const char* key : {"message", "detail"}) {
        auto text = document.find(key);
        if (text != document.end() && text->is_string()) throw message_error(text->get<std::string>());
      }
    }
    throw message_error("服务器返回错误");
  }
  if (document.is_object()) {
    auto data = document.find("data");
    if (data != document.end()) return std::move(*data);
  }
  return document;
}

RelayResponse to_relay_response(HttpResponse response) {
  return RelayResponse{response.status, utf8_lossy(response.body)};
}

Json read_relay_response(const RelayResponse& response) { return parse_relay_envelope(response.status, response.body); }

}  // namespace orvane
