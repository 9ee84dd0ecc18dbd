// The Linux event loop over SDL2.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/event_loop.h"

namespace velora::platform::posix {

class SdlSession;

// The Windows virtual key code of an SDL key (keycode first, the key's position for
// letters and digits of other layouts); 0 for a key that has none.
std::int32_t VirtualKeyFromSdl(std::int32_t sdl_keycode, std::int32_t sdl_scancode);

// The event loop over SDL's event queue. Waits sleep in SDL (on the X connection when a
// window exists) and wake for input, window requests, posted tasks and the next timer.
// The main thread is the thread that creates the loop.
std::unique_ptr<EventLoop> CreateSdlEventLoop(std::shared_ptr<SdlSession> session);

}  // namespace velora::platform::posix
