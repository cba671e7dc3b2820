/*
 * Checks the editable fields of a connection, compares API bases, derives a remote key's shown
 * name and a managed row's endpoint, and defines the orders of connection and server-key lists.
 * Model ids and reasoning efforts share one identifier check that differs only in maximum length
 * and extra allowed characters. API bases are compared only after both sides are normalized the
 * same way. The list orders compare key tuples or chained fields, and names are lower-cased
 * through ICU by converting to UTF-16 and back, with the input returned unchanged when a
 * conversion fails.
 */
#include "switching/connection_rules.h"

#include <algorithm>
#include <array>
#include <tuple>

#include <fmt/format.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include "base/app_error.h"
#include "base/text.h"
#include "provider_adapter/adapter_files.h"

namespace orvane {

namespace {

// Locale-free on purpose: only the 62 ASCII letters and digits pass, so any byte of a multi-byte
// UTF-8 character fails here.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// None stays none, blank becomes none; otherwise the trimmed text must fit the length and alphabet.
std::optional<std::string> validate_identifier(const std::optional<std::string>& value, size_t max_length,
                                               std::string_view extra_chars, std::string_view error) {
  if (!value) return std::nullopt;
  // Surrounding white space is dropped before any check, so "  abc " is stored as "abc".
  const std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  // Every allowed character is ASCII, so the byte length is the character count.
  if (trimmed.size() > max_length) throw message_error(error);
  for (char c : trimmed) {
    // Non-ASCII bytes are never in the extra characters, so any non-ASCII text is refused here
    // even when it fits the length.
    if (!ascii_alnum(c) && extra_chars.find(c) == std::string_view::npos) throw message_error(error);
  }
  return std::string(trimmed);
}

}  // namespace

std::string validate_connection_name(std::string_view name) {
  const std::string_view trimmed = trim_white_space(name);
  // Counts characters, not bytes, so a 64-character name in a multi-byte script still passes;
  // white space alone trims to 0 and fails.
  const size_t count = char_count(trimmed);
  if (count < 1 || count > 64) throw message_error(kConnectionNameInvalid);
  return std::string(trimmed);
}

std::optional<std::string> validate_model_id(const std::optional<std::string>& model) {
  return validate_identifier(model, 128, "-./:_", kModelIdInvalid);
}

std::optional<std::string> validate_reasoning_effort(Provider provider, const std::optional<std::string>& effort) {
  // Any other tool returns none without looking at the text, so even an invalid effort passes
  // silently for it.
  if (provider != Provider::Codex) return std::nullopt;
  return validate_identifier(effort, 32, "-._", kReasoningEffortInvalid);
}

namespace {

// Trimmed, trailing "/" removed, ASCII lower-cased, one trailing "/v1" removed.
std::string normalize_api_base_for_compare(std::string_view base) {
  std::string text = ascii_lower(without_trailing_slashes(trim_white_space(base)));
  // Only one "/v1" is cut: "Host/V1/" becomes "host", while "host/v1/v1" keeps one "/v1".
  if (text.ends_with("/v1")) text.resize(text.size() - 3);
  return text;
}

}  // namespace

bool same_api_base(std::string_view a, std::string_view b) {
  return normalize_api_base_for_compare(a) == normalize_api_base_for_compare(b);
}

std::string remote_key_display_name(const RemoteApiKey& key) {
  static constexpr std::array<std::string_view, 3> kPrefixes = {"Orvane · ", "Desktop Client · ", "Zelk Desktop · "};
  std::string_view name = trim_white_space(key.name);
  for (std::string_view prefix : kPrefixes) {
    // Only the first prefix that matches is removed, and a name repeating a prefix keeps the
    // second copy.
    if (name.starts_with(prefix)) {
      name.remove_prefix(prefix.size());
      break;
    }
    // The name was trimmed first, so a prefix followed by nothing but spaces lost its own space.
    if (name == trim_white_space(prefix)) {
      name = {};
      break;
    }
  }
  name = trim_white_space(name);
  // Example: a key with id 7 whose name is blank, or only a prefix, is shown as "API Key 7".
  if (name.empty()) return fmt::format("API Key {}", key.id);
  return std::string(name);
}

std::optional<RemoteGroup> select_available_group(const std::vector<RemoteGroup>& groups, int64_t group_id) {
  for (const RemoteGroup& group : groups) {
    // Status must be exactly "active"; a matching id with any other status is passed over, and the
    // group is returned as a copy.
    if (group.id == group_id && group.status == "active") return group;
  }
  return std::nullopt;
}

bool refresh_connection_endpoint(ConnectionRecord& record, std::string_view api_base_url, std::string_view server_url) {
  // Only Zelk rows with a non-empty group platform have a derived endpoint; every other row is
  // left untouched and reported unchanged.
  if (record.kind != ConnectionKind::Zelk || !record.group_platform || record.group_platform->empty()) return false;
  if (!row_is_understood(record)) return false;
  std::string endpoint = connection_api_endpoint(api_base_url, server_url, *record.group_platform);
  // A false answer leaves the record exactly as it was.
  if (endpoint == record.api_endpoint) return false;
  record.api_endpoint = std::move(endpoint);
  return true;
}

bool compare_connections(const ConnectionRecord& a, const ConnectionRecord& b) {
  const auto key = [](const ConnectionRecord& c) {
    // Rows whose provider is unknown get kProviderCount, one past every known tool, and are then
    // ordered among themselves by their stored provider text.
    const size_t tool = c.unknown_provider.empty() ? provider_index(c.provider) : kProviderCount;
    // false < true, so "not official" is negated to put official connections first.
    return std::make_tuple(tool, stored_provider_text(c), c.kind != ConnectionKind::Official,
                           std::string_view(c.created_at));
  };
  return key(a) < key(b);
}

bool compare_server_candidates(const ServerCandidateOrder& a, const ServerCandidateOrder& b) {
  if (a.provider != b.provider) return provider_index(a.provider) < provider_index(b.provider);
  // Both names are lower-cased again on every comparison; names equal after lower-casing fall
  // through to the group id, so the order stays strict.
  const std::string name_a = unicode_lower(a.name);
  const std::string name_b = unicode_lower(b.name);
  if (name_a != name_b) return name_a < name_b;
  return a.group_id < b.group_id;
}

std::string unicode_lower(std::string_view text) {
  const std::string valid = utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  // Preflight call with no buffer to learn the UTF-16 length; it leaves an overflow status, which
  // is why status is reset before the real call.
  u_strFromUTF8(nullptr, 0, &utf16_length, valid.data(), static_cast<int32_t>(valid.size()), &status);
  std::u16string utf16(static_cast<size_t>(utf16_length), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(utf16.data(), utf16_length, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &status);
  // Any failed conversion returns the repaired text unchanged, so sorting still works, just
  // without case folding.
  if (U_FAILURE(status)) return valid;

  // The root locale: language-neutral full mappings (final sigma and expansions included).
  status = U_ZERO_ERROR;
  // Full lower-casing can change the length, so the output is sized by its own preflight instead
  // of reusing the input length.
  const int32_t lower_length = u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
  std::u16string lower(static_cast<size_t>(lower_length), u'\0');
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_length, utf16.data(), utf16_length, "", &status);
  if (U_FAILURE(status)) return valid;

  status = U_ZERO_ERROR;
  int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
  std::string out(static_cast<size_t>(utf8_length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), utf8_length, nullptr, lower.data(), lower_length, &status);
  if (U_FAILURE(status)) return valid;
  return out;
}

}  // namespace orvane
