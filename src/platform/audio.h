// The players of the music that are not our MP3 library: the media player for local
// sound files and the web player for addresses. Each plays one track, invisibly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velora::platform {

// Where a player stands, as the end checks of the music need it.
enum class MediaState {
  kStopped,  // not started, stopped, or failed
  kOpening,  // opening or buffering, not yet heard
  kPlaying,
  kPaused,
  kEnded,
};

class MediaTrackPlayer {
 public:
  virtual ~MediaTrackPlayer() = default;
  // Starts a local file or an address; false when it cannot start at all. Returns at
  // once: opening, buffering and playing go on in the background.
  virtual bool Play(const std::string& file_or_address) = 0;
  // Stops and releases the track; never waits on the device or the network.
  virtual void Stop() = 0;
  virtual MediaState State() = 0;
  // In milliseconds; the length is 0 while unknown (a live stream).
  virtual std::int64_t Position() = 0;
  virtual std::int64_t Length() = 0;
};

class AudioPlayers {
 public:
  virtual ~AudioPlayers() = default;
  // nullptr where the system has no such player.
  virtual std::unique_ptr<MediaTrackPlayer> CreateMediaPlayer() = 0;
  virtual std::unique_ptr<MediaTrackPlayer> CreateWebPlayer() = 0;
};

}  // namespace velora::platform
