// The media player and the web player on Windows: MCI devices for local files, the
// system media player control (through COM, invisible) for addresses, with MCI standing
// in where that control is missing.
#pragma once

#include <memory>

#include "platform/audio.h"

namespace velora::platform::win32 {

// `use_media_control` false leaves the media player control out, so addresses go to MCI
// as they do on a system without the control.
std::unique_ptr<AudioPlayers> CreateWin32AudioPlayers(bool use_media_control = true);

}  // namespace velora::platform::win32
