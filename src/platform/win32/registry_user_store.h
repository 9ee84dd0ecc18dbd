// The Windows user store: the registry under HKEY_CURRENT_USER.
#pragma once

#include <memory>

#include "platform/user_store.h"

namespace velora::platform::win32 {

// The user store as the registry under HKEY_CURRENT_USER.
std::unique_ptr<UserStore> CreateRegistryUserStore();

}  // namespace velora::platform::win32
