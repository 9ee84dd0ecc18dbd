// One open MPEG audio stream: libmpg123 reading a file or the caller's stream callbacks,
// decoding to signed 16-bit samples at the stream's own rate and channel count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "mpegdll/mpegdll_exports.h"

struct mpg123_handle_struct;

namespace velora::mpegdll {

// The caller's stream: its callbacks and the two contexts they are given.
struct StreamCallbacks {
  OpenStreamFn open = nullptr;
  CloseStreamFn close = nullptr;
  RestartStreamFn restart = nullptr;
  ReadStreamFn read = nullptr;
  SeekStreamFn seek = nullptr;
  GetStreamSizeFn size = nullptr;
  void* player = nullptr;
};

enum class ReadResult { kData, kEnd, kError };

class MpegStream {
 public:
  ~MpegStream();
  MpegStream(const MpegStream&) = delete;
  MpegStream& operator=(const MpegStream&) = delete;

  // nullptr when the file cannot be read or holds no MPEG audio.
  static std::unique_ptr<MpegStream> OpenFile(const std::string& path);
  static std::unique_ptr<MpegStream> OpenCallbacks(const StreamCallbacks& callbacks);
  // Starts the decoder library once per process; false when it cannot run.
  static bool Ready();

  int rate() const { return rate_; }
  int channels() const { return channels_; }
  bool seekable() const { return seekable_; }
  int layer() const { return layer_; }
  // The number of sample frames, 0 when unknown. Until `length_exact()`, an estimate from
  // the file's size and its first frame's bit rate.
  std::int64_t length_frames() const { return length_frames_; }
  bool length_exact() const { return length_exact_; }
  // The exact length, once counted (by CountFrames, or by playing to the end).
  void SetExactLength(std::int64_t frames);
  // Counts the sample frames of a file on a handle of its own, as OpenFile's stream would
  // decode them; 0 when the file cannot be counted. Reads the whole file.
  static std::int64_t CountFrames(const std::string& path);
  std::int32_t LengthMs() const;
  std::int32_t FramesToMs(std::int64_t frames) const;
  std::int64_t MsToFrames(std::int32_t ms) const;
  // Bit rate of the last decoded frame in kbit/s (the average where known).
  int Bitrate();

  // Positions the decoder at a sample frame; false when the stream cannot seek there.
  bool SeekFrame(std::int64_t frame);
  // Decodes into `out` (up to `capacity` bytes); `written` is the bytes decoded.
  ReadResult Read(std::uint8_t* out, std::size_t capacity, std::size_t& written);

  // Held by the one playback that decodes at a time.
  std::mutex& mutex() { return mutex_; }

 private:
  MpegStream() = default;
  // `count`: count every frame now when the length is not in the header (a stream of
  // the caller's, which cannot be read twice at once); otherwise estimate it.
  bool Start(bool count);

  mpg123_handle_struct* handle_ = nullptr;
  std::unique_ptr<StreamCallbacks> callbacks_;  // kept alive for the reader
  bool seekable_ = true;
  int rate_ = 0;
  int channels_ = 0;
  int layer_ = 0;
  std::atomic<std::int64_t> length_frames_{0};
  std::atomic<bool> length_exact_{false};
  std::mutex mutex_;
};

}  // namespace velora::mpegdll
