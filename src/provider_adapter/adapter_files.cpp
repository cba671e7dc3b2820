/*
 * Reads each file through read_file_if_exists with the tool-file size limit and fingerprints the
 * very bytes returned, so contents and fingerprint come from one read. JSON settings are parsed
 * into a value with sorted keys and written back. Library failures become AppError Json in both
 * directions. Baseline lookup, failure texts and trimming support the render and inspection code.
 */
#include "provider_adapter/adapter_files.h"

#include <cerrno>

#include "base/app_error.h"
#include "base/file_error.h"
#include "base/file_read.h"
#include "base/json_parse.h"
#include "base/sha256.h"
#include "base/text.h"

namespace orvane {
namespace {

// Whole file, or none when it does not exist; other failures throw AppError Io.
std::optional<std::string> read_bytes(const std::filesystem::path& path) {
  std::optional<FileContents> file = read_file_if_exists(path, kToolFileMaxBytes);
  if (!file) return std::nullopt;
  return std::move(file->bytes);
}

FileFingerprint fingerprint_of_bytes(std::string_view bytes) {
  FileFingerprint fingerprint;
  fingerprint.exists = true;
  fingerprint.size = bytes.size();
  const std::string hex = sha256_hex(bytes);
  for (size_t i = 0; i < fingerprint.sha256.size(); ++i) {
    // sha256_hex yields two hex digits per byte, so byte i is rebuilt from characters 2i (high
    // nibble) and 2i+1 (low nibble); for example "a3" gives 0xa3.
    fingerprint.sha256[i] = static_cast<uint8_t>(hex_digit_value(hex[2 * i]) << 4 | hex_digit_value(hex[2 * i + 1]));
  }
  return fingerprint;
}

}  // namespace

FileFingerprint file_fingerprint(const std::filesystem::path& path) {
  const auto bytes = read_bytes(path);
  return bytes ? fingerprint_of_bytes(*bytes) : FileFingerprint{};
}

std::optional<std::string> read_config_text(const std::filesystem::path& path) {
  std::optional<std::string> text = read_bytes(path);
  // UTF-8 is checked after a successful read, so invalid text is reported as EILSEQ on that path,
  // in the same way as other I/O failures.
  if (text && !is_valid_utf8(*text)) throw FileError(EILSEQ, path);
  return text;
}

FileRead read_config_file(const std::filesystem::path& path) {
  FileRead read;
  read.text = read_config_text(path);
  if (read.text) read.fingerprint = fingerprint_of_bytes(*read.text);
  return read;
}

PreparedFile make_prepared_file(const std::filesystem::path& path, std::string contents, const FileFingerprint& read) {
  return PreparedFile{path, std::move(contents), read, 0600u};
}

SortedJson parse_json_settings(std::string_view text) {
  try {
    return parse_sorted_json(text);
  } catch (const JsonParseError& error) {
    throw AppError::json(error.what());
  }
}

std::string write_json_settings(const SortedJson& value) {
  try {
    // Strict error handling makes dump throw on a string that is not valid UTF-8, and the catch
    // maps that to AppError Json; ensure_ascii is off, so non-ASCII text is written unescaped.
    return value.dump(2, ' ', false, SortedJson::error_handler_t::strict) + "\n";
  } catch (const SortedJson::exception&) {
    throw AppError::json("a value is not valid UTF-8");
  }
}

std::optional<std::string> json_text_value(const SortedJson* value) {
  if (!value || !value->is_string()) return std::nullopt;
  // Non-string values, such as numbers or booleans, give nullopt, as does a string of only white
  // space.
  const std::string_view trimmed = trim_white_space(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string find_baseline_file(const Baseline& baseline, const std::filesystem::path& path) {
  for (const auto& file : baseline) {
    // Compared by components, so "a//b" and "a/b" are the same file.
    if (file.path.lexically_normal() != path.lexically_normal()) continue;
    if (!file.existed) return "";
    if (!is_valid_utf8(file.contents)) throw message_error("官方配置基线不是有效 UTF-8 文本");
    return file.contents;
  }
  throw message_error("官方配置基线缺少目标文件");
}

std::string failure_detail_under_home(const AppError& error, const std::filesystem::path& home) {
  // Only FileError carries a path; it is shown relative to home before its detail is taken, and
  // every other AppError keeps its own detail.
  if (const auto* file = dynamic_cast<const FileError*>(&error)) {
    return file->shown_as(display_config_path(file->path(), home)).detail();
  }
  return error.detail();
}

std::optional<std::string> trimmed_option(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace orvane
