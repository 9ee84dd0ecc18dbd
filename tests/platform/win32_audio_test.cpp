// The Windows media and web players on real files and a loopback HTTP server: MCI for
// local files, the media player control or its MCI stand-in for addresses, the end of a
// track, stopping, and the failures that make the music move on.
#include "platform/win32/win32_audio.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/poll.h"
#include "support/tone_wav.h"
#include "support/unplayable_tracks.h"

namespace velora::platform::win32 {
namespace {

namespace fs = std::filesystem;

// What the sound card was sent (see tests/support/alsa_capture.conf), as 16-bit samples.
std::vector<std::int16_t> Heard() {
  const char* file = std::getenv("VELORA_SOUND_CAPTURE");
  if (file == nullptr) return {};
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  return s;
}

// The samples sent, less the silence a device may write after the last of them.
std::vector<std::int16_t> HeardSound() {
  std::vector<std::int16_t> s = Heard();
  while (!s.empty() && s.back() == 0) s.pop_back();
  return s;
}

void ForgetHeard() {
  if (const char* file = std::getenv("VELORA_SOUND_CAPTURE")) {
    std::error_code ec;
    fs::remove(file, ec);
  }
}

class Win32AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("VELORA_SOUND_CAPTURE"), nullptr) << "run through ctest";
    dir_ = fs::temp_directory_path() /
           ("velora-audio-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    std::ofstream(dir_ / "tone.wav", std::ios::binary) << testing::WavBytes(testing::Tone());
    ForgetHeard();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Polls the player as the music's timer does until `done` or 15 s.
  static bool Until(const std::function<bool()>& done) {
    return testing::PollUntil(done, std::chrono::seconds(15));
  }

  std::string Track(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// The media device plays the file to its end: the sound card is sent exactly the tone,
// the length is its 600 ms and the position at the end is the length. The same player
// then plays the next track.
TEST_F(Win32AudioTest, MediaPlayerPlaysALocalFileToTheEnd) {
  auto player = CreateWin32AudioPlayers()->CreateMediaPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->State(), MediaState::kStopped);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ForgetHeard();
    ASSERT_TRUE(player->Play(Track("tone.wav")));
    ASSERT_TRUE(Until([&] { return player->State() == MediaState::kEnded; }))
        << "state " << static_cast<int>(player->State());
    EXPECT_EQ(player->Length(), 600);
    EXPECT_EQ(player->Position(), player->Length());
    // The tone, then at most silence.
    std::vector<std::int16_t> tone = testing::Tone();
    while (tone.back() == 0) tone.pop_back();
    EXPECT_TRUE(Until([&] { return HeardSound().size() >= tone.size(); }));
    EXPECT_EQ(HeardSound(), tone);
  }
}

TEST_F(Win32AudioTest, StopEndsTheTrackAtOnceAndSilencesIt) {
  // Twenty times the tone: still playing when it is stopped.
  std::vector<std::int16_t> long_tone;
  for (int i = 0; i < 20; ++i) {
    const auto tone = testing::Tone();
    long_tone.insert(long_tone.end(), tone.begin(), tone.end());
  }
  std::ofstream(dir_ / "long.wav", std::ios::binary) << testing::WavBytes(long_tone);
  auto player = CreateWin32AudioPlayers()->CreateMediaPlayer();
  ASSERT_TRUE(player->Play(Track("long.wav")));
  ASSERT_TRUE(Until([&] { return player->State() == MediaState::kPlaying; }))
      << "state " << static_cast<int>(player->State());
  EXPECT_EQ(player->Length(), 12000);
  ASSERT_TRUE(Until([&] { return !Heard().empty(); }));
  player->Stop();
  EXPECT_EQ(player->State(), MediaState::kStopped);
  player->Stop();  // twice is harmless
  EXPECT_EQ(player->State(), MediaState::kStopped);
  // The device closes on the track's thread: soon no more of the track is sent (a
  // device may go on with silence), and what was sent is the start of the track.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::vector<std::int16_t> sent = HeardSound();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(HeardSound().size(), sent.size());
  ASSERT_LT(sent.size(), long_tone.size());
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), long_tone.begin()));
}

// Tracks that cannot be heard: refused at once, or stopped once the player finds out;
// never ended, so the music moves on through its stopped state. With and without the
// media player control for addresses.
TEST_F(Win32AudioTest, TracksThatCannotBeHeardStop) {
  const testing::UnplayableTracks unplayable(dir_);
  struct Case {
    const char* name;
    bool web;
    std::string track;
    bool refused;  // Play itself must say no
  };
  const Case cases[] = {
      {"missing file", false, Track("gone.wav"), false},
      {"random bytes", false, unplayable.noise_file, false},
      {"empty file", false, unplayable.empty_file, false},
      {"no name", false, "", true},
      {"not an address", true, "tone.wav", true},
      {"a local file as an address", true, "file:///" + Track("tone.wav"), true},
      {"404", true, unplayable.not_found, false},
      {"nothing listening", true, unplayable.nothing_listening, false},
  };
  for (bool control : {true, false}) {
    auto players = CreateWin32AudioPlayers(control);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (control ? ", control" : ", MCI only"));
      auto player = c.web ? players->CreateWebPlayer() : players->CreateMediaPlayer();
      ASSERT_NE(player, nullptr);
      if (c.refused) {
        EXPECT_FALSE(player->Play(c.track));
        EXPECT_EQ(player->State(), MediaState::kStopped);
        continue;
      }
      ASSERT_TRUE(player->Play(c.track));
      EXPECT_TRUE(Until([&] { return player->State() == MediaState::kStopped; }))
          << "state " << static_cast<int>(player->State());
      EXPECT_EQ(player->Position(), 0);
    }
  }
  EXPECT_TRUE(Heard().empty());
}

}  // namespace
}  // namespace velora::platform::win32
