#include "platform/web_shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/command_failure.h"
#include "app/tray_brand_png.h"
#include "base/crash_log.h"
#include "platform/asset_responses.h"
#include "platform/page_message.h"
#include "platform/render_policy.h"
#include "platform/tray_host.h"
#include "platform/url_opener.h"
#include "platform/x11_display.h"

namespace orvane::platform {

namespace fs = std::filesystem;

struct WebShell::View {
  uint64_t id;
  std::string label;
  WebKitWebView* web_view;
  WebShell* shell;
};

namespace {

constexpr const char* kMessageHandler = "orvane";
constexpr const char* kBrowserNotStarted = "无法打开浏览器";

std::string dump_for_script(const Json& value) {
  // Invalid UTF-8 in a text is replaced rather than failing the whole reply.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A call into a page that has gone meanwhile (reloaded, closed) has nobody left to answer.
void finish_page_call(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);
}

void finish_with(WebKitURISchemeRequest* request, const SchemeResponse& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  const auto stream = adopt_gobject(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);  // the stream holds its own reference
  const auto reply =
      adopt_gobject(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

struct SchemeData {
  std::span<const EmbeddedAsset> assets;
  fs::path themes_dir;
};

// Each registration owns its copy; the web context frees it through this when it lets the scheme go.
void free_scheme_data(gpointer data) { delete static_cast<SchemeData*>(data); }

void on_page_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  finish_with(request, serve_page_asset(scheme->assets, webkit_uri_scheme_request_get_path(request)));
}

void on_theme_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* scheme = static_cast<const SchemeData*>(data);
  finish_with(request, serve_theme_asset(scheme->themes_dir, webkit_uri_scheme_request_get_path(request)));
}

// A script that reports through the bridge's channel, with the number `generation`, once the page has
// drawn a frame: its second animation frame starts only after its first one has been drawn. With
// `settled`, it first waits for the page's fonts and for every animation that ends, so the frame
// reported is the page at rest.
std::string painted_report_script(uint64_t generation, bool settled) {
  const std::string message = "{\"kind\":\"painted\",\"id\":" + std::to_string(generation) + "}";
  const std::string report = "requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers." +
                             std::string(kMessageHandler) + ".postMessage(" + dump_for_script(Json(message)) + ")))";
  if (!settled) return report + ";";
  return "Promise.all([document.fonts.ready, ...document.getAnimations()"
         ".filter((a) => a.effect && a.effect.getComputedTiming().endTime !== Infinity)"
         ".map((a) => a.finished.catch(() => null))]).then(() => " +
         report + ");";
}

gboolean hide_on_focus_out(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return FALSE;
}

gboolean hide_on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;
}

}  // namespace

bool is_app_page_uri(std::string_view uri) {
  const std::string prefix = std::string(kPageOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

std::string bridge_script(const std::string& window_label) {
  static const char* kTemplate = R"JS((function () {
  'use strict';
  if (window.__ORVANE__) return;
  var channel = window.webkit.messageHandlers.orvane;
  var pending = new Map();
  var listeners = new Map();
  var nextId = 1;
  // Values JSON cannot carry are refused here rather than turned into something else (Infinity into
  // null) or into a message the native side cannot read (a lone surrogate).
  var loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/;
  function Refusal(text) { this.text = text; }
  function checked(key, value) {
    if (loneSurrogate.test(key) || (typeof value === 'string' && loneSurrogate.test(value))) {
      throw new Refusal('Orvane 错误：命令参数含有不完整的 Unicode 字符');
    }
    if (typeof value === 'number' && !isFinite(value)) {
      throw new Refusal('Orvane 错误：命令参数含有 JSON 无法表示的数字');
    }
    return value;
  }
  function post(message) { channel.postMessage(JSON.stringify(message, checked)); }
  // Posts a message that the native side answers under its id. The id goes right after the kind, so
  // that a message the native side cannot read past its id is still answered.
  function request(kind, fields) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var message = { kind: kind, id: id };
      Object.keys(fields).forEach(function (key) { message[key] = fields[key]; });
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(message);
      } catch (e) {
        pending.delete(id);
        reject(e instanceof Refusal ? e.text : String(e));
      }
    });
  }
  var bridge = {
    label: __LABEL__,
    invoke: function (cmd, args) {
      var bytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      return request('invoke', { cmd: String(cmd), args: bytes ? null : (args === undefined ? {} : args), bytes: bytes });
    },
    listen: function (event, handler) {
      var set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      set.add(handler);
      return function () { set.delete(handler); };
    },
    // Resolves once a browser started; rejects with the reason when none could be.
    openUrl: function (url) { return request('open_url', { url: String(url) }); },
    // The display mode the page chose ('dark', 'light' or 'system'), for what the page cannot style.
    colorScheme: function (choice) { post({ kind: 'color_scheme', value: String(choice) }); },
    // The page's first screen past booting has been drawn.
    firstScreen: function (screen) { post({ kind: 'first_screen', screen: String(screen) }); },
    __resolve: function (id, ok, value) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      (ok ? p.resolve : p.reject)(value);
    },
    __emit: function (event, payload) {
      var set = listeners.get(event);
      if (!set) return;
      Array.from(set).forEach(function (h) {
        try { h(payload); } catch (e) { setTimeout(function () { throw e; }); }
      });
    }
  };
  Object.defineProperty(window, '__ORVANE__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();)JS";
  std::string script = kTemplate;
  const std::string placeholder = "__LABEL__";
  script.replace(script.find(placeholder), placeholder.size(), dump_for_script(Json(window_label)));
  return script;
}

WebShell::WebShell(AppContext context, Options options) : context_(std::move(context)), options_(std::move(options)) {
  const fs::path webview_dir = options_.data_dir / "webview";
  const auto data_manager = adopt_gobject(webkit_website_data_manager_new(
      "base-data-directory", (webview_dir / "data").c_str(), "base-cache-directory", (webview_dir / "cache").c_str(),
      nullptr));
  web_context_ = adopt_gobject(webkit_web_context_new_with_website_data_manager(data_manager.get()));

  const SchemeData scheme_data{context_.assets, options_.data_dir / "themes"};
  webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kPageScheme).c_str(), on_page_scheme,
                                         new SchemeData(scheme_data), free_scheme_data);
  webkit_web_context_register_uri_scheme(web_context_.get(), std::string(kThemeScheme).c_str(), on_theme_scheme,
                                         new SchemeData(scheme_data), free_scheme_data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  for (std::string_view scheme : {kPageScheme, kThemeScheme}) {
    const std::string name(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }

  report_first_screen_ = g_getenv("ORVANE_REPORT_FIRST_SCREEN") != nullptr;
  gpu_compositing_ = gpu_render_node_usable();

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&WebShell::on_automation_started), this);
  }
}

WebShell::~WebShell() {
  if (main_show_timeout_ != 0) g_source_remove(main_show_timeout_);
  if (popover_prepare_timeout_ != 0) g_source_remove(popover_prepare_timeout_);
  popover_prepare_timeout_ = 0;  // destroying a shown popover hides it, which looks at this again
  for (auto& [label, window] : windows_) gtk_widget_destroy(window);
}

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri != nullptr ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_page_uri(target) || target == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving the application's pages, or opening a window: refused; a link the user followed goes to
  // the default browser instead.
  if (webkit_navigation_action_is_user_gesture(action) && is_openable_url(target)) {
    open_url_in_default_handler(target);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  webkit_web_view_load_uri(view, std::string(kPageUrl).c_str());
}

}  // namespace

WebShell::View* WebShell::add_view(WebKitWebView* web_view, std::string label) {
  auto view = std::make_unique<View>(View{next_view_id_++, std::move(label), web_view, this});
  View* raw = view.get();
  views_[raw->id] = std::move(view);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
  const char* allow[] = {"orvane://*/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(raw->label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, kMessageHandler);
  g_signal_connect(content, (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                     auto* v = static_cast<View*>(data);
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!jsc_value_is_string(value)) return;
                     char* text = jsc_value_to_string(value);
                     v->shell->on_script_message(v, text);
                     g_free(text);
                   }),
                   raw);

  WebKitSettings* settings = webkit_web_view_get_settings(web_view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (!gpu_compositing_ && raw->label == "main") {
    // The main window's page, which a person waits for at start. The one thing lost is the blur
    // behind translucent panels, which needs compositing. The popover's transparent window keeps
    // compositing: drawn on the CPU, the end-to-end case that pictures it in each display mode hung.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view, "create", G_CALLBACK(refuse_new_view), this);
  g_signal_connect(web_view, "web-process-terminated", G_CALLBACK(reload_after_crash), this);
  g_signal_connect(web_view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* v = static_cast<View*>(data);
                     v->shell->remove_view(v);
                   }),
                   raw);
  return raw;
}

void WebShell::remove_view(View* view) { views_.erase(view->id); }

namespace {

// The window icon: the brand mark at 32 by 32, the same picture the menu bar carries.
void set_default_window_icon() {
  const auto loader = adopt_gobject(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(kTrayBrandPng.data()), kTrayBrandPng.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(icon);
  }
}

}  // namespace

void WebShell::create_windows() {
  set_default_window_icon();
  WebKitWebView* main_view = nullptr;  // the popover's view shares the main view's web process
  for (const WindowSpec& spec : context_.windows) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    if (spec.min_size) {
      GdkGeometry hints{};
      hints.min_width = spec.min_size->first;
      hints.min_height = spec.min_size->second;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focus_on_show);
    if (spec.all_workspaces) gtk_window_stick(GTK_WINDOW(window));
    if (!spec.decorations) gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
    if (spec.transparent) {
      GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
      if (visual != nullptr) gtk_widget_set_visual(window, visual);
      gtk_widget_set_app_paintable(window, TRUE);
    }
    if (spec.label == "main") {
      g_signal_connect(window, "delete-event", G_CALLBACK(&WebShell::on_main_delete), this);
      add_quit_shortcut(window);
    } else {
      g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_delete), nullptr);
    }
    // The popover is a transient view: it goes away as soon as the user turns elsewhere.
    if (spec.label == "menubar") {
      g_signal_connect(window, "focus-out-event", G_CALLBACK(hide_on_focus_out), nullptr);
      // However it is shown or hidden, the menu-bar icon's tooltip must not cover it meanwhile.
      // Being drawn ahead out of sight is no showing.
      g_signal_connect(window, "show", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<WebShell*>(data);
                         if (self->tray_ != nullptr && !self->popover_preparing_) self->tray_->set_popover_shown(true);
                       }),
                       this);
      g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<WebShell*>(data);
                         self->end_popover_preparation();
                         if (self->tray_ != nullptr) self->tray_->set_popover_shown(false);
                       }),
                       this);
    }
    windows_[spec.label] = window;
    WebKitWebView* web_view = add_page_view(window, spec, main_view);
    if (spec.label == "main") g_signal_connect(web_view, "load-changed", G_CALLBACK(&WebShell::on_main_load_changed), this);
    if (main_view == nullptr) main_view = web_view;
  }
}

WebKitWebView* WebShell::add_page_view(GtkWidget* window, const WindowSpec& spec, WebKitWebView* related) {
  // A view made with a related view shares that view's web process, and takes over its context and
  // whether a WebDriver session controls it.
  const auto content = adopt_gobject(webkit_user_content_manager_new());
  GtkWidget* view_widget =
      related == nullptr
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager",
                                    content.get(), nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                    content.get(), nullptr));
  auto* web_view = WEBKIT_WEB_VIEW(view_widget);
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view, &clear);
  }
  add_view(web_view, spec.label);
  if (spec.label == "menubar") {
    g_signal_connect(web_view, "load-changed", G_CALLBACK(&WebShell::on_popover_load_changed), this);
  }
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  gtk_widget_show(view_widget);
  webkit_web_view_load_uri(web_view, std::string(kPageUrl).c_str());
  return web_view;
}

void WebShell::hand_popover_to_automation(WebKitWebView* session_view) {
  GtkWidget* window = window_for("menubar");
  if (window == nullptr) return;
  const auto spec = std::find_if(context_.windows.begin(), context_.windows.end(),
                                 [](const WindowSpec& s) { return s.label == "menubar"; });
  if (spec == context_.windows.end()) return;
  // Whether the session controls a view is fixed when the view is made, so the popover gets a new
  // view beside the session's own, with the same page and bridge; the old one (and any answer it
  // still waits for) goes with its widget. The new one is drawn ahead in its turn.
  if (popover_preparing_) gtk_widget_hide(window);
  popover_page_loaded_ = false;
  popover_prepared_ = false;
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window))) gtk_widget_destroy(old);
  WebKitWebView* web_view = add_page_view(window, *spec, session_view);
  // The session closes every view it controls when it ends, and waits until each one is gone.
  g_signal_connect(web_view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) { gtk_widget_destroy(GTK_WIDGET(v)); }),
                   nullptr);
}

GtkWidget* WebShell::window_for(std::string_view label) const {
  const auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second;
}

void WebShell::on_script_message(View* view, const std::string& text) {
  // Only the application's own pages may talk to the native side.
  const char* uri = webkit_web_view_get_uri(view->web_view);
  if (uri == nullptr || !is_app_page_uri(uri)) return;
  PageMessage message = parse_page_message(text);
  if (const auto* painted = std::get_if<PaintedMessage>(&message)) {
    if (view->label == "menubar") {
      on_popover_painted(view, painted->generation);
    } else {
      on_main_painted(view, painted->generation);
    }
    return;
  }
  if (const auto* first = std::get_if<FirstScreenMessage>(&message)) {
    on_first_screen(view, first->screen);
    return;
  }
  if (const auto* scheme = std::get_if<ColorSchemeMessage>(&message)) {
    apply_color_scheme(scheme->choice);
    return;
  }
  if (auto* open = std::get_if<OpenUrlMessage>(&message)) {
    const bool opened = open_url(open->url);
    if (open->call_id) deliver_reply(view->id, *open->call_id, opened, dump_for_script(opened ? Json() : Json(kBrowserNotStarted)));
    return;
  }
  const uint64_t view_id = view->id;
  auto reply_to = [this, view_id](uint64_t call_id) {
    return [this, view_id, call_id](InvokeReply r) {
      // Written out here, on the thread that answers, so that a large answer keeps the main loop
      // free for as short a time as possible.
      std::string answer = r.text ? std::move(*r.text) : dump_for_script(r.value);
      run_on_main([this, view_id, call_id, ok = r.ok, answer = std::move(answer)]() mutable {
        deliver_reply(view_id, call_id, ok, std::move(answer));
      });
    };
  };
  if (auto* bad = std::get_if<MalformedInvoke>(&message)) {
    reply_to(bad->call_id)({false, Json(bad->message)});
    return;
  }
  auto* invoke = std::get_if<InvokeMessage>(&message);
  if (invoke == nullptr) return;
  invoke->request.window_label = view->label;
  auto reply = reply_to(invoke->call_id);
  if (dispatcher_ == nullptr) {
    reply({false, Json("Orvane 错误：应用尚未就绪")});
    return;
  }
  const std::string command = invoke->request.command;
  try {
    dispatcher_->dispatch(std::move(invoke->request), reply);
  } catch (...) {
    // The dispatcher answers every failure of a command itself, by the rule in command_failure.h; a
    // failure to hand the call over at all is answered the same way, never with its own text.
    if (const auto log = crash_log::installed_path()) crash_log::append(*log, "unknown");
    reply({false, Json(internal_failure_text(command))});
  }
}

void WebShell::apply_color_scheme(ColorSchemeMessage::Choice choice) {
  // The lists of the page's drop-downs are GTK widgets drawn in the GTK theme, whatever the page's
  // style says. Following the system keeps the setting the application started with (WebKit derives
  // the page's own idea of the system's mode from it, so it must not be left at an earlier choice).
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  if (!system_prefers_dark_) {
    gboolean value = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &value, nullptr);
    system_prefers_dark_ = value != FALSE;
  }
  const bool dark = choice == ColorSchemeMessage::Choice::system ? *system_prefers_dark_
                                                                 : choice == ColorSchemeMessage::Choice::dark;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if ((current != FALSE) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void WebShell::deliver_reply(uint64_t view_id, uint64_t call_id, bool ok, std::string text) {
  const auto it = views_.find(view_id);
  if (it == views_.end()) return;  // the view is gone; nobody waits for the answer
  // The answer goes to the page as a string argument that the page parses as JSON, not as a script
  // with the answer written into it: a script of a few megabytes (the storage scan's answer) costs
  // the web process several times as long to parse as JSON.parse takes over the same text.
  if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    text = valid;
    g_free(valid);
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // Numbers and strings are what the page's side takes from a GVariant; an id stays well inside a
  // double's exact range.
  g_variant_dict_insert_value(&arguments, "id", g_variant_new_double(static_cast<double>(call_id)));
  g_variant_dict_insert_value(&arguments, "ok", g_variant_new_double(ok ? 1 : 0));
  g_variant_dict_insert_value(&arguments, "text", g_variant_new_take_string(g_strndup(text.data(), text.size())));
  static constexpr char kResolve[] =
      "var value, settled = ok === 1;"
      "try { value = JSON.parse(text); } catch (e) { settled = false; value = 'Orvane 错误：命令的结果无法读取'; }"
      "if (window.__ORVANE__) window.__ORVANE__.__resolve(id, settled, value);"
      "return null;";
  webkit_web_view_call_async_javascript_function(it->second->web_view, kResolve, -1, g_variant_dict_end(&arguments),
                                                 nullptr, nullptr, nullptr, finish_page_call, nullptr);
}

void WebShell::evaluate(View* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view->web_view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void WebShell::run_on_main(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void WebShell::emit(std::string_view event, const Json& payload) {
  const std::string script = "window.__ORVANE__ && window.__ORVANE__.__emit(" + dump_for_script(Json(event)) + ", " +
                             dump_for_script(payload) + ");";
  run_on_main([this, script] {
    for (auto& [id, view] : views_) evaluate(view.get(), script);
  });
}

void WebShell::emit_to(std::string_view window_label, std::string_view event, const Json& payload) {
  const std::string script = "window.__ORVANE__ && window.__ORVANE__.__emit(" + dump_for_script(Json(event)) + ", " +
                             dump_for_script(payload) + ");";
  run_on_main([this, script, label = std::string(window_label)] {
    for (auto& [id, view] : views_) {
      if (view->label == label) evaluate(view.get(), script);
    }
  });
}

void WebShell::show_main_window() {
  run_on_main([this] {
    GtkWidget* window = window_for("main");
    if (window == nullptr || main_show_pending_) return;
    if (gtk_widget_get_visible(window)) {
      reveal_main_window();
      return;
    }
    main_show_pending_ = true;
    // A page that never finishes loading must not keep the window away for good.
    restart_main_show_limit(8);
    if (main_page_loaded_) map_main_window_unseen();
  });
}

void WebShell::restart_main_show_limit(unsigned seconds) {
  if (main_show_timeout_ != 0) g_source_remove(main_show_timeout_);
  main_show_timeout_ = g_timeout_add_seconds(
      seconds,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WebShell*>(data);
        self->main_show_timeout_ = 0;
        if (self->main_show_pending_) self->reveal_main_window();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WebShell::map_main_window_unseen() {
  GtkWidget* window = window_for("main");
  auto* view = window == nullptr ? nullptr : WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  if (view == nullptr) {
    reveal_main_window();
    return;
  }
  // A hidden view does not paint, so the window is mapped fully transparent (where a compositor
  // honours that) and made opaque once the page has drawn a frame into it: until then it would show
  // the plain window background. GTK hands a toplevel's opacity to the window system only once the
  // window exists there.
  gtk_widget_realize(window);
  gtk_widget_set_opacity(window, 0.0);
  gtk_widget_show(window);
  // A page's first frame can take seconds on a busy machine without a GPU; one that never comes
  // (a hung page) must not keep the window away for good.
  restart_main_show_limit(10);
  // The answer carries the number of the mapping the frame belongs to.
  main_show_generation_ += 1;
  const std::string script = painted_report_script(main_show_generation_, false);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebShell::on_main_painted(const View* view, uint64_t generation) {
  GtkWidget* window = window_for("main");
  if (window == nullptr || gtk_bin_get_child(GTK_BIN(window)) != GTK_WIDGET(view->web_view)) return;
  // A frame of an earlier showing (the window was hidden and shown again meanwhile) does not count.
  if (main_show_pending_ && generation == main_show_generation_) reveal_main_window();
}

void WebShell::reveal_main_window() {
  main_show_pending_ = false;
  if (main_show_timeout_ != 0) {
    g_source_remove(main_show_timeout_);
    main_show_timeout_ = 0;
  }
  GtkWidget* window = window_for("main");
  if (window == nullptr) return;
  gtk_widget_set_opacity(window, 1.0);
  gtk_widget_show(window);
  gtk_window_deiconify(GTK_WINDOW(window));
  gtk_window_present(GTK_WINDOW(window));
  main_revealed_ = true;
  report_first_screen_once();
  prepare_popover_if_due();
}

void WebShell::on_first_screen(const View* view, const std::string& screen) {
  // Only the main window's own page counts (a WebDriver session's view is labelled "main" too).
  GtkWidget* window = window_for("main");
  if (window == nullptr || gtk_bin_get_child(GTK_BIN(window)) != GTK_WIDGET(view->web_view)) return;
  if (!first_screen_) first_screen_ = screen;
  report_first_screen_once();
}

void WebShell::report_first_screen_once() {
  if (!report_first_screen_ || !main_revealed_ || !first_screen_) return;
  report_first_screen_ = false;
  std::printf("first_screen=%s\n", first_screen_->c_str());
  std::fflush(stdout);
}

void WebShell::on_main_load_changed(WebKitWebView*, int event, WebShell* self) {
  // The page's script has rendered its first screen by the time the load finishes (a failed load
  // finishes too, with the error page); it is drawn once the window is mapped.
  if (event != WEBKIT_LOAD_FINISHED) return;
  const bool first = !self->main_page_loaded_;
  self->main_page_loaded_ = true;
  if (first && self->main_show_pending_) self->map_main_window_unseen();
}

void WebShell::hide_window(std::string_view window_label) {
  run_on_main([this, label = std::string(window_label)] { hide_window_now(label); });
}

void WebShell::hide_window_now(std::string_view label) {
  const bool main_show_cancelled = label == "main" && main_show_pending_;
  if (main_show_cancelled) {
    // A showing still waiting for its page ends here, and its time limit must not show it after all.
    main_show_pending_ = false;
    if (main_show_timeout_ != 0) g_source_remove(main_show_timeout_);
    main_show_timeout_ = 0;
  }
  if (GtkWidget* window = window_for(label)) gtk_widget_hide(window);
  if (main_show_cancelled) prepare_popover_if_due();
}

void WebShell::on_popover_load_changed(WebKitWebView* view, int event, WebShell* self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  GtkWidget* window = self->window_for("menubar");
  if (window == nullptr || gtk_bin_get_child(GTK_BIN(window)) != GTK_WIDGET(view)) return;
  self->popover_page_loaded_ = true;
  self->prepare_popover_if_due();
}

void WebShell::prepare_popover_if_due() {
  // Not while the main window waits for its own first frame, which a person is watching for.
  if (!popover_page_loaded_ || popover_prepared_ || main_show_pending_) return;
  GtkWidget* window = window_for("menubar");
  if (window == nullptr) return;
  popover_prepared_ = true;
  // A popover on screen already is being drawn. Only an X11 window can be put where no screen is.
  if (gtk_widget_get_visible(window) || !shown_on_x11_display(window)) return;
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  if (view == nullptr) return;
  // Mapped beyond every screen (X11 has no screen at negative positions) and fully transparent, where
  // a window manager moves it back or a compositor shows it anyway.
  popover_preparing_ = true;
  gtk_window_move(GTK_WINDOW(window), -10000, -10000);
  gtk_widget_realize(window);
  gtk_widget_set_opacity(window, 0.0);
  gtk_widget_show(window);
  // A page that never reports its frame must not keep the window mapped for good.
  popover_prepare_timeout_ = g_timeout_add_seconds(
      30,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<WebShell*>(data);
        self->popover_prepare_timeout_ = 0;
        if (GtkWidget* popover = self->window_for("menubar"); popover != nullptr && self->popover_preparing_) {
          gtk_widget_hide(popover);
        }
        return G_SOURCE_REMOVE;
      },
      this);
  popover_paint_generation_ += 1;
  const std::string script = painted_report_script(popover_paint_generation_, true);
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebShell::on_popover_painted(const View* view, uint64_t generation) {
  GtkWidget* window = window_for("menubar");
  if (window == nullptr || gtk_bin_get_child(GTK_BIN(window)) != GTK_WIDGET(view->web_view)) return;
  // The view keeps its last frame while hidden, and shows it at once when the window is mapped again.
  if (popover_preparing_ && generation == popover_paint_generation_) gtk_widget_hide(window);
}

void WebShell::end_popover_preparation() {
  if (!popover_preparing_) return;
  popover_preparing_ = false;
  if (popover_prepare_timeout_ != 0) g_source_remove(popover_prepare_timeout_);
  popover_prepare_timeout_ = 0;
  if (GtkWidget* window = window_for("menubar")) gtk_widget_set_opacity(window, 1.0);
}

bool WebShell::open_url(std::string_view url) { return open_url_in_default_handler(url); }

bool WebShell::request_restart() {
  run_on_main([this] {
    restart_requested_ = true;
    quit_now();
  });
  return true;
}

void WebShell::request_quit() {
  run_on_main([this] { quit_now(); });
}

void WebShell::quit_now() {
  // The loop still finishes the sources due in this turn after gtk_main_quit; the hook runs first.
  if (on_quitting_) {
    auto on_quitting = std::move(on_quitting_);
    on_quitting_ = nullptr;
    on_quitting();
  }
  gtk_main_quit();
}

int WebShell::on_main_delete(GtkWidget*, void*, WebShell* self) {
  // Closing hides the window while the menu-bar item can bring it back. Where no item is on screen
  // (a desktop without a tray, or one whose tray went away) a hidden window could only be ended by
  // killing the process, so closing quits as the item's "退出" does.
  if (self->tray_ != nullptr && self->tray_->shown()) {
    self->hide_window_now("main");
  } else {
    self->request_quit();
  }
  return TRUE;
}

void WebShell::add_quit_shortcut(GtkWidget* window) {
  // An accelerator of the window comes before the page's own key handling, and GTK matches it by the
  // key's position as well, so it also works with a keyboard layout without a Latin Q.
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  GClosure* quit = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
                                    static_cast<WebShell*>(data)->request_quit();
                                    return TRUE;
                                  }),
                                  this, nullptr);
  gtk_accel_group_connect(accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0), quit);
  gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
  g_object_unref(accelerators);
}

void WebShell::apply_tray(const TrayDisplay& display) {
  run_on_main([this, display] {
    if (tray_ != nullptr) tray_->apply(display);
  });
}

void WebShell::toggle_popover(const PixelRect& icon) {
  GtkWidget* window = window_for("menubar");
  if (window == nullptr) return;
  if (popover_preparing_) {
    // Clicked before the page was drawn ahead: shown as it is, where it belongs.
    gtk_widget_hide(window);
  } else if (gtk_widget_get_visible(window)) {
    gtk_widget_hide(window);
    return;
  }
  // GTK places windows in logical pixels, so the popover's offsets apply with a scale of one.
  std::optional<PixelRect> size;
  gint width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window), &width, &height);
  if (width > 0 && height > 0) size = PixelRect{0, 0, double(width), double(height)};
  std::vector<ScreenArea> screens;
  if (GdkDisplay* display = gtk_widget_get_display(window)) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle bounds{}, work{};
      gdk_monitor_get_geometry(monitor, &bounds);
      // The work area leaves out the panels (a bottom bar with the tray, say), where the window
      // manager tells them apart; elsewhere it is the whole screen.
      gdk_monitor_get_workarea(monitor, &work);
      screens.push_back({{double(bounds.x), double(bounds.y), double(bounds.width), double(bounds.height)},
                         {double(work.x), double(work.y), double(work.width), double(work.height)}});
    }
  }
  const PixelPoint at = place_popover(icon, 1.0, size, screens);
  gtk_window_move(GTK_WINDOW(window), static_cast<gint>(at.x), static_cast<gint>(at.y));
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
  emit_to("menubar", "zelk://tray-opened", Json());
}

void WebShell::on_automation_started(WebKitWebContext*, void* session, WebShell* self) {
  auto* automation = static_cast<WebKitAutomationSession*>(session);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(automation, info);
  webkit_application_info_unref(info);
  g_signal_connect(automation, "create-web-view", G_CALLBACK(&WebShell::on_automation_create_view), self);
}

WebKitWebView* WebShell::on_automation_create_view(void*, WebShell* self) {
  // A view for a WebDriver session: a real window, the same context, the same bridge as "main".
  const auto content = adopt_gobject(webkit_user_content_manager_new());
  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->web_context_.get(),
                                                "user-content-manager", content.get(), "is-controlled-by-automation",
                                                TRUE, nullptr));
  self->add_view(web_view, "main");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  g_signal_connect(web_view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);
  gtk_widget_show_all(window);
  // The session sees only the views it controls. The popover is shown by the menu-bar item, not by
  // the driver, so it joins the session in its own window: a test reaches its page through its
  // window handle after the same click a user makes. WebKit asks for this view only once it has
  // started a session for the driver that launched this process.
  if (!self->popover_automated_) {
    self->popover_automated_ = true;
    self->hand_popover_to_automation(web_view);
  }
  return web_view;
}

}  // namespace orvane::platform
