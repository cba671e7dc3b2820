#pragma once
// The desktop shell over GTK 3 and WebKitGTK: one web context with persistent storage, the "main"
// and "menubar" windows, the application's schemes, the page bridge (commands and events) and the
// navigation rules. Everything here runs on the GTK main thread unless said otherwise.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatcher.h"
#include "app/popover_placement.h"
#include "app/shell_services.h"
#include "platform/app_context.h"
#include "platform/gobject_ptr.h"
#include "platform/page_message.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GtkWidget GtkWidget;

namespace orvane::platform {

class TrayHost;

class WebShell : public ShellServices {
 public:
  struct Options {
    std::filesystem::path data_dir;
    bool automation = false;  // allow WebDriver sessions (end-to-end tests)
  };

  WebShell(AppContext context, Options options);
  ~WebShell() override;

  // Creates both windows, hidden, with their views loading the page.
  void create_windows();
  // Routes the page's calls; set before the windows load their page.
  void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }

  // ShellServices (thread-safe: work is moved to the main thread).
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view window_label, std::string_view event, const Json& payload) override;
  void show_main_window() override;
  void hide_window(std::string_view window_label) override;
  bool open_url(std::string_view url) override;
  bool request_restart() override;
  void request_quit() override;
  void apply_tray(const TrayDisplay& display) override;

  // The menu-bar item the shell shows its display on; set once it exists (main thread).
  void set_tray(TrayHost* tray) { tray_ = tray; }
  // The icon's left-button press: hides a visible popover, else places it by the icon (below it, or
  // above it in a bottom bar) on the icon's screen, shows it and tells its page (main thread).
  void toggle_popover(const PixelRect& icon);

  bool restart_requested() const { return restart_requested_; }
  // Runs on the main thread as a quit or restart is asked for, before the main loop ends: whatever
  // must not happen in a quitting process stops here (main thread).
  void set_on_quitting(std::function<void()> on_quitting) { on_quitting_ = std::move(on_quitting); }

  struct View;  // one web view with its window label

 private:
  View* add_view(WebKitWebView* view, std::string label);
  // Makes the page's view of the window `spec` inside `window`, related to `related` when given,
  // and starts loading the page.
  WebKitWebView* add_page_view(GtkWidget* window, const WindowSpec& spec, WebKitWebView* related);
  // Replaces the popover's view by one the running WebDriver session controls, beside its own view.
  void hand_popover_to_automation(WebKitWebView* session_view);
  void remove_view(View* view);
  void on_script_message(View* view, const std::string& text);
  void deliver_reply(uint64_t view_id, uint64_t call_id, bool ok, std::string text);
  // Makes the GTK theme's light or dark variant follow the display mode the page chose.
  void apply_color_scheme(ColorSchemeMessage::Choice choice);
  void run_on_main(std::function<void()> fn);
  void evaluate(View* view, const std::string& script);
  GtkWidget* window_for(std::string_view label) const;

  // The main window's close button: hides it while a menu-bar item is on screen, else quits.
  static int on_main_delete(GtkWidget* window, void* event, WebShell* self);
  // Ctrl+Q in the window quits, as the menu-bar item's "退出" does.
  void add_quit_shortcut(GtkWidget* window);
  static void on_automation_started(WebKitWebContext*, void* session, WebShell* self);
  static WebKitWebView* on_automation_create_view(void* session, WebShell* self);

  AppContext context_;
  Options options_;
  GObjectPtr<WebKitWebContext> web_context_;
  Dispatcher* dispatcher_ = nullptr;
  std::map<std::string, GtkWidget*> windows_;
  std::map<uint64_t, std::unique_ptr<View>> views_;
  uint64_t next_view_id_ = 1;
  bool restart_requested_ = false;
  std::function<void()> on_quitting_;
  void quit_now();
  TrayHost* tray_ = nullptr;
  bool popover_automated_ = false;
  // Whether the pages are composited on a GPU; without one the main window's is drawn on the CPU
  // (render_policy.h).
  bool gpu_compositing_ = true;
  // The GTK setting for a dark theme as the application found it, once a page has chosen a mode.
  std::optional<bool> system_prefers_dark_;
  // The main window is seen only once its page has loaded and painted (a window shown before that is
  // plain grey): a show asked for earlier waits for the load, then maps the window transparent until
  // the page has drawn a frame, each within a time limit.
  bool main_page_loaded_ = false;
  bool main_show_pending_ = false;
  uint64_t main_show_generation_ = 0;  // which mapping a page frame answers
  unsigned main_show_timeout_ = 0;     // GLib source id of the time limit, 0 when none
  void restart_main_show_limit(unsigned seconds);
  void hide_window_now(std::string_view label);
  void map_main_window_unseen();
  void on_main_painted(const View* view, uint64_t generation);
  void reveal_main_window();
  static void on_main_load_changed(WebKitWebView* view, int event, WebShell* self);
  // With ORVANE_REPORT_FIRST_SCREEN set (the start-up benchmark), "first_screen=<screen>" goes to the
  // standard output once the main window is seen showing its first screen past booting.
  bool report_first_screen_ = false;
  bool main_revealed_ = false;
  std::optional<std::string> first_screen_;
  void on_first_screen(const View* view, const std::string& screen);
  void report_first_screen_once();
  // The popover's page is drawn once before the popover is first shown. A view draws nothing while
  // its window is hidden, and its first frame (WebKit's compositing set up; without a GPU, each of
  // its shaders compiled in software) takes seconds, which a first opening showed as an empty panel.
  // Once the page has loaded, the window is mapped out of sight and transparent until the page
  // reports a frame drawn at rest, then hidden again; an opening shows the frame the view kept.
  bool popover_page_loaded_ = false;  // the popover's current view has loaded its page
  bool popover_prepared_ = false;     // its drawing ahead has been started (or was not needed)
  bool popover_preparing_ = false;    // mapped out of sight, waiting for the page's frame
  uint64_t popover_paint_generation_ = 0;
  unsigned popover_prepare_timeout_ = 0;  // GLib source id of the time limit, 0 when none
  void prepare_popover_if_due();
  void on_popover_painted(const View* view, uint64_t generation);
  // Ends a drawing ahead as the window is hidden, however that came about.
  void end_popover_preparation();
  static void on_popover_load_changed(WebKitWebView* view, int event, WebShell* self);
};

// The script injected before any page script: defines `window.__ORVANE__` for the given window.
std::string bridge_script(const std::string& window_label);

// True when a page at this URI may talk to the native side and stay loaded in our views.
bool is_app_page_uri(std::string_view uri);

}  // namespace orvane::platform
