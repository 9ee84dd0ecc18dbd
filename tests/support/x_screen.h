// What a test's X server shows, read back from its root window (Linux, a 24-bit
// TrueColor screen as the tests' Xvfb servers have; ScreenChannels reads any TrueColor
// depth).
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <initializer_list>
#include <thread>
#include <vector>

namespace velora::testing {

// The colour of a screen pixel as 0xRRGGBB (whoever drew it), or 0xFFFFFFFF when the
// server gives no image.
inline unsigned long ScreenPixel(Display* dpy, int x, int y) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p & 0xFFFFFF;
}

// The colours of a screen rectangle as 0xRRGGBB, row by row (empty when the server gives
// no image).
inline std::vector<unsigned long> ScreenPixels(Display* dpy, int x, int y, int w, int h) {
  std::vector<unsigned long> out;
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image) return out;
  out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col) out.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
  XDestroyImage(image);
  return out;
}

// The red, green and blue of a screen pixel in the screen's own bits per channel (5, 6
// and 5 on a 16-bit screen), taken apart with the visual's masks; -1 each when the server
// gives no image.
inline std::array<int, 3> ScreenChannels(Display* dpy, int x, int y) {
  XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {-1, -1, -1};
  const unsigned long pixel = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  const Visual* v = DefaultVisual(dpy, DefaultScreen(dpy));
  std::array<int, 3> out{};
  const unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
  for (int i = 0; i < 3; ++i) {
    unsigned long mask = masks[i];
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
    out[i] = static_cast<int>((pixel >> shift) & mask);
  }
  return out;
}

// Waits until the screen pixel is one of the colours (polled every 50 ms).
inline bool WaitForScreenPixel(Display* dpy, int x, int y,
                               std::initializer_list<unsigned long> colours,
                               std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const unsigned long p = ScreenPixel(dpy, x, y);
    if (std::find(colours.begin(), colours.end(), p) != colours.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace velora::testing
