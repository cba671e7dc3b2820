#pragma once
// The plaintext of a configuration backup: which tool, when, and one snapshot per managed file
// (its bytes in Base64 and its mode, or the fact that it did not exist).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "local_state/provider.h"

namespace orvane {

struct FileSnapshot {
  std::string path;  // absolute, non-UTF-8 bytes replaced
  bool existed = false;
  std::optional<std::string> contents_base64;
  std::optional<uint32_t> unix_mode;  // file type and permission bits as stat reports them

  bool operator==(const FileSnapshot&) const = default;
};

inline constexpr uint8_t kBackupManifestVersion = 1;

struct BackupManifest {
  uint8_t version = kBackupManifestVersion;
  Provider provider = Provider::Codex;
  std::string created_at;
  std::vector<FileSnapshot> files;

  bool operator==(const BackupManifest&) const = default;
};

// One snapshot per path, in order. A missing file is recorded as such; any other failure to read a
// file or its mode throws AppError Io and stops the capture.
std::vector<FileSnapshot> capture_file_snapshot(const std::vector<std::filesystem::path>& paths);

// Compact JSON with the keys version, provider, created_at, files (path, existed, contents_base64,
// unix_mode).
std::string serialize_backup_manifest(const BackupManifest& manifest);
// Accepts objects or arrays of the fields in order; unknown keys are ignored, the two optional
// snapshot fields may be missing. Throws AppError Json.
BackupManifest parse_backup_manifest(std::string_view text);

}  // namespace orvane
