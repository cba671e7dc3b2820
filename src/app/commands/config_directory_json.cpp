/*
 * Turns one resolved configuration directory into the page's record, with the path taken from its
 * native bytes through utf8_lossy and the source as its text name.
 */
#include "app/commands/config_directory_json.h"

#include <string>

#include "base/text.h"

namespace orvane {

Json to_json(const ConfigDirectory& directory) {
  Json out = Json::object();
  out["provider"] = provider_to_json(directory.provider);
  out["path"] = utf8_lossy(directory.path.native());
  out["source"] = std::string(config_dir_source_text(directory.source));
  return out;
}

}  // namespace orvane
