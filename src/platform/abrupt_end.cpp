// The clean-up of an abrupt end, held under a lock so any thread may set or run it.
#include "platform/abrupt_end.h"

#include <mutex>
#include <utility>

namespace velora::platform {
namespace {

std::mutex& CleanupLock() {
  static std::mutex lock;
  return lock;
}
std::function<void()>& Cleanup() {
  static std::function<void()> cleanup;
  return cleanup;
}

}  // namespace

void SetAbruptEndCleanup(std::function<void()> cleanup) {
  std::lock_guard lock(CleanupLock());
  Cleanup() = std::move(cleanup);
}

void RunAbruptEndCleanup() {
  std::function<void()> cleanup;
  {
    std::lock_guard lock(CleanupLock());
    cleanup = std::exchange(Cleanup(), {});
  }
  if (cleanup) cleanup();
}

}  // namespace velora::platform
