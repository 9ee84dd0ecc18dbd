// The active window of the X11 window manager and handing the focus back to it.
#include "platform/posix/desktop/x11_foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace velora::platform::posix {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Xlib ends the process on a protocol error by default; while we talk to the server, an
// error (a window that went away) only makes the answer 0.
int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

class ErrorGuard {
 public:
  ErrorGuard() : previous_(XSetErrorHandler(IgnoreError)) {}
  ~ErrorGuard() { XSetErrorHandler(previous_); }
  ErrorGuard(const ErrorGuard&) = delete;
  ErrorGuard& operator=(const ErrorGuard&) = delete;

 private:
  XErrorHandler previous_;
};

// The display of $DISPLAY; nullptr when none is set or it cannot be reached.
DisplayPtr OpenDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  return DisplayPtr(XOpenDisplay(name));
}

}  // namespace

WindowHandle X11ActiveWindow() {
  DisplayPtr display = OpenDisplay();
  if (!display) return 0;
  ErrorGuard guard;
  const Atom active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", True);
  if (active == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  WindowHandle result = 0;
  if (XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), active, 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &remaining, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data) {
    // Format-32 properties come back as longs, whatever the size of a long.
    result = static_cast<WindowHandle>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  XSync(display.get(), False);
  return result;
}

void X11ActivateWindow(WindowHandle window) {
  if (window == 0) return;
  DisplayPtr display = OpenDisplay();
  if (!display) return;
  ErrorGuard guard;
  const Window root = DefaultRootWindow(display.get());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.display = display.get();
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // source indication: a pager, which the user directed
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = 0;
  XSendEvent(display.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display.get());
  XSync(display.get(), False);
}

}  // namespace velora::platform::posix
