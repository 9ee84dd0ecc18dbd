// The one clean-up that still runs when the program cannot end in order (its display
// connection lost under it): the host names it for the run, a backend runs it just before
// the process ends.
#pragma once

#include <functional>

namespace velora::platform {

// Sets the clean-up (empty to clear it). Safe from any thread.
void SetAbruptEndCleanup(std::function<void()> cleanup);
// Runs the clean-up once, on the calling thread; later calls do nothing.
void RunAbruptEndCleanup();

// Sets the clean-up for its lifetime.
class AbruptEndCleanup {
 public:
  explicit AbruptEndCleanup(std::function<void()> cleanup) {
    SetAbruptEndCleanup(std::move(cleanup));
  }
  ~AbruptEndCleanup() { SetAbruptEndCleanup({}); }
  AbruptEndCleanup(const AbruptEndCleanup&) = delete;
  AbruptEndCleanup& operator=(const AbruptEndCleanup&) = delete;
};

}  // namespace velora::platform
