// The Linux network service over libcurl.
#pragma once

#include <memory>

#include "platform/network.h"

namespace velora::platform::posix {

std::unique_ptr<Network> CreateCurlNetwork();

}  // namespace velora::platform::posix
