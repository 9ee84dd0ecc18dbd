// The Windows event loop over the thread's message queue.
#pragma once

#include <memory>

#include "platform/event_loop.h"

namespace velora::platform::win32 {

// The event loop of the thread that creates it, over that thread's Windows message
// queue. Waits sleep in MsgWaitForMultipleObjectsEx and wake for any message, a posted
// task or the next timer. Input messages go to the input hook before they are dispatched;
// their keys are the message's own virtual key codes.
std::unique_ptr<EventLoop> CreateWin32EventLoop();

// For window procedures: offers an input that arrives as a sent message (the system's
// request to start the screen saver) to the hook of the thread's loop. True when the
// hook swallowed it.
bool OfferSentInput(const InputEvent& input);

}  // namespace velora::platform::win32
