#pragma once
// Starting the application at login, in the background. On Linux this is an XDG autostart entry
// ("Orvane.desktop" in $XDG_CONFIG_HOME/autostart); the macOS launch agent is kept as the description
// the same settings produce there. Launch at login is on exactly when the entry file exists.
#include <filesystem>
#include <string>


namespace orvane {

struct AutoLaunch {
  std::string name;             // "Orvane"
  std::filesystem::path program;  // the running executable
  std::filesystem::path entry_path;
};

// The XDG autostart entry that runs `program --background`.
std::string autostart_desktop_entry(const std::string& name, const std::string& program);
// The per-user macOS launch agent property list for the same settings.
std::string launch_agent_plist(const std::string& name, const std::string& program);
// Quotes one argument of a desktop entry's Exec key (including the key's own string escaping).
std::string desktop_exec_quote(const std::string& argument);

bool get_launch_on_startup();
bool set_launch_on_startup(bool enabled);

}  // namespace orvane
