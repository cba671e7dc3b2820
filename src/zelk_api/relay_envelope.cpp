#include "zelk_api/relay_envelope.h"

#include <cstdint>
#include <limits>

#include "app/app_error.h"
#include "app/unicode_text.h"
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

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is malformed.
size_t sequence_length(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len;
  char32_t cp;
  char32_t min;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The body as text: malformed sequences become U+FFFD, as a lenient decoder reads it.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t len = sequence_length(bytes, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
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
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(base_url) + "/api/v1/" + std::string(path);
}

Json parse_relay_envelope(int status, std::string_view body) {
  Json document = Json::parse(body, nullptr, false);
  if (document.is_discarded()) {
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
    if (data != document.end()) return *data;
  }
  return document;
}

RelayResponse to_relay_response(HttpResponse response) {
  return RelayResponse{response.status, lossy_utf8(response.body)};
}

Json read_relay_response(const RelayResponse& response) { return parse_relay_envelope(response.status, response.body); }

}  // namespace orvane
