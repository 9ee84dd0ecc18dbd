// Decodes one picture file with the system's picture decoder (Linux: ours over the
// format libraries; Windows: the imaging component), asking for at least
// 1920 x 1080, and (when the resampler is built) fits it into 1920 x 1080 the way the
// picture loader does: the rows go from the decoder straight into the scaler. One process
// per run, so that decode_bench.sh can time it beside other programs doing the same work.
// Prints the time taken inside the process, too, and on Linux the process's peak resident
// memory.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "platform/win32/win32_pictures.h"
#else
#include "platform/posix/pictures/posix_pictures.h"
#endif

#ifdef VELORA_BENCH_FIT
#include "slideshow/resample.h"
#include "transitions/bitmap.h"
#endif

namespace {

constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;

// Keeps the rows (--no-fit), or scales them on the way into a picture that fits the
// screen keeping its aspect ratio, as the fit mode "Optimization" does.
class BenchSink final : public velora::platform::PictureRowSink {
 public:
  explicit BenchSink(bool fit) : fit_(fit) {}

  void Begin(std::int32_t width, std::int32_t height, bool) override {
    width_ = width;
    out_w_ = width;
    out_h_ = height;
#ifdef VELORA_BENCH_FIT
    if (fit_ && (width > kScreenW || height > kScreenH)) {
      if (double(width) / kScreenW > double(height) / kScreenH) {
        out_w_ = kScreenW;
        out_h_ = static_cast<int>(std::nearbyint(height / (width / double(kScreenW))));
      } else {
        out_h_ = kScreenH;
        out_w_ = static_cast<int>(std::nearbyint(width / (height / double(kScreenH))));
      }
      fitted_.Resize(out_w_, out_h_);
      resampler_.emplace(fitted_.View(), width, height);
      return;
    }
#endif
    whole_.resize(static_cast<std::size_t>(width) * height * 3);
  }

  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t*) override {
    for (std::int32_t i = 0; i < count; ++i, pixels += stride) {
#ifdef VELORA_BENCH_FIT
      if (resampler_) {
        resampler_->PushRow(pixels);
        continue;
      }
#endif
      std::memcpy(whole_.data() + static_cast<std::size_t>(first + i) * width_ * 3, pixels,
                  static_cast<std::size_t>(width_) * 3);
    }
  }

  int out_w_ = 0;
  int out_h_ = 0;

 private:
  bool fit_;
  int width_ = 0;
  std::vector<std::uint8_t> whole_;
#ifdef VELORA_BENCH_FIT
  velora::transitions::Bitmap fitted_;
  std::optional<velora::slideshow::Resampler> resampler_;
#endif
};

// The process's peak resident memory in KiB (VmHWM), 0 where the system does not say.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_bench FILE [--no-fit]\n");
    return 2;
  }
  const bool fit = !(argc > 2 && std::string_view(argv[2]) == "--no-fit");
  const auto start = std::chrono::steady_clock::now();
#ifdef _WIN32
  auto decoder = velora::platform::win32::CreateWicPictureDecoder();
#else
  auto decoder = velora::platform::posix::CreatePosixPictureDecoder();
#endif
  velora::platform::DecodeLimits limits;
  limits.want_width = kScreenW;
  limits.want_height = kScreenH;
  limits.fit_inside = true;  // the sink keeps the aspect ratio
  BenchSink sink(fit);
  const auto result = decoder->DecodeRows(argv[1], limits, sink);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  const auto& p = result.picture;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %dx%d (%d/8) -> %dx%d in %.1f ms, peak %ld KiB\n", p.format.c_str(), p.width,
              p.height, p.scale_eighths, sink.out_w_, sink.out_h_, ms, PeakKib());
  return 0;
}
