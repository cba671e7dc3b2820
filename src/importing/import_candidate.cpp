/*
 * Builds import candidates with their fingerprints and bounds what a source can put into the
 * preview. A warning collector caps repeated warnings, long texts are cut at character boundaries,
 * loopback endpoints are recognised, and keys are shown only as a short hint. Character stepping
 * uses ICU's UTF-8 macros, one code point at a time.
 */
#include "importing/import_candidate.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "base/sha256.h"
#include "base/text.h"

namespace orvane {

ImportCandidate make_import_candidate(std::string_view source_kind, std::string_view locator, std::string_view name,
                                      Provider provider, std::string_view endpoint, std::string_view key,
                                      std::optional<std::string> model) {
  endpoint = without_trailing_slashes(endpoint);
  ImportCandidate candidate;
  candidate.source_kind = std::string(source_kind);
  candidate.locator = std::string(locator);
  candidate.name = std::string(name);
  candidate.endpoint = std::string(endpoint);
  candidate.key = SecretString(key);
  candidate.model = std::move(model);
  candidate.provider = provider;
  Sha256Stream hash;
  for (const std::string_view field :
       {source_kind, locator, name, provider_text(provider), std::string_view(candidate.endpoint), key}) {
    hash.update(field);
    // The zero byte separates the fields, so the pair "ab","c" hashes differently from "a","bc".
    hash.update(std::string_view("\0", 1));
  }
  candidate.fingerprint = hash.finish_hex();
  return candidate;
}

void RepeatedWarnings::add(std::string warning) {
  // Once kImportMaxWarnings are kept, every further warning only raises the count.
  if (kept_ == kImportMaxWarnings) {
    ++left_out_;
    return;
  }
  ++kept_;
  out_.push_back(std::move(warning));
}

void RepeatedWarnings::finish() {
  if (left_out_ > 0) out_.push_back(fmt::format("… 还有 {} 条未显示", left_out_));
  left_out_ = 0;
}

bool cut_import_text(std::string& text) {
  // U8_NEXT takes int32 offsets, so longer text is walked only over its first INT32_MAX bytes.
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  int32_t end = 0;
  // Each step consumes one code point, at least one byte even when the sequence is ill-formed. For
  // example, 300 ASCII characters stop at end 256 and are resized to 256 bytes.
  for (size_t kept = 0; kept < kImportMaxTextChars && end < length; ++kept) {
    UChar32 c = 0;
    U8_NEXT(text.data(), end, length, c);
  }
  // Reaching the end of the text means nothing was cut.
  if (static_cast<size_t>(end) >= text.size()) return false;
  text.resize(static_cast<size_t>(end));
  return true;
}

bool is_loopback_base_url(std::string_view url) {
  // A plain substring search with no URL parsing: either name counts anywhere in the text.
  return url.find("127.0.0.1") != std::string_view::npos || url.find("localhost") != std::string_view::npos;
}

std::string import_key_hint(std::string_view key) {
  // Character boundaries (Unicode scalar values), so a hint never splits one.
  std::vector<size_t> starts;
  const auto length = static_cast<int32_t>(key.size());
  for (int32_t i = 0; i < length;) {
    starts.push_back(static_cast<size_t>(i));
    UChar32 c = 0;
    U8_NEXT(key.data(), i, length, c);
  }
  const size_t count = starts.size();
  // For example, "sk-abcdefghij" has 13 characters and gives "sk-a••••ghij（13 位）". Keys of 8 or
  // fewer characters show only their length.
  if (count <= 8) return fmt::format("••••（{} 位）", count);
  return fmt::format("{}••••{}（{} 位）", key.substr(0, starts[4]), key.substr(starts[count - 4]), count);
}

}  // namespace orvane
