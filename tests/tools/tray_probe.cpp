// A StatusNotifierWatcher of the test's own: it takes the watcher's name on the session bus, accepts
// the application's item and answers line commands on standard input with one JSON line each:
//   wait            the item's bus name once one has registered (up to 30 s)
//   read            title, tooltip, icon size and opaque pixel count, and the exported menu
//   click ID        sends "clicked" for the dbusmenu entry ID
//   activate X Y    calls the item's Activate (a left click at X, Y)
// Used by the end-to-end test of the menu-bar item.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

// Introspection data for the watcher interface; only its first interface is registered in main.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// registered_item is written by on_call on the main-loop thread and read by the command thread, so
// both take this mutex; bus is set in main before the command thread starts.
std::mutex mutex;
std::condition_variable registered_cv;
std::string registered_item;
GDBusConnection* bus = nullptr;

// Every call gets an empty reply. RegisterStatusNotifierHost is accepted but records nothing.
void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::lock_guard lock(mutex);
    // Items register with their bus name or with an object path on the sender's connection.
    registered_item = service[0] == '/' ? sender : service;
    registered_cv.notify_all();
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The array always holds one entry, so the count of 0 is what hides an empty name. Any property
// not named here, such as ProtocolVersion, reads as int32 0.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
  if (g_strcmp0(name, "RegisteredStatusNotifierItems") == 0) {
    std::lock_guard lock(mutex);
    const gchar* items[] = {registered_item.c_str(), nullptr};
    return g_variant_new_strv(items, registered_item.empty() ? 0 : 1);
  }
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

// Returns the unwrapped value, which the caller must unref, or nullptr after printing the error to
// stderr; each call waits at most 5000 ms.
GVariant* get_property(const std::string& item, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (!reply) {
    std::cerr << "Get " << name << ": " << error->message << "\n";
    g_error_free(error);
    return nullptr;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// Turns one dbusmenu layout node (id, properties, children) into JSON, recursing into the
// children. Only string, boolean and int32 properties are copied, and "children" is left out for a
// leaf.
Json menu_node(GVariant* node) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  Json out = {{"id", id}};
  GVariantIter iter;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, props);
  // Each value from g_variant_iter_next is a new reference, hence the unref inside the loop.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) out[key] = g_variant_get_string(value, nullptr);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) out[key] = bool(g_variant_get_boolean(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) out[key] = g_variant_get_int32(value);
    g_variant_unref(value);
  }
  Json kids = Json::array();
  GVariantIter child_iter;
  GVariant* child = nullptr;
  g_variant_iter_init(&child_iter, children);
  while (g_variant_iter_next(&child_iter, "v", &child)) {
    kids.push_back(menu_node(child));
    g_variant_unref(child);
  }
  if (!kids.empty()) out["children"] = kids;
  g_variant_unref(props);
  g_variant_unref(children);
  return out;
}

Json read_item(const std::string& item) {
  Json out;
  // A property that cannot be read simply leaves its key out of the result.
  if (GVariant* label = get_property(item, "XAyatanaLabel")) {
    out["title"] = g_variant_get_string(label, nullptr);
    g_variant_unref(label);
  }
  if (GVariant* tooltip = get_property(item, "ToolTip")) {
    const gchar* text = nullptr;
    // Takes the fourth field of the tooltip structure as the text.
    g_variant_get_child(tooltip, 3, "&s", &text);
    out["tooltip"] = text;
    g_variant_unref(tooltip);
  }
  if (GVariant* pixmaps = get_property(item, "IconPixmap")) {
    // Only the first pixmap is examined.
    if (g_variant_n_children(pixmaps) > 0) {
      GVariant* first = g_variant_get_child_value(pixmaps, 0);
      gint32 width = 0, height = 0;
      GVariant* bytes = nullptr;
      g_variant_get(first, "(ii@ay)", &width, &height, &bytes);
      gsize size = 0;
      const auto* data = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
      int opaque = 0;
      // Counts 4-byte pixels whose alpha byte is non-zero; a 16×16 icon gives 1024 bytes and 256
      // pixels checked, and a trailing partial group is skipped.
      for (gsize i = 0; i + 3 < size; i += 4) opaque += data[i] > 0;  // ARGB: alpha first
      out["icon"] = {{"width", width}, {"height", height}, {"bytes", size}, {"visiblePixels", opaque}};
      g_variant_unref(bytes);
      g_variant_unref(first);
    }
    g_variant_unref(pixmaps);
  }
  if (GVariant* menu_path = get_property(item, "Menu")) {
    GError* error = nullptr;
    // Parent 0 with depth -1 asks for the whole tree, and an empty property list asks for all
    // properties.
    GVariant* layout = g_dbus_connection_call_sync(
        bus, item.c_str(), g_variant_get_string(menu_path, nullptr), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), G_VARIANT_TYPE("(u(ia{sv}av))"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (layout) {
      GVariant* root = g_variant_get_child_value(layout, 1);
      // The root node itself is dropped: "menu" is its children, or an empty array when it has
      // none.
      out["menu"] = menu_node(root).value("children", Json::array());
      g_variant_unref(root);
      g_variant_unref(layout);
    } else {
      out["menuError"] = error->message;
      g_error_free(error);
    }
    g_variant_unref(menu_path);
  }
  return out;
}

// Prints exactly one JSON line, ok true or false with the bus error. The reply type is not
// checked, so any successful reply counts.
void call_and_report(const std::string& item, const char* path, const char* interface, const char* method,
                     GVariant* args) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, item.c_str(), path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply) {
    std::cout << Json{{"ok", true}}.dump() << std::endl;
    g_variant_unref(reply);
  } else {
    std::cout << Json{{"ok", false}, {"error", error->message}}.dump() << std::endl;
    g_error_free(error);
  }
}

// Runs on its own thread. read, click and activate use the name captured by the latest wait, so
// before any wait they address an empty name. Unknown commands print nothing.
void serve_commands(GMainLoop* loop) {
  std::string line;
  std::string item;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "wait") {
      std::unique_lock lock(mutex);
      // If nothing registers within 30 s, the reply reports an empty name.
      registered_cv.wait_for(lock, std::chrono::seconds(30), [] { return !registered_item.empty(); });
      item = registered_item;
      std::cout << Json{{"registered", item}}.dump() << std::endl;
    } else if (command == "read") {
      std::cout << read_item(item).dump() << std::endl;
    } else if (command == "click") {
      int id = 0;
      words >> id;
      // The event goes to the fixed object path /MenuBar with id, "clicked", an int32 0 payload
      // and timestamp 0.
      call_and_report(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    } else if (command == "activate") {
      int x = 0, y = 0;
      words >> x >> y;
      call_and_report(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                      g_variant_new("(ii)", x, y));
    }
  }
  // End of standard input stops the main loop, which lets main join this thread and exit.
  g_main_loop_quit(loop);
}

}  // namespace

// The watcher object is registered before the name is requested, so calls that arrive once the
// name is owned find a handler.
int main() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::cerr << "no session bus: " << error->message << "\n";
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // No set_property handler, so the properties are read-only.
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  guint32 result = 0;
  if (owned) {
    g_variant_get(owned, "(u)", &result);
    g_variant_unref(owned);
  }
  // Reply 1 means this process became the primary owner; a failed call or any other reply prints
  // false, but the probe keeps running either way.
  std::cout << Json{{"watcher", result == 1}}.dump() << std::endl;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The main loop on this thread dispatches on_call and on_get while the command thread makes its
  // synchronous calls.
  std::thread commands(serve_commands, loop);
  g_main_loop_run(loop);
  commands.join();
  return 0;
}
