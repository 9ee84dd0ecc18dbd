// The pcmfile device: decoded samples written to a file as they come.
#include <cstdio>

#include "mpegdll/audio_sink.h"

namespace velora::mpegdll {
namespace {

// Appends each block to an already open file and flushes it at once, so nothing is ever pending
// and a pause has nothing to hold back. The sink owns the file from construction until Finish or
// the destructor closes it.
class PcmFileSink final : public AudioSink {
 public:
  explicit PcmFileSink(std::FILE* file) : file_(file) {}
  ~PcmFileSink() override { Finish(); }

  bool Start(int, int) override { return true; }
  bool Write(const std::uint8_t* data, std::size_t bytes) override {
    return file_ != nullptr && std::fwrite(data, 1, bytes, file_) == bytes &&
           std::fflush(file_) == 0;
  }
  std::size_t Pending() override { return 0; }
  void SetPaused(bool) override {}
  bool Paced() const override { return false; }
  // Clearing the pointer makes a second call, such as the destructor's after an explicit Finish,
  // do nothing.
  void Finish() override {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<AudioSink> CreatePcmFileSink(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return nullptr;
  return std::make_unique<PcmFileSink>(f);
}

}  // namespace velora::mpegdll
