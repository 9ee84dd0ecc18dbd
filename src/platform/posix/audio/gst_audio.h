// The media player and the web player on Linux: GStreamer's playbin, audio only.
#pragma once

#include <memory>
#include <string>

#include "platform/audio.h"

namespace velora::platform::posix {

// `audio_sink` is a GStreamer bin description for the sound output ("" for the
// system's default device); tests pass their own sink. The players return nullptr from
// their factories where GStreamer or playbin is missing.
std::unique_ptr<AudioPlayers> CreateGstAudioPlayers(const std::string& audio_sink = "");

}  // namespace velora::platform::posix
