/*
 * Turns TOML text into toml++ tables, with error messages that carry a position and a coarse kind
 * but none of the text, and keeps a per-adapter memo of the last parsed and last valid text.
 * TomlParseMemo's parse and check both go through parse_toml_document, and check also accepts the
 * text parse last held. Each remembered text is zeroed with OPENSSL_cleanse before it is replaced
 * and when the memo is destroyed. toml_documents_equal and toml_value_text walk nodes recursively:
 * tables, arrays, then each scalar kind.
 */
#include "provider_adapter/toml_document.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "base/app_error.h"
#include "base/toml_parse.h"
#include "provider_adapter/toml_text.h"

namespace orvane {
namespace {

// toml++ descriptions may quote the offending characters; only a coarse kind is kept.
std::string_view error_kind(std::string_view description) {
  // Plain substring tests checked in order, the first hit wins: a description holding both
  // "already" and "EOF" is reported as a duplicate key.
  auto has = [&](std::string_view word) { return description.find(word) != std::string_view::npos; };
  if (has("redefin") || has("already")) return "duplicate key or table";
  if (has("end-of-file") || has("EOF")) return "unexpected end of input";
  if (has("UTF-8") || has("utf-8") || has("codepoint")) return "invalid character";
  return "invalid syntax";
}

std::string float_text(double value) {
  // NaN and the infinities are written in TOML's own spellings; a NaN's sign is dropped.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // The shortest form of 3.0 is "3", which TOML would read back as an integer, so ".0" is added;
  // "1e+20" already has an exponent and stays as it is.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

template <typename T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

toml::table parse_toml_document(std::string_view text) {
  try {
    return parse_toml(text);
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    // The grammar check's reasons quote nothing and say more than a coarse kind.
    const bool grammar = dynamic_cast<const TomlSyntaxError*>(&error) != nullptr;
    throw AppError::toml(fmt::format("TOML parse error at line {}, column {}: {}", begin.line, begin.column,
                                     grammar ? error.description() : error_kind(error.description())));
  }
}

namespace {

// Zeroes the bytes in place before clearing, so the old text is not left behind in the buffer.
void wipe(std::string& text) {
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

// Wiping first matters when assign has to reallocate: the old buffer is then freed already zeroed.
void remember(std::string& slot, std::string_view text) {
  wipe(slot);
  slot.assign(text);
}

}  // namespace

TomlParseMemo::~TomlParseMemo() {
  wipe(parsed_text_);
  wipe(valid_text_);
}

std::shared_ptr<const toml::table> TomlParseMemo::parse(std::string_view text) {
  std::lock_guard lock(mutex_);
  // The same bytes as the last parse give back the same shared document without parsing again.
  if (parsed_ && parsed_text_ == text) return parsed_;
  // A parse that throws leaves the memo as it was. The lock is held during the parse, so
  // concurrent callers wait for it.
  auto document = std::make_shared<const toml::table>(parse_toml_document(text));
  remember(parsed_text_, text);
  parsed_ = document;
  return document;
}

void TomlParseMemo::check(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    if (valid_text_ == text && !valid_text_.empty()) return;
    // Text that parse() last parsed is known to be TOML too.
    if (parsed_ && parsed_text_ == text) return;
  }
  // Parsed outside the lock and the result discarded; only the throw matters. Two callers with the
  // same text may both parse it and both note it.
  parse_toml_document(text);
  note_valid(text);
}

void TomlParseMemo::note_valid(std::string_view text) {
  std::lock_guard lock(mutex_);
  remember(valid_text_, text);
}

bool toml_documents_equal(const toml::node& left, const toml::node& right) {
  // The types must match first; every cast of `right` below relies on this to get a non-null
  // pointer.
  if (left.type() != right.type()) return false;
  if (const auto* table = left.as_table()) {
    const auto& other = *right.as_table();
    // Equal sizes keep the side-by-side walk from running past the end of `other`.
    if (table->size() != other.size()) return false;
    // Both hold their keys in order: walked side by side, without a lookup per key.
    auto counterpart = other.begin();
    for (const auto& [key, value] : *table) {
      if (counterpart->first.str() != key.str() || !toml_documents_equal(value, counterpart->second)) return false;
      ++counterpart;
    }
    return true;
  }
  if (const auto* array = left.as_array()) {
    const auto& other = *right.as_array();
    if (array->size() != other.size()) return false;
    for (size_t i = 0; i < array->size(); ++i) {
      if (!toml_documents_equal(*array->get(i), *other.get(i))) return false;
    }
    return true;
  }
  if (const auto* number = left.as_floating_point()) {
    const double a = number->get();
    const double b = right.as_floating_point()->get();
    // Any NaN equals any NaN, whatever its sign or payload, and never equals a number.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Bitwise comparison: 0.0 and -0.0 differ here, unlike with ==.
    return std::memcmp(&a, &b, sizeof a) == 0;
  }
  if (const auto* text = left.as_string()) return text->get() == right.as_string()->get();
  if (const auto* integer = left.as_integer()) return integer->get() == right.as_integer()->get();
  if (const auto* boolean = left.as_boolean()) return boolean->get() == right.as_boolean()->get();
  if (const auto* date = left.as_date()) return date->get() == right.as_date()->get();
  if (const auto* time = left.as_time()) return time->get() == right.as_time()->get();
  if (const auto* date_time = left.as_date_time()) return date_time->get() == right.as_date_time()->get();
  return false;
}

std::string toml_value_text(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    // An empty table is "{}"; otherwise spaces sit inside the braces, as in "{ a = 1 }".
    if (table->empty()) return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [key, value] : *table) {
      if (!first) out += ", ";
      first = false;
      out += toml_key_text(key.str()) + " = " + toml_value_text(value);
    }
    return out + " }";
  }
  if (const auto* array = node.as_array()) {
    std::string out = "[";
    for (size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out += ", ";
      out += toml_value_text(*array->get(i));
    }
    return out + "]";
  }
  if (const auto* text = node.as_string()) return toml_string_literal(text->get());
  if (const auto* integer = node.as_integer()) return std::to_string(integer->get());
  if (const auto* number = node.as_floating_point()) return float_text(number->get());
  if (const auto* boolean = node.as_boolean()) return boolean->get() ? "true" : "false";
  if (const auto* date = node.as_date()) return streamed(date->get());
  if (const auto* time = node.as_time()) return streamed(time->get());
  if (const auto* date_time = node.as_date_time()) return streamed(date_time->get());
  return "\"\"";
}

}  // namespace orvane
