/*
 * Decodes the backup's file snapshots one by one into baseline files, keeping their order, path
 * and whether each file existed.
 */
#include "switching/baseline_decoding.h"

#include "base/app_error.h"
#include "base/base64.h"

namespace orvane {

Baseline decode_baseline_file(const std::vector<FileSnapshot>& snapshots) {
  Baseline baseline;
  baseline.reserve(snapshots.size());
  for (const FileSnapshot& snapshot : snapshots) {
    BaselineFile file;
    file.path = snapshot.path;
    file.existed = snapshot.existed;
    // A snapshot without contents leaves the file's contents unset. Bad Base64 throws at once, and
    // the files decoded so far are dropped.
    if (snapshot.contents_base64) {
      std::optional<std::string> bytes = base64_decode(*snapshot.contents_base64);
      if (!bytes) throw message_error(kBaselineCorrupt);
      file.contents = std::move(*bytes);
    }
    baseline.push_back(std::move(file));
  }
  return baseline;
}

}  // namespace orvane
