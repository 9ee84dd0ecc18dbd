// The monitors from RandR, the root window, foreign-window watches and X error handling.
#include "platform/posix/desktop/x11_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/abrupt_end.h"
#include "platform/log.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace velora::platform::posix {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

int LogXError(Display* display, XErrorEvent* error) {
  char text[256] = {};
  XGetErrorText(display, error->error_code, text, sizeof text);
  LogError(LogArea::kDisplay,
           "X request " + std::to_string(error->request_code) + " on resource " +
               std::to_string(error->resourceid),
           text);
  return 0;
}

}  // namespace

std::vector<MonitorInfo> X11Monitors() {
  std::vector<MonitorInfo> monitors;
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return monitors;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(display.get(), &event_base, &error_base) ||
      !XRRQueryVersion(display.get(), &major, &minor) || major < 1 || (major == 1 && minor < 5)) {
    return monitors;
  }
  int count = 0;
  XRRMonitorInfo* list =
      XRRGetMonitors(display.get(), DefaultRootWindow(display.get()), True, &count);
  if (!list) return monitors;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = list[i];
    if (m.width <= 0 || m.height <= 0) continue;
    monitors.push_back({{m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
  }
  XRRFreeMonitors(list);
  // Monitor 0 is the primary one; the others keep the server's order.
  std::stable_partition(monitors.begin(), monitors.end(),
                        [](const MonitorInfo& m) { return m.primary; });
  if (!monitors.empty() && !monitors.front().primary) monitors.front().primary = true;
  for (std::size_t i = 1; i < monitors.size(); ++i) monitors[i].primary = false;
  return monitors;
}

WindowHandle X11RootWindow() {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 0;
  return static_cast<WindowHandle>(DefaultRootWindow(display.get()));
}

void WatchForeignWindow(void* display, WindowHandle window) {
  auto* d = static_cast<Display*>(display);
  if (!d || window <= 0) return;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, static_cast<::Window>(window), &attributes)) return;
  XSelectInput(d, static_cast<::Window>(window),
               attributes.your_event_mask | StructureNotifyMask | ExposureMask);
  XFlush(d);
}

void PrepareXlibForThreads() {
  XInitThreads();
}

void KeepXErrorsFromEndingTheProgram() {
  XSetErrorHandler(LogXError);
}

namespace {

// Xlib ends the program when this returns; it ends it here instead, after the clean-up
// and a line saying why, without running exit handlers on a thread stopped inside Xlib.
int EndOnLostDisplay(Display* display) {
  const char* name = display ? DisplayString(display) : "";
  std::fprintf(stderr, "The X server %s went away; the saver ends.\n", name ? name : "");
  LogError(LogArea::kDisplay, name ? name : "", "the X server went away");
  RunAbruptEndCleanup();
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace

void EndCleanlyWhenTheDisplayIsLost() {
  XSetIOErrorHandler(EndOnLostDisplay);
}

}  // namespace velora::platform::posix
