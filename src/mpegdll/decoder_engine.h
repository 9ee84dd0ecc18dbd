// The state behind the library's exports: one open stream, the output settings and at
// most one playback, which decodes on a thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "mpegdll/mpeg_stream.h"
#include "mpegdll/mpegdll_exports.h"

namespace velora::mpegdll {

struct Playback;

class DecoderEngine {
 public:
  // The one engine of the process; never destroyed, so a playback thread still ending
  // at exit finds it intact.
  static DecoderEngine& Instance();

  bool Init();
  void Open(const char* name, bool from_stream, const StreamCallbacks& callbacks);
  void Pause(bool resume);
  void Restart();
  void Stop();
  void SetPriority(std::int32_t value);
  void SetOutputDevice(std::int32_t device, const char* file);
  std::int32_t Play(std::int32_t start_ms, std::int32_t end_ms, std::uint8_t* end_reached);
  void Close();
  std::int32_t Frequency();
  std::int32_t Bitrate();
  std::int32_t Layer();
  PlayerMode Mode();
  std::int32_t CurrentPos();
  std::int32_t Length();
  void ResetPlayerMode();
  void Seek(std::int32_t position_ms);
  std::int32_t LastError();

 private:
  DecoderEngine() = default;
  // Each takes the engine's lock held.
  ErrorCode StartPlayback(std::int64_t start_frame, bool paused = false);
  void StopPlayback();
  void CountInTheBackground(const std::string& path);
  bool Running() const;
  void Fail(ErrorCode code) { last_error_ = code; }

  std::mutex mutex_;
  ErrorCode last_error_ = ErrorCode::kNone;
  std::shared_ptr<MpegStream> stream_;
  std::shared_ptr<Playback> playback_;
  std::int64_t stopped_at_frame_ = 0;  // the position while no playback runs
  DeviceCode device_ = DeviceCode::kSoundCard;
  std::string out_file_;
  std::int32_t priority_ = 0;
  // What the last Play asked for, for Restart.
  bool played_ = false;
  std::int32_t start_ms_ = 0;
  std::int32_t end_ms_ = 0;
  std::uint8_t* end_reached_ = nullptr;
};

}  // namespace velora::mpegdll
