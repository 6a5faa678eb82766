// Test helper that plays the user at the X server: waits for a top-level window by its WM_CLASS
// name and prints "TITLE WIDTHxHEIGHT icon WxH", or asks it to close as a window manager would.
//   x_window wait <class-name> <seconds>
//   x_window close <class-name>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The program's windows come and go while we walk the tree (GTK's short-lived helper windows
// among them); a window that vanished between two requests is simply not the one we look for.
int ignore_vanished_windows(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  std::fprintf(stderr, "X error %d\n", error->error_code);
  std::exit(2);
}

Window find(Display* display, Window root, const char* name) {
  Window parent_return, root_return, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root_return, &parent_return, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (XGetClassHint(display, children[i], &hint)) {
      const bool match = hint.res_name && std::strcmp(hint.res_name, name) == 0;
      XFree(hint.res_name);
      XFree(hint.res_class);
      // GTK's hidden leader window shares the class; the real one is mapped.
      if (match && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
    }
    if (!found) found = find(display, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  XSetErrorHandler(ignore_vanished_windows);
  const std::string mode = argv[1];
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 5;
  Window window = 0;
  for (int i = 0; i < seconds * 10 && !window; ++i) {
    window = find(display, DefaultRootWindow(display), argv[2]);
    if (!window) usleep(100000);
  }
  if (!window) {
    std::fprintf(stderr, "no window of class %s\n", argv[2]);
    return 1;
  }
  if (mode == "wait") {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    char* title = nullptr;
    XFetchName(display, window, &title);
    // _NET_WM_ICON holds width, height, then the pixels of each icon the window carries.
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* icon = nullptr;
    long icon_width = 0, icon_height = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2,
                           False, XA_CARDINAL, &type, &format, &count, &after, &icon) == Success &&
        icon && count == 2) {
      icon_width = reinterpret_cast<long*>(icon)[0];
      icon_height = reinterpret_cast<long*>(icon)[1];
    }
    if (icon) XFree(icon);
    std::printf("%s %dx%d icon %ldx%ld\n", title ? title : "", attributes.width, attributes.height,
                icon_width, icon_height);
    if (title) XFree(title);
  } else if (mode == "close") {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  return 0;
}
