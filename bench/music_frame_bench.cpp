// The show's frame time on the user-interface thread with an MP3 playing through the
// decoder library (decoding on its playback thread, sound through SDL), against the same
// frames in silence, alternating in one run.
//
// music_frame_bench LIBRARY_FOLDER TRACK.mp3 [benchmark flags]
// (music_ui_calls.sh makes a 5-minute track and runs it with SDL's disk driver.)
#include <benchmark/benchmark.h>

#include "bench_frames.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "music/mpeg_player.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/posix/libraries/posix_libraries.h"

namespace {

using velora::transitions::Bitmap;

std::string g_library_folder;
std::string g_track;

// The MP3 player as the music set drives it, playing the track to the sound card.
class Music {
 public:
  Music() : loader_(velora::platform::posix::CreatePosixLibraryLoader("", "")) {
    player_ = std::make_unique<velora::music::TMPEGPlayer>(loop_, *loader_,
                                                           velora::platform::LinuxConventions());
    player_->SetPathToDLL(g_library_folder);
    player_->LoadDecoder();
    player_->SetOutputDevice(velora::music::TOutputDevice::wavemapper);
    player_->SetStreamName(g_track);
    player_->Open();
    player_->Play();
  }
  ~Music() { player_->Close(); }
  std::int32_t position() { return player_->CurrentPos(); }

 private:
  velora::platform::headless::HeadlessEventLoop loop_;
  std::unique_ptr<velora::platform::LibraryLoader> loader_;
  std::unique_ptr<velora::music::TMPEGPlayer> player_;
};

// One frame of a cross-fade at 1920 x 1080; range(0) 1 plays the track meanwhile.
void BM_ShowFrame(benchmark::State& state) {
  const Bitmap a = velora::bench::NoiseFrame(3);
  const Bitmap b = velora::bench::NoiseFrame(4);
  Bitmap out(velora::bench::kW, velora::bench::kH);
  std::unique_ptr<Music> music;
  if (state.range(0) == 1) music = std::make_unique<Music>();
  int step = 0;
  for (auto _ : state) {
    velora::bench::CrossFadeFrame(out, a, b, step++ % 256);
    benchmark::ClobberMemory();
  }
  // The sound was being made: how far the track got.
  if (music) state.counters["played_ms"] = music->position();
}
BENCHMARK(BM_ShowFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: music_frame_bench LIBRARY_FOLDER TRACK.mp3 [benchmark flags]\n");
    return 2;
  }
  g_library_folder = argv[1];
  g_track = argv[2];
  argv[2] = argv[0];
  argc -= 2;
  argv += 2;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
