// A request to end the program, kept in one lock-free flag.
#include "platform/stop_request.h"

#include <atomic>

namespace velora::platform {
namespace {

// Lock-free, so that a signal handler may set it.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop() {
  g_stop_requested.store(true);
}

bool StopRequested() {
  return g_stop_requested.load();
}

void ClearStopRequest() {
  g_stop_requested.store(false);
}

}  // namespace velora::platform
