#include "app/launch_at_login.h"

#include <cstdlib>
#include <system_error>

#include "base/app_error.h"
#include "base/atomic_write.h"
#include "base/home_directory.h"
#include "local_state/identity.h"
#include "base/text.h"

namespace orvane {

namespace fs = std::filesystem;

namespace {

std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

fs::path autostart_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return fs::path(config) / "autostart";
  const fs::path home = home_directory();
  if (home.empty()) return {};
  return home / ".config" / "autostart";
}

std::string error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

bool entry_exists(const fs::path& path, const char* failure_text) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (ec) throw message_error(std::string(failure_text) + error_text(ec));
  return exists;
}

// Written like every other file of ours (a temporary file by our naming rule, synced, renamed, the
// folder synced), so a crash never leaves half an entry or a stray temporary. The autostart folder is
// the desktop's, not ours: it is created when missing but its mode is left alone.
void write_entry(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) throw message_error("启用开机启动失败：" + error_text(ec));
  AtomicWriteOptions options;
  options.mode = 0644;
  options.own_parent = false;
  try {
    AtomicFileWriter writer(path, options);
    writer.write(text);
    writer.commit();
  } catch (const AppError& e) {
    throw message_error("启用开机启动失败：" + failure_display_text(e));
  }
}

}  // namespace

std::string desktop_exec_quote(const std::string& argument) {
  // Exec rules: an argument with reserved characters is quoted, and inside the quotes ", `, $ and
  // backslash take a backslash; the value as a whole is then a string whose own escape for a
  // backslash is a doubled one. A literal % is written %%.
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  const bool needs_quotes = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
  std::string exec_arg;
  for (char c : argument) {
    if (c == '%') {
      exec_arg += "%%";
    } else if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      exec_arg.push_back('\\');
      exec_arg.push_back(c);
    } else {
      exec_arg.push_back(c);
    }
  }
  if (needs_quotes) exec_arg = "\"" + exec_arg + "\"";
  std::string value;
  for (char c : exec_arg) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value.push_back(c);
    }
  }
  return value;
}

std::string autostart_desktop_entry(const std::string& name, const std::string& program) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + desktop_exec_quote(program) + " " +
         std::string(identity::kBackgroundFlag) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::string launch_agent_plist(const std::string& name, const std::string& program) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n"
         "  <key>Label</key>\n  <string>" + xml_escape(name) + "</string>\n"
         "  <key>ProgramArguments</key>\n  <array>\n"
         "    <string>" + xml_escape(program) + "</string>\n"
         "    <string>" + std::string(identity::kBackgroundFlag) + "</string>\n"
         "  </array>\n"
         "  <key>RunAtLoad</key>\n  <true/>\n"
         "</dict>\n</plist>\n";
}

namespace {

// The description for this process; AppError "无法获取应用路径：{}" / "无法创建开机启动项：{}".
AutoLaunch build_auto_launch() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw message_error("无法获取应用路径：" + error_text(ec));
  const fs::path dir = autostart_dir();
  if (dir.empty()) throw message_error("无法创建开机启动项：无法确定当前用户主目录");
  const std::string name(identity::kProductName);
  return {name, program, dir / (name + ".desktop")};
}

}  // namespace

bool get_launch_on_startup() {
  const AutoLaunch launch = build_auto_launch();
  return entry_exists(launch.entry_path, "无法读取开机启动状态：");
}

bool set_launch_on_startup(bool enabled) {
  const AutoLaunch launch = build_auto_launch();
  std::error_code ec;
  if (enabled) {
    const std::string entry = autostart_desktop_entry(launch.name, utf8_lossy(launch.program.string()));
    write_entry(launch.entry_path, entry);
  } else {
    fs::remove(launch.entry_path, ec);
    if (ec) throw message_error("关闭开机启动失败：" + error_text(ec));
  }
  return entry_exists(launch.entry_path, "复核开机启动状态失败：");
}

}  // namespace orvane
