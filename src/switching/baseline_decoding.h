#pragma once
// Turning the file snapshots of the backup that holds a tool's official configuration into the
// baseline files the adapters render from.
#include <vector>

#include "configuration/backup_manifest.h"
#include "provider_adapter/provider_adapter.h"

namespace orvane {

inline constexpr std::string_view kBaselineCorrupt = "官方配置基线内容已损坏";

// In order: the path, the contents decoded from standard Base64 (none for a file that did not exist)
// and whether it existed. The first contents that are not valid Base64 fail the whole list with
// "官方配置基线内容已损坏".
Baseline decode_baseline_file(const std::vector<FileSnapshot>& snapshots);

}  // namespace orvane
