// The header of the device-independent bitmaps the backend draws with: 24-bit BGR rows,
// top row first, the layout of the core's bitmaps.
#pragma once

#include <windows.h>

namespace velora::platform::win32 {

inline BITMAPINFO TopDownBgrInfo(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // a negative height puts the top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace velora::platform::win32
