#pragma once

#include <memory>

#include "platform/system.h"
#include "platform/user_store.h"

namespace velora::platform {

// The services of one backend. Later subsystems add their groups here (event loop,
// windows, text, pictures, network, audio) as they come.
struct Platform {
  std::unique_ptr<System> system;
  std::unique_ptr<UserStore> user_store;
};

// The backend of the running operating system (posix or win32, chosen at build time).
Platform CreateNativePlatform(int argc, char** argv);

}  // namespace velora::platform
