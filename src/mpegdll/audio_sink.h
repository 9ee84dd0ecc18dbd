// Where decoded samples go: the sound device or a PCM file. A sink is made on the
// caller's thread and fed from the playback thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velora::mpegdll {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Prepares the sink for signed 16-bit samples; false when the device cannot be had.
  // Called on the playback thread, so a slow device never holds up the caller.
  virtual bool Start(int rate, int channels) = 0;
  // Hands samples over; false when the device failed.
  virtual bool Write(const std::uint8_t* data, std::size_t bytes) = 0;
  // Bytes handed over and not yet heard.
  virtual std::size_t Pending() = 0;
  // Holds or resumes the sound already handed over. Safe from any thread.
  virtual void SetPaused(bool paused) = 0;
  // Whether Write returns only when the samples are heard (pacing is the sink's own).
  virtual bool Paced() const = 0;
  // The playback reached its end and wrote its last samples; a file is closed here, so
  // it is complete and free for others (Windows keeps an open file from being moved or
  // deleted) as soon as the end is reported.
  virtual void Finish() {}
};

// Raw samples into a file, as fast as they are decoded. nullptr when the file cannot
// be created.
std::unique_ptr<AudioSink> CreatePcmFileSink(const std::string& path);
// The system's sound output.
std::unique_ptr<AudioSink> CreateSoundCardSink();

}  // namespace velora::mpegdll
