#pragma once
// File and text rules the three adapters share: reading a file once (its bytes and the fingerprint of
// exactly those bytes), the prepared file, the JSON settings format, baseline lookup and the texts
// shown to the user.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.h"
#include "base/json.h"
#include "configuration/relative_display_path.h"
#include "local_state/provider.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

// A file as one render read it. `text` is absent when the file does not exist.
struct FileRead {
  std::optional<std::string> text;
  FileFingerprint fingerprint;
};

// Reads the whole file: not found gives exists false; any other failure throws AppError Io (a file
// that is not a regular file or is above the tool-file limit included).
FileFingerprint file_fingerprint(const std::filesystem::path& path);
// Reads the file once. Not found: no text. Other failures, and text that is not UTF-8, throw FileError
// (AppError Io) naming the file.
FileRead read_config_file(const std::filesystem::path& path);
// The same without the fingerprint, for reads that only look at the text.
std::optional<std::string> read_config_text(const std::filesystem::path& path);

// Mode 0600 and the fingerprint of the file the contents were built on.
PreparedFile make_prepared_file(const std::filesystem::path& path, std::string contents, const FileFingerprint& read);

// JSON settings: a parse failure throws AppError Json with line and column only.
SortedJson parse_json_settings(std::string_view text);
// Two-space indentation, keys ascending at every level, one final newline.
std::string write_json_settings(const SortedJson& value);
// A JSON string whose trimmed text is not empty, trimmed.
std::optional<std::string> json_text_value(const SortedJson* value);

// The baseline's text of `path`: missing entry and non-UTF-8 bytes fail; a file that did not exist is empty.
std::string find_baseline_file(const Baseline& baseline, const std::filesystem::path& path);

// The failure's own text (AppError::detail), with the file of a file failure shown as
// `display_config_path` shows it.
std::string failure_detail_under_home(const AppError& error, const std::filesystem::path& home);

// Trimmed, absent when empty.
std::optional<std::string> trimmed_option(const std::optional<std::string>& value);

}  // namespace orvane
