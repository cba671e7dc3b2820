/*
 * Tells whether a widget's GDK display is an X11 display.
 */
#include "platform/x11_display.h"

#include <gdk/gdkx.h>

namespace orvane {

bool shown_on_x11_display(GtkWidget* widget) { return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)); }

}  // namespace orvane
