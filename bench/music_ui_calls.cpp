// The user-interface thread's cost of each MP3 player call the music set makes: loading
// the decoder library, opening a track (with its length), starting it, and closing it
// while it plays. Drives TMPEGPlayer over the real library with the PCM file device.
// Usage: music_ui_calls LIBRARY_FOLDER TRACK.mp3 OUTPUT.pcm [ROUNDS]
// (music_ui_calls.sh makes a 5-minute track and runs it.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "music/mpeg_player.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/posix/posix_libraries.h"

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
  std::vector<double> load, open, play, close;
  try {
    for (int i = 0; i < rounds; ++i) {
      TMPEGPlayer player(loop, *loader);
      player.SetPathToDLL(argv[1]);
      player.SetUseTimer(true);
      player.SetTimerFreq(1000);
      load.push_back(Milliseconds([&] { player.LoadDecoder(); }));
      player.SetOutFilename(argv[3]);
      player.SetOutputDevice(TOutputDevice::pcmfile);
      player.SetStreamName(argv[2]);
      open.push_back(Milliseconds([&] { player.Open(); }));
      play.push_back(Milliseconds([&] { player.Play(); }));
      if (i == 0) std::printf("length %d ms\n", player.Length());
      close.push_back(Milliseconds([&] { player.Close(); }));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "player error: %s\n", e.what());
    return 1;
  }
  Report("LoadDecoder", load);
  Report("Open (with length)", open);
  Report("Play", play);
  Report("Close while playing", close);
  return 0;
}
