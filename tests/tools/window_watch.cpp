// Watches the X server for top-level windows titled like the first argument and prints one JSON line
// per event, in the order the server reports them:
//   {"ready":true}                                  once it listens (start the application after it)
// Every event line also has "ms", the milliseconds since the watcher started (for a person reading
// a failure).
//   {"event":"map","window":ID,"opacity":O,"x":X,"y":Y}
//                                                   the window was mapped at X, Y; O is its
//                                                   _NET_WM_WINDOW_OPACITY as 0..1, 1 when unset
//   {"event":"unmap","window":ID}                   the window was unmapped (hidden)
//   {"event":"opacity","window":ID,"opacity":O,"dominant":D,"colours":N}
//                                                   its opacity changed; D is the share (0..1) of
//                                                   the window's pixels that have its most common
//                                                   colour at that moment (1 for a plain window),
//                                                   N the number of colours among them
// With "drawn" as the second argument, also:
//   {"event":"drawn","window":ID,"dominant":D,"colours":N}
//                                                   something was drawn into the mapped window (the
//                                                   X server's damage report); D and N as above, of
//                                                   what it shows once that drawing is done
// Used by the end-to-end tests that a window is seen only once its page has painted. Without a window
// manager (the test session) top-level windows are children of the root window.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace {

Display* display = nullptr;
const auto started = std::chrono::steady_clock::now();

long long ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
}
Atom opacity_atom = None;
Atom net_wm_name = None;
Atom utf8_string = None;

int ignore_errors(Display*, XErrorEvent*) { return 0; }  // a window may go away while we look at it

std::string title_of(Window window) {
  std::string title;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

double opacity_of(Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  double opacity = 1.0;
  if (XGetWindowProperty(display, window, opacity_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    if (count == 1) opacity = static_cast<double>(*reinterpret_cast<unsigned long*>(data) & 0xffffffffUL) / 0xffffffffUL;
    XFree(data);
  }
  return opacity;
}

struct Picture {
  double dominant;  // share of the pixels that have the most common colour
  size_t colours;
};

// How plain the window looks now, from every other pixel of every other row.
std::optional<Picture> picture_of(Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  std::map<unsigned long, long> counts;
  long total = 0, most = 0;
  for (int y = 0; y < image->height; y += 2) {
    for (int x = 0; x < image->width; x += 2) {
      const long n = ++counts[XGetPixel(image, x, y)];
      if (n > most) most = n;
      ++total;
    }
  }
  XDestroyImage(image);
  if (total == 0) return std::nullopt;
  return Picture{static_cast<double>(most) / total, counts.size()};
}

void print_picture_fields(const std::optional<Picture>& picture) {
  if (picture) {
    std::printf("\"dominant\":%.3f,\"colours\":%zu}\n", picture->dominant, picture->colours);
  } else {
    std::printf("\"dominant\":null,\"colours\":0}\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool report_drawing = argc == 3 && std::strcmp(argv[2], "drawn") == 0;
  if (argc != 2 && !report_drawing) {
    std::fprintf(stderr, "usage: %s TITLE [drawn]\n", argv[0]);
    return 2;
  }
  const std::string wanted = argv[1];
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  opacity_atom = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
  net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  utf8_string = XInternAtom(display, "UTF8_STRING", False);
  int damage_event_base = 0, damage_error_base = 0;
  if (report_drawing && !XDamageQueryExtension(display, &damage_event_base, &damage_error_base)) {
    std::fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::printf("{\"ready\":true}\n");
  std::fflush(stdout);

  // Each window's opacity as the events so far have set it: a value read at a map event could
  // already be a later one's.
  std::map<Window, double> opacity;
  // The damage record of each watched window, made when it is first mapped.
  std::map<Window, Damage> damage;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
      // Property changes of a window are reported only to clients that asked for them; what was set
      // before we asked is read once.
      const Window window = event.xcreatewindow.window;
      XSelectInput(display, window, PropertyChangeMask);
      opacity[window] = opacity_of(window);
    } else if (event.type == DestroyNotify) {
      opacity.erase(event.xdestroywindow.window);
      damage.erase(event.xdestroywindow.window);  // the server frees a window's damage record with it
    } else if (event.type == MapNotify && event.xmap.event == root) {
      const Window window = event.xmap.window;
      if (title_of(window) != wanted) continue;
      const auto known = opacity.find(window);
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, window, &attributes);
      std::printf("{\"event\":\"map\",\"ms\":%lld,\"window\":%lu,\"opacity\":%.3f,\"x\":%d,\"y\":%d}\n", ms(),
                  window, known == opacity.end() ? opacity_of(window) : known->second, attributes.x, attributes.y);
      std::fflush(stdout);
      if (report_drawing && damage.count(window) == 0) {
        damage[window] = XDamageCreate(display, window, XDamageReportNonEmpty);
      }
    } else if (event.type == UnmapNotify && event.xunmap.event == root) {
      const Window window = event.xunmap.window;
      if (title_of(window) != wanted) continue;
      std::printf("{\"event\":\"unmap\",\"ms\":%lld,\"window\":%lu}\n", ms(), window);
      std::fflush(stdout);
    } else if (report_drawing && event.type == damage_event_base + XDamageNotify) {
      const auto* drawn = reinterpret_cast<const XDamageNotifyEvent*>(&event);
      // Emptied, so the next drawing is reported too. What this one drew is in place by the time the
      // server answers the picture's request, which comes after it.
      XDamageSubtract(display, drawn->damage, None, None);
      const std::optional<Picture> picture = picture_of(drawn->drawable);
      if (!picture) continue;
      std::printf("{\"event\":\"drawn\",\"ms\":%lld,\"window\":%lu,", ms(), drawn->drawable);
      print_picture_fields(picture);
      std::fflush(stdout);
    } else if (event.type == PropertyNotify && event.xproperty.atom == opacity_atom) {
      const Window window = event.xproperty.window;
      const double value = event.xproperty.state == PropertyDelete ? 1.0 : opacity_of(window);
      opacity[window] = value;
      if (title_of(window) != wanted) continue;
      std::printf("{\"event\":\"opacity\",\"ms\":%lld,\"window\":%lu,\"opacity\":%.3f,", ms(), window, value);
      print_picture_fields(picture_of(window));
      std::fflush(stdout);
    }
  }
}
