// The sound card on Windows: the wave mapper through waveOut, fed blocks of samples that
// it hands back once played.
#include <windows.h>

#include <mmsystem.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mpegdll/audio_sink.h"

namespace velora::mpegdll {
namespace {

// One block handed to the device, with the header that describes it.
struct WaveBlock {
  WAVEHDR header{};
  std::vector<std::uint8_t> samples;
};

// The device and the blocks it has not handed back yet; closed on a thread of its own.
struct WaveDevice {
  HWAVEOUT handle = nullptr;
  std::deque<std::unique_ptr<WaveBlock>> blocks;

  // Releases the blocks the device has played; the bytes still queued.
  std::size_t Reclaim() {
    while (!blocks.empty() && (blocks.front()->header.dwFlags & WHDR_DONE) != 0) {
      waveOutUnprepareHeader(handle, &blocks.front()->header, sizeof(WAVEHDR));
      blocks.pop_front();
    }
    std::size_t queued = 0;
    for (const auto& b : blocks) queued += b->samples.size();
    return queued;
  }

  ~WaveDevice() {
    if (handle == nullptr) return;
    waveOutReset(handle);  // hands every block back at once
    for (auto& b : blocks) waveOutUnprepareHeader(handle, &b->header, sizeof(WAVEHDR));
    waveOutClose(handle);
  }
};

class WaveOutSink final : public AudioSink {
 public:
  ~WaveOutSink() override {
    std::lock_guard lock(mutex_);
    if (device_) {
      // Resetting and closing may wait on the driver: off the caller's thread.
      waveOutPause(device_->handle);
      std::thread([device = std::move(device_)]() mutable { device.reset(); }).detach();
    }
  }

  bool Start(int rate, int channels) override {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    auto device = std::make_unique<WaveDevice>();
    if (waveOutOpen(&device->handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) !=
        MMSYSERR_NOERROR) {
      device->handle = nullptr;
      return false;
    }
    std::lock_guard lock(mutex_);
    if (paused_) waveOutPause(device->handle);
    device_ = std::move(device);
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    std::lock_guard lock(mutex_);
    if (!device_) return false;
    device_->Reclaim();
    auto block = std::make_unique<WaveBlock>();
    block->samples.assign(data, data + bytes);
    block->header.lpData = reinterpret_cast<LPSTR>(block->samples.data());
    block->header.dwBufferLength = static_cast<DWORD>(bytes);
    if (waveOutPrepareHeader(device_->handle, &block->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
      return false;
    if (waveOutWrite(device_->handle, &block->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      waveOutUnprepareHeader(device_->handle, &block->header, sizeof(WAVEHDR));
      return false;
    }
    device_->blocks.push_back(std::move(block));
    return true;
  }

  std::size_t Pending() override {
    std::lock_guard lock(mutex_);
    return device_ ? device_->Reclaim() : 0;
  }

  void SetPaused(bool paused) override {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    if (!device_) return;
    if (paused) {
      waveOutPause(device_->handle);
    } else {
      waveOutRestart(device_->handle);
    }
  }

  bool Paced() const override { return true; }

 private:
  std::mutex mutex_;
  std::unique_ptr<WaveDevice> device_;
  bool paused_ = false;
};

}  // namespace

std::unique_ptr<AudioSink> CreateSoundCardSink() {
  return std::make_unique<WaveOutSink>();
}

}  // namespace velora::mpegdll
