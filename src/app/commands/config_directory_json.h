#pragma once
// The page's form of the tools' configuration directories.
#include "base/json.h"
#include "configuration/config_directories.h"

namespace orvane {

// provider, path (bytes that are not UTF-8 replaced), source.
Json to_json(const ConfigDirectory& directory);

}  // namespace orvane
