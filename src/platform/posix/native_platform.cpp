#include "platform/platform.h"
#include "platform/posix/file_user_store.h"
#include "platform/posix/posix_system.h"

namespace velora::platform {

Platform CreateNativePlatform(int argc, char** argv) {
  Platform p;
  p.system = std::make_unique<posix::PosixSystem>(argc, argv);
  p.user_store = std::make_unique<posix::FileUserStore>(posix::FileUserStore::DefaultFile());
  return p;
}

}  // namespace velora::platform
