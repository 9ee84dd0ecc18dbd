// Decodes one MP3 through the decoder library into a PCM file, as the MP3 player drives
// it, and reports the CPU time the process used; mp3_compare.sh runs it beside mpg123.
#include <dlfcn.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "mpegdll/mpegdll_exports.h"

using namespace velora::mpegdll;

namespace {

// Sums user and system time over the whole process, so decoding is counted whichever thread does
// it.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mp3_decode LIBRARY INPUT.mp3 OUTPUT.pcm\n");
    return 2;
  }
  // RTLD_NOW resolves the library's functions here, so an unresolved one fails the load instead of
  // stopping a run midway.
  void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  auto init = reinterpret_cast<InitFn>(dlsym(h, "init"));
  auto open = reinterpret_cast<OpenFn>(dlsym(h, "Open"));
  auto set_output = reinterpret_cast<SetOutputDeviceFn>(dlsym(h, "SetOutputDevice"));
  auto play = reinterpret_cast<PlayFn>(dlsym(h, "Play"));
  auto last_error = reinterpret_cast<GetIntFn>(dlsym(h, "LastError"));
  // Both clocks start after the library is loaded: the figures leave out dlopen but include init
  // and opening the track.
  const double before = CpuSeconds();
  const auto wall = std::chrono::steady_clock::now();
  if (init() == 0) return 1;
  open(argv[2], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The outcome of opening is read from last_error, not from the call itself.
  if (last_error() != 0) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  set_output(static_cast<std::int32_t>(DeviceCode::kPcmFile), argv[3]);
  std::uint8_t end = 0;
  if (play(0, 0, &end) != 0) return 1;
  // The flag is a plain byte that play was given by address, hence the atomic view for reading it.
  // Sleeping between reads keeps the wait from adding much to the CPU time, while the wall time
  // may run about 2 ms over.
  while (std::atomic_ref<std::uint8_t>(end).load() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  std::printf("cpu %.3f s, wall %.3f s\n", CpuSeconds() - before, seconds);
  return 0;
}
