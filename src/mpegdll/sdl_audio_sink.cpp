// The sound card on Linux: an SDL2 audio device fed through its queue (so the disk
// driver of SDL can capture what would be heard).
#include <SDL.h>

#include <mutex>
#include <thread>

#include "mpegdll/audio_sink.h"

namespace velora::mpegdll {
namespace {

class SdlAudioSink final : public AudioSink {
 public:
  ~SdlAudioSink() override {
    if (device_ != 0) {
      // Closing waits for SDL's mixing thread; it happens off the caller's thread so
      // that stopping the music never waits on the device.
      const SDL_AudioDeviceID device = device_;
      SDL_PauseAudioDevice(device, 1);
      SDL_ClearQueuedAudio(device);
      std::thread([device] { SDL_CloseAudioDevice(device); }).detach();
    }
  }

  bool Start(int rate, int channels) override {
    if (!AudioReady()) return false;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 2048;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) return false;
    std::lock_guard lock(mutex_);
    device_ = device;
    SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    return SDL_QueueAudio(device_, data, static_cast<Uint32>(bytes)) == 0;
  }
  std::size_t Pending() override { return device_ == 0 ? 0 : SDL_GetQueuedAudioSize(device_); }
  void SetPaused(bool paused) override {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    if (device_ != 0) SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }
  bool Paced() const override { return true; }

 private:
  // SDL's audio subsystem, started once for the process and kept.
  static bool AudioReady() {
    static const bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return ready;
  }

  std::mutex mutex_;
  SDL_AudioDeviceID device_ = 0;
  bool paused_ = false;
};

}  // namespace

std::unique_ptr<AudioSink> CreateSoundCardSink() {
  return std::make_unique<SdlAudioSink>();
}

}  // namespace velora::mpegdll
