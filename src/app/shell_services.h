#pragma once
// What the core asks of the platform shell: events to the page, windows, restart and the URL opener.
// The GTK shell implements it; tests use a recording fake.
#include <string>
#include <string_view>

#include "base/json.h"

namespace orvane {

struct TrayDisplay;

class ShellServices {
 public:
  virtual ~ShellServices() = default;
  // Sends an event to every window's page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Sends an event to the page of one window ("main" or "menubar").
  virtual void emit_to(std::string_view window_label, std::string_view event, const Json& payload) = 0;
  // Shows, unminimizes and focuses the "main" window.
  virtual void show_main_window() = 0;
  virtual void hide_window(std::string_view window_label) = 0;
  // Opens an http, https, mailto or tel URL in the user's default handler; false when refused or failed.
  virtual bool open_url(std::string_view url) = 0;
  // Ends the event loop and starts the executable again. False when the request could not be delivered.
  virtual bool request_restart() = 0;
  // Ends the process with exit code 0 through the event loop.
  virtual void request_quit() = 0;
  // Shows this menu, icon, title and tooltip on the menu-bar item; nothing when there is no item.
  virtual void apply_tray(const TrayDisplay& display) = 0;
};

}  // namespace orvane
