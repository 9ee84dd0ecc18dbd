// The user-interface thread's cost of each MP3 player call the music set makes: loading
// the decoder library (the first load of the process apart), opening a track (with its
// length), starting it, a tick of the position timer, and closing it while it plays.
// Drives TMPEGPlayer over the real library with the PCM file device. Also how long a
// file without a length in its header takes to have its frames counted in the
// background.
// Usage: music_ui_calls LIBRARY_FOLDER TRACK.mp3 OUTPUT.pcm [ROUNDS]
// (music_ui_calls.sh makes a 5-minute track and runs it.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "music/mpeg_player.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/posix/libraries/posix_libraries.h"

using velora::music::TMPEGPlayer;
using velora::music::TOutputDevice;

namespace {

double Milliseconds(const std::function<void()>& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void Report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-22s median %8.3f ms  max %8.3f ms  (%zu calls)\n", name, ms[ms.size() / 2],
              ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: music_ui_calls LIBRARY_FOLDER TRACK.mp3 OUTPUT.pcm [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 10;
  velora::platform::headless::HeadlessEventLoop loop;
  auto loader = velora::platform::posix::CreatePosixLibraryLoader("", "");
  std::vector<double> load, open, play, tick, close;
  double first_load = 0.0;
  try {
    for (int i = 0; i < rounds; ++i) {
      TMPEGPlayer player(loop, *loader, velora::platform::LinuxConventions());
      player.SetPathToDLL(argv[1]);
      player.SetUseTimer(true);
      player.SetTimerFreq(1000);
      const double ms = Milliseconds([&] { player.LoadDecoder(); });
      if (i == 0) {
        first_load = ms;
      } else {
        load.push_back(ms);
      }
      player.SetOutFilename(argv[3]);
      player.SetOutputDevice(TOutputDevice::pcmfile);
      player.SetStreamName(argv[2]);
      open.push_back(Milliseconds([&] { player.Open(); }));
      play.push_back(Milliseconds([&] { player.Play(); }));
      tick.push_back(Milliseconds([&] { player.DoTimer(); }));
      if (i == 0) std::printf("length at Open %d ms\n", player.Length());
      close.push_back(Milliseconds([&] { player.Close(); }));
    }
    // Left open: when the length read at Open was an estimate, the count replaces it.
    TMPEGPlayer player(loop, *loader, velora::platform::LinuxConventions());
    player.SetPathToDLL(argv[1]);
    player.LoadDecoder();
    player.SetStreamName(argv[2]);
    player.Open();
    const std::int32_t at_open = player.Length();
    const auto start = std::chrono::steady_clock::now();
    double counted_after = -1.0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
      if (player.Length() != at_open) {
        counted_after =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (counted_after >= 0.0) {
      std::printf("counted length %d ms (estimate %d ms), %.1f ms after Open\n", player.Length(),
                  at_open, counted_after);
    } else {
      std::printf("length %d ms unchanged after Open (exact from the header, or equal)\n", at_open);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "player error: %s\n", e.what());
    return 1;
  }
  std::printf("%-22s %8.3f ms\n", "first LoadDecoder", first_load);
  if (!load.empty()) Report("LoadDecoder (again)", load);
  Report("Open (with length)", open);
  Report("Play", play);
  Report("DoTimer while playing", tick);
  Report("Close while playing", close);
  return 0;
}
