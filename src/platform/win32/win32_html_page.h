// A page of HTML laid out and drawn off screen by the system's HTML engine into a bitmap,
// with scripts, plug-ins, frames, pictures and every other download turned off.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/html.h"

namespace velora::platform::win32 {

// The longest the caller waits for the engine to load and draw a page.
inline constexpr std::uint32_t kHtmlPageTimeoutMs = 1000;

// Each page is drawn on a thread of its own (the engine wants a single-threaded
// apartment that dispatches its messages); the caller waits at most kHtmlPageTimeoutMs.
// Draw gives nullopt while an earlier page that overran its time is still with the
// engine, and for good once the engine was found missing. Call from one thread.
std::unique_ptr<HtmlPages> CreateSystemHtmlPages();

}  // namespace velora::platform::win32
