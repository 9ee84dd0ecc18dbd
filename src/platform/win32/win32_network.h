// The Windows network service over WinHTTP.
#pragma once

#include <memory>

#include "platform/network.h"

namespace velora::platform::win32 {

std::unique_ptr<Network> CreateWinHttpNetwork();

}  // namespace velora::platform::win32
