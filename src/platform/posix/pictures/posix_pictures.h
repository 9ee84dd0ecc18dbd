// The Linux picture decoder.
#pragma once

#include <memory>

#include "platform/pictures.h"

namespace velora::platform::posix {

std::unique_ptr<PictureDecoder> CreatePosixPictureDecoder();

}  // namespace velora::platform::posix
