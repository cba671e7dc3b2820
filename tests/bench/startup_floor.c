/* The floor of the start-up benchmark (scripts/bench-startup): the least a GTK 3 + WebKitGTK program
 * does to show a usable sign-in form. One window of the main window's size with one web view, shown at
 * once; the view loads a page holding a two-field form from a string; once the page has drawn two
 * animation frames it reports on the standard output what it showed:
 *   first_screen=floor inputs=<text inputs on the page> mapped=<1 when the window is mapped>
 * and the program ends. The benchmark refuses a ratio when the form or the window was not there. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char *kPage =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>floor</title></head><body>"
    "<form><label>邮箱 <input name=\"email\" type=\"email\" required></label>"
    "<label>密码 <input name=\"password\" type=\"password\" required></label>"
    "<button type=\"submit\">继续</button></form>"
    "<script>requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.floor.postMessage(String(document.querySelectorAll('input').length))));"
    "</script></body></html>";

static GtkWidget *window;

static void on_message(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  (void)data;
  char *inputs = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("first_screen=floor inputs=%s mapped=%d\n", inputs, gtk_widget_get_mapped(window) ? 1 : 0);
  fflush(stdout);
  g_free(inputs);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "floor");
  g_signal_connect(content, "script-message-received::floor", G_CALLBACK(on_message), NULL);
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_main();
  return 0;
}
