// A request to end the program that arrived before its event loop could take it (SIGTERM
// or SIGINT during start-up, the session ending on Windows): work that runs long before
// the loop starts (unpacking the package) looks at it and gives up, so the program still
// ends at once and in order.
#pragma once

namespace velora::platform {

// Marks the request. Safe from a signal handler and from any thread.
void RequestStop();
// True once a stop was requested.
bool StopRequested();
// Forgets the request (tests).
void ClearStopRequest();

}  // namespace velora::platform
