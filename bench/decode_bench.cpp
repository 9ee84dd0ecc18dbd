// Decodes one picture file with the Linux picture decoder, asking for at least
// 1920 x 1080, and (when the resampler is built) fits the result into 1920 x 1080 the
// way the picture loader does. One process per run, so that decode_bench.sh can time it
// beside other programs doing the same work.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/posix_pictures.h"

#ifdef VELORA_BENCH_FIT
#include "slideshow/resample.h"
#include "transitions/bitmap.h"
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_bench FILE [--no-fit]\n");
    return 2;
  }
  const bool fit = !(argc > 2 && std::string_view(argv[2]) == "--no-fit");
  auto decoder = velora::platform::posix::CreatePosixPictureDecoder();
  velora::platform::DecodeLimits limits;
  limits.want_width = 1920;
  limits.want_height = 1080;
  const auto start = std::chrono::steady_clock::now();
  const auto result = decoder->Decode(argv[1], limits);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  const auto& p = result.picture;
  int out_w = p.width;
  int out_h = p.height;
#ifdef VELORA_BENCH_FIT
  if (fit && (p.width > 1920 || p.height > 1080)) {
    // Keep the aspect ratio, as the fit mode "Optimization" does.
    if (double(p.width) / 1920 > double(p.height) / 1080) {
      out_w = 1920;
      out_h = static_cast<int>(std::nearbyint(p.height / (p.width / 1920.0)));
    } else {
      out_h = 1080;
      out_w = static_cast<int>(std::nearbyint(p.width / (p.height / 1080.0)));
    }
    velora::transitions::Bitmap fitted(out_w, out_h);
    velora::slideshow::ResampleInto(
        fitted.View(),
        velora::transitions::ConstBitmapView{p.pixels.data(), p.width, p.height, p.stride});
  }
#else
  (void)fit;
#endif
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %dx%d (1/%d) -> %dx%d in %.1f ms\n", p.format.c_str(), p.width, p.height,
              p.scale_denominator, out_w, out_h, ms);
  return 0;
}
