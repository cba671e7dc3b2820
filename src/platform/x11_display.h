#pragma once
// Whether a widget is shown on an X11 display. In a source of its own because Xlib's headers, which
// the answer needs, define macros (`Bool`, `Status`, `None`) that clash with names of ours.
#include <gtk/gtk.h>

namespace orvane {

bool shown_on_x11_display(GtkWidget* widget);

}  // namespace orvane
