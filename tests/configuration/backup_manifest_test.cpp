/*
 * Checks that serialize_backup_manifest writes exactly the text a generic JSON dump of the same
 * record gives, and that parse_backup_manifest reads back each file's path, contents and mode. The
 * cases cover no files, a missing file, a path needing escapes, contents that are not Base64, and
 * an empty file.
 */
#include "configuration/backup_manifest.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace orvane {
namespace {

// The manifest as a generic JSON dump of the record writes it.
std::string dumped(const BackupManifest& manifest) {
  Json files = Json::array();
  for (const FileSnapshot& s : manifest.files) {
    Json file = Json::object();
    file["path"] = s.path;
    file["existed"] = s.existed;
    // An absent value is written as JSON null rather than left out, so every file carries all four
    // keys.
    file["contents_base64"] = s.contents_base64 ? Json(*s.contents_base64) : Json(nullptr);
    file["unix_mode"] = s.unix_mode ? Json(*s.unix_mode) : Json(nullptr);
    files.push_back(std::move(file));
  }
  Json out = Json::object();
  out["version"] = manifest.version;
  out["provider"] = provider_to_json(manifest.provider);
  out["created_at"] = manifest.created_at;
  out["files"] = std::move(files);
  return out.dump();
}

TEST(BackupManifestTest, TextIsTheJsonDumpOfTheRecord) {
  struct Case {
    const char* name;
    BackupManifest manifest;
  };
  const Case cases[] = {
      {"no files", {1, Provider::Claude, "2026-01-02T03:04:05.123+00:00", {}}},
      {"an existing and a missing file",
       {1,
        Provider::Gemini,
        "2026-01-02T03:04:05+00:00",
        {{"/home/me/.gemini/.env", false, std::nullopt, std::nullopt},
         {"/home/me/.gemini/settings.json", true, "e30K", 0100600u}}}},
      {"a path that needs escapes",
       {1, Provider::Codex, "2026-01-02T03:04:05+00:00", {{"/home/\"me\"/\\x\n\x01/配置.toml", true, "YQ==", 0100644u}}}},
      {"contents that are no Base64 text",
       {1, Provider::Codex, "2026-01-02T03:04:05+00:00", {{"/c.toml", true, "not \"base64\"\n", std::nullopt}}}},
      {"an empty file", {1, Provider::Codex, "2026-01-02T03:04:05+00:00", {{"/c.toml", true, "", 0100600u}}}},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message, since all cases share one loop.
    SCOPED_TRACE(c.name);
    const std::string text = serialize_backup_manifest(c.manifest);
    // This compares whole strings, so any difference in key order, spacing or escaping between the
    // two writers fails the case.
    EXPECT_EQ(text, dumped(c.manifest));
    const BackupManifest back = parse_backup_manifest(text);
    // ASSERT stops this case on a size mismatch, so the loop below never indexes past either list.
    ASSERT_EQ(back.files.size(), c.manifest.files.size());
    for (size_t i = 0; i < back.files.size(); ++i) {
      EXPECT_EQ(back.files[i].path, c.manifest.files[i].path);
      EXPECT_EQ(back.files[i].contents_base64, c.manifest.files[i].contents_base64);
      EXPECT_EQ(back.files[i].unix_mode, c.manifest.files[i].unix_mode);
    }
  }
}

}  // namespace
}  // namespace orvane
