// SIGTERM and SIGINT before the event loop runs: caught as a stop request, so that
// start-up gives up its work and the program ends in order (its temporary folder
// emptied, exit 0) instead of being killed with its package unpacked.
#pragma once

#include <functional>

namespace velora::platform::posix {

// Catches SIGTERM and SIGINT as a stop request (platform/stop_request.h). Signals that
// something else already handles (a parent set them ignored) are left alone.
void CatchStopSignals();

// Runs `start` (the start of SDL's events, which turns the two signals into a quit event
// but only takes signals that nobody handles) with our handlers removed and the signals
// held back, then lets them through: none is lost in between, and a stop requested
// before is raised again for the new owner. When `start` fails our handlers come back.
bool HandOverStopSignals(const std::function<bool()>& start);

}  // namespace velora::platform::posix
