// The Linux media and web players over GStreamer: real files and a loopback HTTP
// server, the decoded sound captured by a file sink and compared sample by sample,
// and the failures that make the music move on.
#include "platform/posix/audio/gst_audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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

namespace velora::platform::posix {
namespace {

namespace fs = std::filesystem;

using testing::Tone;
using testing::WavBytes;

class GstAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velora-gst-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    capture_ = (dir_ / "heard.raw").string();
    // What the player would send to the sound card, as 16-bit mono samples in a file.
    players_ = CreateGstAudioPlayers(
        "audioconvert ! audioresample ! "
        "audio/x-raw,format=S16LE,channels=1,rate=8000 ! "
        "filesink location=\"" +
        capture_ + "\"");
    std::ofstream(dir_ / "tone.wav", std::ios::binary) << WavBytes(Tone());
  }
  void TearDown() override {
    players_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Polls the player as the music's timer does until `done` or 15 s.
  static bool Until(const std::function<bool()>& done) {
    return testing::PollUntil(done, std::chrono::seconds(15));
  }

  std::vector<std::int16_t> Heard() const {
    std::ifstream in(capture_, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::int16_t> s(bytes.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                       (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return s;
  }

  // Plays `track` to its end: the samples heard are the tone's, the length is its 600 ms
  // and the position at the end is the length.
  void ExpectPlaysTheToneToTheEnd(MediaTrackPlayer& player, const std::string& track) {
    ASSERT_TRUE(player.Play(track));
    ASSERT_TRUE(Until([&] { return player.State() == MediaState::kEnded; }))
        << "state " << static_cast<int>(player.State());
    EXPECT_NEAR(static_cast<double>(player.Length()), 600.0, 1.0);
    EXPECT_EQ(player.Position(), player.Length());
    EXPECT_EQ(Heard(), Tone());
  }

  fs::path dir_;
  std::string capture_;
  std::unique_ptr<AudioPlayers> players_;
};

TEST_F(GstAudioTest, MediaPlayerPlaysALocalFileToTheEnd) {
  auto player = players_->CreateMediaPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->State(), MediaState::kStopped);
  ExpectPlaysTheToneToTheEnd(*player, (dir_ / "tone.wav").string());
  // The same player plays the next track.
  fs::remove(capture_);
  ExpectPlaysTheToneToTheEnd(*player, (dir_ / "tone.wav").string());
}

TEST_F(GstAudioTest, WebPlayerPlaysAnAddressOverHttp) {
  testing::HttpServer server;
  testing::HttpReply reply;
  reply.content_type = "audio/x-wav";
  reply.body = WavBytes(Tone());
  server.Serve("/tone.wav", reply);
  auto player = players_->CreateWebPlayer();
  ASSERT_NE(player, nullptr);
  ExpectPlaysTheToneToTheEnd(*player, server.Url("/tone.wav"));
}

TEST_F(GstAudioTest, StopEndsTheTrackAtOnce) {
  // A sink that keeps time, so the track is still playing when it is stopped.
  players_ = CreateGstAudioPlayers("fakesink sync=true");
  auto player = players_->CreateMediaPlayer();
  ASSERT_TRUE(player->Play((dir_ / "tone.wav").string()));
  ASSERT_TRUE(Until([&] { return player->State() == MediaState::kPlaying; }));
  player->Stop();
  EXPECT_EQ(player->State(), MediaState::kStopped);
  player->Stop();  // twice is harmless
  EXPECT_EQ(player->State(), MediaState::kStopped);
}

// Tracks that cannot be heard: refused at once, or stopped once the player finds out;
// never ended, so the music moves on through its stopped state.
TEST_F(GstAudioTest, TracksThatCannotBeHeardStop) {
  const testing::UnplayableTracks unplayable(dir_);
  struct Case {
    const char* name;
    bool web;
    std::string track;
    bool refused;  // Play itself must say no
  };
  const Case cases[] = {
      {"missing file", false, (dir_ / "gone.wav").string(), false},
      {"random bytes", false, unplayable.noise_file, false},
      {"empty file", false, unplayable.empty_file, false},
      {"not an address", true, "tone.wav", true},
      {"not a streaming scheme", true, "file:///etc/passwd", true},
      {"404", true, unplayable.not_found, false},
      {"nothing listening", true, unplayable.nothing_listening, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = c.web ? players_->CreateWebPlayer() : players_->CreateMediaPlayer();
    ASSERT_NE(player, nullptr);
    if (c.refused) {
      EXPECT_FALSE(player->Play(c.track));
      EXPECT_EQ(player->State(), MediaState::kStopped);
      continue;
    }
    // Some failures show while starting (a file that cannot be opened), others only
    // once the player has read the data; the end is the same.
    if (!player->Play(c.track)) {
      EXPECT_EQ(player->State(), MediaState::kStopped);
      continue;
    }
    EXPECT_TRUE(Until([&] { return player->State() == MediaState::kStopped; }))
        << "state " << static_cast<int>(player->State());
  }
}

}  // namespace
}  // namespace velora::platform::posix
