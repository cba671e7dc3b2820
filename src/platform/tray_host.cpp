/*
 * Puts the application's icon in the desktop tray in one of two ways. The main way is a
 * StatusNotifierItem object exported on the session bus, with a dbusmenu menu, registered with the
 * watcher whenever one appears. The other is a GtkStatusIcon, shown only while no watcher is on
 * the bus or when there is no bus at all. TrayHost forwards to Impl, which keeps the current
 * TrayDisplay; apply stores a new one and pushes it to the GTK popup menu, the dbusmenu tree, the
 * item's change signals and the status icon. Clicks from either path reach the same handlers:
 * icon_pressed with a screen rectangle, and menu_chosen with the entry's id. Every bus and GTK
 * callback gets the raw Impl pointer, so the destructor cancels, unwatches and unregisters before
 * it frees anything.
 */
#include "platform/tray_host.h"

#include <unistd.h>

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace orvane::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// Both the object path of the dbusmenu server and the value the Menu property returns, so a host
// that reads the property finds the menu there.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The D-Bus description the item object is registered with. on_get_property answers each property
// listed here. on_method_call acts only on Activate and ContextMenu; SecondaryActivate and Scroll
// just get an empty reply.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// StatusNotifierItem pixmaps are ARGB32 in network byte order.
GVariant* icon_pixmap_variant(const RgbaImage& image) {
  // An image with no size yields an empty array, which is how the ToolTip property gets its empty
  // icon.
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  if (image.width > 0 && image.height > 0) {
    std::string argb(image.pixels.size(), '\0');
    // Reorders each RGBA pixel so alpha comes first: the bytes 10,20,30,255 become 255,10,20,30. A
    // trailing partial pixel is skipped and its bytes stay zero.
    for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
      argb[i] = static_cast<char>(image.pixels[i + 3]);
      argb[i + 1] = static_cast<char>(image.pixels[i]);
      argb[i + 2] = static_cast<char>(image.pixels[i + 1]);
      argb[i + 3] = static_cast<char>(image.pixels[i + 2]);
    }
    // The fixed array copies the bytes, so the local string can go when this function returns; the
    // builder's @ay takes the new floating variant.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", image.width, image.height, bytes);
  }
  // The result is floating: it is consumed by g_variant_new in the ToolTip case or handed back to
  // GDBus as a property value.
  return g_variant_builder_end(&pixmaps);
}

// GtkStatusIcon shows its tray window as soon as it is constructed, and a "visible" of FALSE given
// to g_object_new only hides it again afterwards, which destroys that first window. The GtkPlug under
// it keeps counting a size request of the destroyed window as still pending (its unmap never clears
// that count), so once the second window is embedded each ConfigureNotify thaws that window's
// updates once too often and GDK prints "gdk_window_thaw_toplevel_updates: assertion
// 'window->update_and_descendants_freeze_count > 0' failed" at its MapNotify. This subclass hides
// the icon in its own init, which runs before GTK's `constructed`, so the one tray window is made
// only when the icon, already named, is first shown.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
struct HiddenStatusIcon {
  GtkStatusIcon parent;
};
struct HiddenStatusIconClass {
  GtkStatusIconClass parent_class;
};
// Defines hidden_status_icon_get_type, which use_status_icon passes to g_object_new; instances add
// no fields to GtkStatusIcon.
G_DEFINE_TYPE(HiddenStatusIcon, hidden_status_icon, GTK_TYPE_STATUS_ICON)
void hidden_status_icon_init(HiddenStatusIcon* icon) { gtk_status_icon_set_visible(GTK_STATUS_ICON(icon), FALSE); }
// Nothing is overridden; the only change from GtkStatusIcon is the hide in init.
void hidden_status_icon_class_init(HiddenStatusIconClass*) {}
G_GNUC_END_IGNORE_DEPRECATIONS

GdkPixbuf* pixbuf_of(const RgbaImage& image) {
  // Gives no pixbuf for an empty image, so apply_to_status_icon keeps whatever picture the icon
  // already shows.
  if (image.width <= 0 || image.height <= 0) return nullptr;
  // g_bytes_new copies the pixels, so the pixbuf keeps its own data after the image changes;
  // dropping this reference leaves the pixbuf's.
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  // Expects tightly packed 8-bit RGBA rows with alpha: a 22×22 icon has a row stride of 88 and
  // 1936 bytes.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

// State shared by the tray's callbacks; each is handed this object as its user data.
struct TrayHost::Impl {
  Handlers handlers;
  TrayDisplay display;
  // Stays null when no session bus could be reached; then only the status icon path runs.
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* introspection = nullptr;
  // Zero until the item object is registered; apply_to_dbus emits no signals while it is zero.
  guint object_id = 0;
  guint own_id = 0;
  guint watch_id = 0;
  // The name the item owns on the bus and sends to the watcher; empty until start_status_notifier
  // sets it.
  std::string bus_name;
  DbusmenuServer* menu_server = nullptr;
  GtkStatusIcon* status_icon = nullptr;
  // Built only when the fallback icon or a host asks for the context menu, and rebuilt on apply
  // only once it exists.
  GtkWidget* popup_menu = nullptr;
  // Whether the watcher on the bus accepted the item's registration; cleared when it goes away.
  bool watcher_took_item = false;
  // Set from outside through set_popover_shown; only the fallback icon's tooltip depends on it.
  bool popover_shown = false;
  // Cancels a registration still waiting for its answer when the item goes.
  GCancellable* pending_registration = nullptr;

  // Menu entries carry their id; the same handler serves dbusmenu and GTK menus.
  void entry_chosen(GObject* item) {
    // Separators carry no id, and a missing menu_chosen handler is skipped, so neither reports a
    // choice.
    const char* id = static_cast<const char*>(g_object_get_data(item, "orvane-id"));
    if (id && handlers.menu_chosen) handlers.menu_chosen(id);
  }
  static void on_dbusmenu_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    static_cast<Impl*>(data)->entry_chosen(G_OBJECT(item));
  }
  static void on_gtk_menu_activated(GtkMenuItem* item, gpointer data) {
    static_cast<Impl*>(data)->entry_chosen(G_OBJECT(item));
  }

  // Builds one dbusmenu entry and its children recursively, and returns a reference the caller
  // must drop after appending it.
  DbusmenuMenuitem* dbusmenu_entry(const TrayMenuItem& entry) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    if (entry.kind == TrayMenuItem::Kind::Separator) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      return item;
    }
    dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
    dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
    // The id copy is freed together with the item, so it can never outlive the entry it names.
    g_object_set_data_full(G_OBJECT(item), "orvane-id", g_strdup(entry.id.c_str()), g_free);
    if (entry.kind == TrayMenuItem::Kind::Check) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         entry.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                       : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
    }
    // Submenu parents only open their children; only leaves are connected to the activation
    // handler.
    if (entry.kind == TrayMenuItem::Kind::Submenu) {
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
      for (const TrayMenuItem& child : entry.children) {
        DbusmenuMenuitem* child_item = dbusmenu_entry(child);
        dbusmenu_menuitem_child_append(item, child_item);
        // Appending takes the parent's own reference, so dropping ours leaves the parent as the
        // only owner.
        g_object_unref(child_item);
      }
    } else {
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_dbusmenu_activated), this);
    }
    return item;
  }

  // The GTK counterpart of dbusmenu_entry for the fallback popup menu. The returned widget is
  // floating and is taken over by the menu shell it is appended to.
  GtkWidget* gtk_entry(const TrayMenuItem& entry) {
    if (entry.kind == TrayMenuItem::Kind::Separator) return gtk_separator_menu_item_new();
    GtkWidget* item = entry.kind == TrayMenuItem::Kind::Check ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                                                             : gtk_menu_item_new_with_label(entry.label.c_str());
    if (entry.kind == TrayMenuItem::Kind::Check) {
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    g_object_set_data_full(G_OBJECT(item), "orvane-id", g_strdup(entry.id.c_str()), g_free);
    if (entry.kind == TrayMenuItem::Kind::Submenu) {
      GtkWidget* submenu = gtk_menu_new();
      for (const TrayMenuItem& child : entry.children) gtk_menu_shell_append(GTK_MENU_SHELL(submenu), gtk_entry(child));
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else {
      g_signal_connect(item, "activate", G_CALLBACK(on_gtk_menu_activated), this);
    }
    return item;
  }

  void rebuild_popup_menu() {
    if (popup_menu) gtk_widget_destroy(popup_menu);
    popup_menu = gtk_menu_new();
    // Takes the floating reference as Impl's own, so the menu lives while no widget holds it; the
    // destructor destroys it and drops that reference.
    g_object_ref_sink(popup_menu);
    for (const TrayMenuItem& entry : display.menu) gtk_menu_shell_append(GTK_MENU_SHELL(popup_menu), gtk_entry(entry));
    // Shows the whole tree now, so a later popup needs no further setup.
    gtk_widget_show_all(popup_menu);
  }

  void show_popup_menu() {
    // The first request for the menu builds it from the current display.
    if (!popup_menu) rebuild_popup_menu();
    gtk_menu_popup_at_pointer(GTK_MENU(popup_menu), nullptr);
  }

  // Replaces the whole dbusmenu tree with a new root on each call, then tells hosts to read the
  // icon, tooltip, title and label again.
  void apply_to_dbus() {
    if (menu_server) {
      DbusmenuMenuitem* root = dbusmenu_menuitem_new();
      for (const TrayMenuItem& entry : display.menu) {
        DbusmenuMenuitem* item = dbusmenu_entry(entry);
        dbusmenu_menuitem_child_append(root, item);
        g_object_unref(item);
      }
      dbusmenu_server_set_root(menu_server, root);
      g_object_unref(root);
    }
    if (bus && object_id) {
      // Hosts answer these signals by fetching the properties anew, and on_get_property reads them
      // from the stored display.
      for (const char* signal : {"NewIcon", "NewToolTip", "NewTitle"}) {
        g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
      }
      // Sends the title as the label, with the same "100%" guide the XAyatanaLabelGuide property
      // returns.
      g_dbus_connection_emit_signal(bus, nullptr, kItemPath, kItemInterface, "XAyatanaNewLabel",
                                    g_variant_new("(ss)", display.title.c_str(), "100%"), nullptr);
    }
  }

  // The tooltip the fallback icon shows now: none while the popover is open.
  std::string shown_tooltip() const { return popover_shown ? std::string() : display.tooltip; }

  void apply_to_status_icon() {
    if (!status_icon) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GdkPixbuf* pixbuf = pixbuf_of(display.icon)) {
      gtk_status_icon_set_from_pixbuf(status_icon, pixbuf);
      g_object_unref(pixbuf);
    }
    apply_tooltip_to_status_icon();
    // An empty title falls back to the fixed "Orvane".
    gtk_status_icon_set_title(status_icon, display.title.empty() ? "Orvane" : display.title.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void apply_tooltip_to_status_icon() {
    if (!status_icon) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // No text at all takes the tooltip away, also one on screen right now (GTK asks again at once);
    // an empty text would still be a tooltip.
    const std::string text = shown_tooltip();
    gtk_status_icon_set_tooltip_text(status_icon, text.empty() ? nullptr : text.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  // Only the fallback icon draws its tooltip itself; a StatusNotifierItem host draws its own and puts
  // it away when the item is clicked.
  void set_popover_shown(bool shown) {
    // An unchanged value returns early, so a tooltip on screen is not taken away and asked for
    // again.
    if (popover_shown == shown) return;
    popover_shown = shown;
    apply_tooltip_to_status_icon();
  }

  // GtkStatusIcon is deprecated but is the one item an XEmbed tray shows; it is used only while no
  // StatusNotifierWatcher is on the bus.
  void use_status_icon(bool on) {
    // The icon is made once; later calls only show or hide it, and turning it off before it exists
    // does nothing.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (on && !status_icon) {
      // Made hidden, and named before it is first shown: naming a shown icon, like hiding it, makes
      // GTK take its tray window down and build it again (see HiddenStatusIcon for what that costs).
      status_icon = GTK_STATUS_ICON(g_object_new(hidden_status_icon_get_type(), nullptr));
      gtk_status_icon_set_name(status_icon, std::string(kTrayItemId).c_str());
      g_signal_connect(status_icon, "button-press-event", G_CALLBACK(on_status_icon_press), this);
      g_signal_connect(status_icon, "popup-menu", G_CALLBACK(on_status_icon_menu), this);
      apply_to_status_icon();
    }
    // Runs for a new icon as well; this is its first show, after its name and picture are set.
    if (status_icon) gtk_status_icon_set_visible(status_icon, on);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static gboolean on_status_icon_press(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Only the press of the left button toggles the popover; releases and double clicks do nothing.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    // Falls back to the pointer's screen position with zero size when the icon's geometry is not
    // known.
    PixelRect rect{event->x_root, event->y_root, 0, 0};
    GdkRectangle area{};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) rect = {double(area.x), double(area.y),
                                                                             double(area.width), double(area.height)};
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (self->handlers.icon_pressed) self->handlers.icon_pressed(rect);
    // TRUE marks the left press as handled.
    return TRUE;
  }
  // GTK emits popup-menu for the tray's context-menu click; it shows the GTK menu, never the
  // dbusmenu one.
  static void on_status_icon_menu(GtkStatusIcon*, guint, guint, gpointer data) {
    static_cast<Impl*>(data)->show_popup_menu();
  }

  void register_with_watcher() {
    if (!bus || bus_name.empty()) return;
    // Cancels an earlier registration still in flight, so only the answer to the latest one can
    // set watcher_took_item.
    if (pending_registration) g_cancellable_cancel(pending_registration);
    g_clear_object(&pending_registration);
    pending_registration = g_cancellable_new();
    // The watcher's well-known name also serves as its interface name. The call gives up after
    // 5000 ms, which arrives here as an error.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                           pending_registration, on_registration_answered, this);
  }

  static void on_registration_answered(GObject* source, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // A cancelled call belongs to an item that is gone or to an earlier watcher: `data` may be stale.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      g_error_free(error);
      return;
    }
    // Any reply counts as accepted. An error, such as a timeout or a refusal, leaves it false, and
    // then shown() depends only on the status icon.
    static_cast<Impl*>(data)->watcher_took_item = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
  }

  // GDBus calls one of these two handlers once right after watching starts. With no watcher at
  // startup, the fallback icon appears in on_watcher_vanished.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->use_status_icon(false);
    self->register_with_watcher();
  }
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->pending_registration) g_cancellable_cancel(self->pending_registration);
    self->watcher_took_item = false;
    self->use_status_icon(true);
  }

  // True once the watcher accepted the item, or while the fallback icon is visible and embedded in
  // a tray.
  bool shown() const {
    if (watcher_took_item) return true;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return status_icon && gtk_status_icon_get_visible(status_icon) && gtk_status_icon_is_embedded(status_icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (g_strcmp0(method, "Activate") == 0) {
      gint x = 0, y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      // Some hosts send 0,0; the pointer's position is used then, as a zero-size rectangle at the
      // click point.
      if (x == 0 && y == 0) self->pointer_position(x, y);
      if (self->handlers.icon_pressed) self->handlers.icon_pressed({double(x), double(y), 0, 0});
    } else if (g_strcmp0(method, "ContextMenu") == 0) {
      self->show_popup_menu();
    }
    // Every method, handled or not, gets an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // Leaves x and y unchanged when there is no display, seat or pointer.
  void pointer_position(gint& x, gint& y) {
    GdkDisplay* display_handle = gdk_display_get_default();
    GdkSeat* seat = display_handle ? gdk_display_get_default_seat(display_handle) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string_view property(name);
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id") return g_variant_new_string(std::string(kTrayItemId).c_str());
    if (property == "Title") return g_variant_new_string("Orvane");
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName") {
      // The icon is given only as pixels, never by theme name.
      return g_variant_new_string("");
    }
    if (property == "IconPixmap") return icon_pixmap_variant(self->display.icon);
    if (property == "ToolTip") {
      // Unlike shown_tooltip, this does not hide the text while the popover is open; the host puts
      // its own tooltip away on a click.
      return g_variant_new("(s@a(iiay)ss)", "", icon_pixmap_variant(RgbaImage{}), "Orvane",
                           self->display.tooltip.c_str());
    }
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(kMenuPath);
    if (property == "XAyatanaLabel") return g_variant_new_string(self->display.title.c_str());
    if (property == "XAyatanaLabelGuide") return g_variant_new_string("100%");
    // Any name not listed makes GDBus report the property as unknown.
    return nullptr;
  }

  void start_status_notifier() {
    GError* error = nullptr;
    // On failure, bus stays null and the constructor turns to the status icon.
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
      g_clear_error(&error);
      return;
    }
    introspection = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // One static table serves every instance; the user data passed with it tells them apart.
    static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
    object_id = g_dbus_connection_register_object(bus, kItemPath, introspection->interfaces[0], &vtable, this,
                                                  nullptr, nullptr);
    // Includes the process id, so two processes never ask for the same name; pid 4242 gives
    // org.kde.StatusNotifierItem-4242-1.
    bus_name = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
    own_id = g_bus_own_name_on_connection(bus, bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                          nullptr, nullptr);
    menu_server = dbusmenu_server_new(kMenuPath);
    watch_id = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_watcher_appeared,
                                              on_watcher_vanished, this, nullptr);
  }

  // Cancels the pending registration first, so its callback returns early instead of touching
  // freed state. The bus watch, name and object go before the objects they use, and the bus
  // reference is dropped last.
  ~Impl() {
    if (pending_registration) {
      g_cancellable_cancel(pending_registration);
      g_object_unref(pending_registration);
    }
    if (watch_id) g_bus_unwatch_name(watch_id);
    if (own_id) g_bus_unown_name(own_id);
    if (bus && object_id) g_dbus_connection_unregister_object(bus, object_id);
    if (menu_server) g_object_unref(menu_server);
    if (introspection) g_dbus_node_info_unref(introspection);
    if (popup_menu) {
      gtk_widget_destroy(popup_menu);
      g_object_unref(popup_menu);
    }
    if (status_icon) g_object_unref(status_icon);
    if (bus) g_object_unref(bus);
  }
};

TrayHost::TrayHost(Handlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::move(handlers);
  impl_->display = initial_tray_display();
  // Registers the object and the menu server before apply_to_dbus, which fills the menu and emits
  // signals only once they exist.
  impl_->start_status_notifier();
  impl_->apply_to_dbus();
  // Without a session bus there is no watcher to wait for.
  if (!impl_->bus) impl_->use_status_icon(true);
}

TrayHost::~TrayHost() = default;

bool TrayHost::shown() const { return impl_->shown(); }

void TrayHost::set_popover_shown(bool shown) { impl_->set_popover_shown(shown); }

void TrayHost::apply(const TrayDisplay& display) {
  impl_->display = display;
  // A popup that was never built is not built here; it is made from the new display when it is
  // first shown.
  if (impl_->popup_menu) impl_->rebuild_popup_menu();
  impl_->apply_to_dbus();
  impl_->apply_to_status_icon();
}

}  // namespace orvane::platform
