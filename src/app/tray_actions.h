#pragma once
// What the menu-bar item does: its menu entries, the quick switch from a tool's submenu and opening
// the service's web page (its display is rebuilt after each dashboard snapshot, in dashboard_context).
// Failures of the menu actions go to the page as "zelk://operation-error" events after the main window
// is shown, since there is no other place to show them.
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

struct AppState;
class ShellServices;

inline constexpr std::string_view kUpdateRequiredForSwitch = "当前版本必须更新后才能继续使用";
// What the page is told when a menu task fails on something that is not one of the program's own
// errors; the crash log has its line.
inline constexpr std::string_view kTrayInternalFailure = "菜单栏操作发生内部错误，已记录到崩溃日志";

// Runs work on the shared task pool, off the main thread.
using SpawnTask = std::function<void(std::function<void()>)>;

// Called on the main thread with the chosen entry's id; slow work is handed to `spawn`.
void handle_tray_menu_event(AppState& state, ShellServices& shell, const SpawnTask& spawn, std::string_view id);

}  // namespace orvane
