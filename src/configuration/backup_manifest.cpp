/*
 * Converts configuration backups between the in-memory record and JSON text, and captures the
 * snapshots they hold. capture_file_snapshot reads each path, keeps its bytes only as Base64, and
 * wipes the raw copy. serialize_backup_manifest assembles the JSON by hand so the Base64 contents
 * are never held in a JSON value. parse_backup_manifest reads the text back through record readers
 * and turns any failure into a JSON error tied to the input.
 */
#include "configuration/backup_manifest.h"

#include <openssl/crypto.h>

#include "base/app_error.h"
#include "base/base64.h"
#include "base/file_read.h"
#include "base/json_failure.h"
#include "base/json_parse.h"
#include "base/json_reader.h"
#include "base/json_string_writer.h"
#include "base/text.h"

namespace orvane {

namespace {

std::optional<std::string> optional_string(const Json* value) {
  // An absent member and an explicit JSON null both give nullopt.
  if (value == nullptr || value->is_null()) return std::nullopt;
  return json_reader::read_string(*value);
}

FileSnapshot read_file_snapshot(const Json& value) {
  json_reader::RecordReader r(value, "FileSnapshot", {"path", "existed", "contents_base64", "unix_mode"});
  FileSnapshot s;
  s.path = json_reader::read_string(r.require("path"));
  s.existed = json_reader::read_bool(r.require("existed"));
  s.contents_base64 = optional_string(r.find("contents_base64"));
  // A missing or null unix_mode leaves the field unset, as for a file that did not exist.
  if (const Json* mode = r.find("unix_mode"); mode != nullptr && !mode->is_null()) {
    s.unix_mode = json_reader::read_u32(*mode);
  }
  return s;
}

uint8_t read_version(const Json& value) {
  const uint64_t version = json_reader::read_u64(value);
  // Values above 255 are refused here because the cast below would wrap them silently; 256 would
  // become 0.
  if (version > 255) json_reader::fail_with("invalid value: integer `" + std::to_string(version) + "`, expected u8");
  return static_cast<uint8_t>(version);
}

}  // namespace

std::vector<FileSnapshot> capture_file_snapshot(const std::vector<std::filesystem::path>& paths) {
  std::vector<FileSnapshot> out;
  out.reserve(paths.size());
  for (const auto& path : paths) {
    // An empty result means the file is missing, so that snapshot carries no contents and no mode.
    if (auto file = read_file_if_exists(path, kToolFileMaxBytes)) {
      out.push_back(FileSnapshot{utf8_lossy(path.native()), true, base64_encode(file->bytes),
                                 static_cast<uint32_t>(file->mode)});
      // Once the bytes are encoded the raw copy is wiped; only the Base64 copy in the snapshot
      // lives on.
      OPENSSL_cleanse(file->bytes.data(), file->bytes.size());
    } else {
      out.push_back(FileSnapshot{utf8_lossy(path.native()), false, std::nullopt, std::nullopt});
    }
  }
  return out;
}

std::string serialize_backup_manifest(const BackupManifest& manifest) {
  // Written out member by member in the order of the record, compact, as a JSON dump of it would be.
  // The contents, a whole file in Base64, are written straight into the text: never copied into a
  // JSON value (nor left behind unwiped in one).
  std::string out = "{\"version\":" + std::to_string(manifest.version) +
                    ",\"provider\":" + provider_to_json(manifest.provider).dump() +
                    ",\"created_at\":" + Json(manifest.created_at).dump() + ",\"files\":[";
  // A comma goes before every snapshot but the first, giving a compact array.
  for (size_t i = 0; i < manifest.files.size(); ++i) {
    const FileSnapshot& s = manifest.files[i];
    if (i > 0) out += ',';
    out += "{\"path\":" + Json(s.path).dump() + ",\"existed\":" + (s.existed ? "true" : "false") +
           ",\"contents_base64\":";
    if (s.contents_base64) {
      append_json_string(out, *s.contents_base64);
    } else {
      out += "null";
    }
    // The mode is written as a decimal integer, so 0100644 appears as 33188.
    out += ",\"unix_mode\":" + (s.unix_mode ? std::to_string(*s.unix_mode) : std::string("null")) + "}";
  }
  out += "]}";
  return out;
}

BackupManifest parse_backup_manifest(std::string_view text) {
  try {
    const Json value = parse_json(text);
    json_reader::RecordReader r(value, "BackupManifest", {"version", "provider", "created_at", "files"});
    BackupManifest m;
    m.version = read_version(r.require("version"));
    m.provider = provider_from_json(r.require("provider"));
    m.created_at = json_reader::read_string(r.require("created_at"));
    const Json& files = r.require("files");
    // Anything other than an array, such as an object or null, fails here before any snapshot is
    // read.
    if (!files.is_array()) json_reader::fail_type(files, "a sequence");
    for (const Json& file : files) m.files.push_back(read_file_snapshot(file));
    return m;
  } catch (...) {
    rethrow_as_json_error(text);
  }
}

}  // namespace orvane
