// TMPEGPlayer over the real decoder library: loading it, every error and message, the
// play state, the position timer on the virtual clock and the end of a track, with the
// library writing the PCM file device.
#include "music/mpeg_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_system.h"
#ifdef _WIN32
#include "platform/win32/win32_libraries.h"
#else
#include "platform/posix/libraries/posix_libraries.h"
#endif
#include "support/music_fixtures.h"

namespace velora::music {
namespace {

namespace fs = std::filesystem;
using testing::kMusicFixtures;
using testing::MaxDifference;
using testing::MusicFixturePath;
using testing::ReadBytes;
using testing::ReferenceSamples;
using testing::Samples;

class MpegPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    // The sound card: SDL's disk driver, which plays in real time into a file. (Under
    // wine the tests' ALSA file device stands in for it.)
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", testing::ProcessTemp("velora-player-", ".raw").c_str(), 1);
#endif
  }

  void SetUp() override {
    dir_ = testing::ProcessTemp(
        "velora-player-",
        std::string("-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Wine gives a test program the same process number on every run: a folder left by
    // a run that was cut short must not get in the way.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
#ifdef _WIN32
    loader_ = platform::win32::CreateWin32LibraryLoader();
#else
    loader_ = platform::posix::CreatePosixLibraryLoader("", "");
#endif
    player_ = std::make_unique<TMPEGPlayer>(loop_, *loader_, conventions_);
  }
  void TearDown() override {
    player_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Configured as the music set configures it, with the PCM file device.
  void Configure() {
    player_->SetPathToDLL(VELORA_MPEGDLL_FOLDER);
    player_->SetUseTimer(true);
    player_->SetTimerFreq(1000);
    player_->LoadDecoder();
    player_->SetOutFilename(Temp("out.pcm"));
    player_->SetOutputDevice(TOutputDevice::pcmfile);
  }

  // Runs the virtual clock a second at a time until `done` or 20 s of real time.
  bool RunUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      loop_.RunFor(1000);
    }
    return true;
  }

  std::string Temp(const std::string& name) const {
    return (dir_ / name).string();
  }

  // Expects `call` to raise TMPEGError with this message and code.
  static void ExpectError(const std::function<void()>& call, const std::string& message, int code) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << message;
    } catch (const TMPEGError& e) {
      EXPECT_EQ(e.what(), message);
      EXPECT_EQ(e.ErrorCode, code);
    }
  }

  fs::path dir_;
  platform::headless::HeadlessEventLoop loop_;
  std::unique_ptr<platform::LibraryLoader> loader_;
  const platform::Conventions conventions_ = platform::headless::BuildConventions();
  std::unique_ptr<TMPEGPlayer> player_;
};

TEST_F(MpegPlayerTest, Messages) {
  const char* messages[] = {
      "MPEG library not loaded", "Internal decoder error",       "Incorrect mode",
      "Input stream error",      "Input stream is non-seekable", "Output device failure"};
  for (int code = 0; code < 6; ++code) EXPECT_EQ(MpegErrorMessage(code), messages[code]);
  EXPECT_THAT(MpegErrorMessage(9), ::testing::HasSubstr("9"));
}

TEST_F(MpegPlayerTest, EveryOperationNeedsTheLibrary) {
  const std::string not_loaded = "MPEG library not loaded";
  ExpectError([&] { player_->Open(); }, not_loaded, 0);
  ExpectError([&] { player_->Play(); }, not_loaded, 0);
  ExpectError([&] { player_->SetPaused(false); }, not_loaded, 0);
  ExpectError([&] { player_->Restart(); }, not_loaded, 0);
  ExpectError([&] { player_->Close(); }, not_loaded, 0);
  ExpectError([&] { player_->PlayerMode(); }, not_loaded, 0);
  ExpectError([&] { player_->CurrentPos(); }, not_loaded, 0);
  ExpectError([&] { player_->Length(); }, not_loaded, 0);
  // Stop tests its own state first.
  ExpectError([&] { player_->Stop(); }, "Incorrect mode", 2);
}

TEST_F(MpegPlayerTest, LoadingFailsClearly) {
  // No library in the folder.
  player_->SetPathToDLL(dir_.string());
  ExpectError([&] { player_->LoadDecoder(); }, "Can't load MPEG library", 0);
  EXPECT_FALSE(player_->Loaded());
  // A library of that name without the exports.
  fs::path other;
#ifdef _WIN32
  // This test program: a module Windows loads, with no exports at all.
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), MAX_PATH));
  other = self;
#else
  for (const char* candidate :
       {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"})
    if (fs::exists(candidate)) other = candidate;
#endif
  ASSERT_FALSE(other.empty());
  fs::copy_file(other, dir_ / DecoderLibraryName(conventions_));
  ExpectError([&] { player_->LoadDecoder(); }, "MPEG library not loaded", 0);
  EXPECT_FALSE(player_->Loaded());
  ExpectError([&] { player_->Open(); }, "MPEG library not loaded", 0);
}

TEST_F(MpegPlayerTest, OpenRefusesMissingLongAndBrokenStreams) {
  Configure();
  ExpectError([&] { player_->Open(); }, "Can't play non-specified stream", 254);
  player_->SetStreamName(std::string(600, 'a') + ".mp3");
  ExpectError([&] { player_->Open(); }, "Input stream error", 3);
  std::vector<std::uint8_t> noise(20000);
  std::mt19937 gen(3);
  for (auto& b : noise) b = static_cast<std::uint8_t>(gen());
  testing::WriteBytes(Temp("noise.mp3"), noise);
  testing::WriteBytes(Temp("empty.mp3"), {});
  for (const std::string& name : {Temp("noise.mp3"), Temp("empty.mp3"), Temp("gone.mp3")}) {
    player_->SetStreamName(name);
    ExpectError([&] { player_->Open(); }, "Input stream error", 3);
    EXPECT_FALSE(player_->Opened());
  }
  // An output file name longer than its buffer is refused before the library sees it.
  player_->SetStreamName(MusicFixturePath("stereo-8000-cbr.mp3"));
  player_->Open();
  player_->SetOutFilename(Temp(std::string(300, 'o')));
  ExpectError([&] { player_->Play(); }, "Output device failure", 5);
  EXPECT_FALSE(player_->Playing());
}

TEST_F(MpegPlayerTest, StopAndPauseOutsidePlaybackAreIncorrectMode) {
  Configure();
  player_->SetStreamName(MusicFixturePath("stereo-44100-cbr.mp3"));
  player_->Open();
  ExpectError([&] { player_->Stop(); }, "Incorrect mode", 2);
  ExpectError([&] { player_->SetPaused(true); }, "Incorrect mode", 2);
  EXPECT_FALSE(player_->Paused());
  player_->SetPaused(false);  // resuming what does not play is no error
}

TEST_F(MpegPlayerTest, PlaysEachFixtureToTheEndAndRestartsWithPlay) {
  Configure();
  for (const auto& f : kMusicFixtures) {
    SCOPED_TRACE(f.name);
    int ends = 0;
    std::vector<std::pair<int, int>> updates;
    player_->OnPlayEnd = [&] { ++ends; };
    player_->OnPosUpdate = [&](std::int32_t pos, std::int32_t len) {
      updates.emplace_back(pos, len);
    };
    player_->SetStreamName(MusicFixturePath(std::string(f.name) + ".mp3"));
    EXPECT_FALSE(player_->Opened()) << "a new stream name closes the open stream";
    player_->Open();
    EXPECT_EQ(player_->PlayedXTimes(), 1);
    const auto reference = ReferenceSamples(f);
    const std::int32_t length =
        static_cast<std::int32_t>(reference.size() / f.channels * 1000 / f.rate);
    EXPECT_EQ(player_->Length(), length);
    // The PCM file is written as fast as it decodes, so the end may already be there
    // when Play runs the timer once at once.
    player_->Play();
    EXPECT_EQ(player_->PlayedXTimes(), 2);
    ASSERT_FALSE(updates.empty()) << "Play runs the timer once at once";
    EXPECT_EQ(updates.front().second, length);
    ASSERT_TRUE(RunUntil([&] { return ends == 1; }));
    EXPECT_FALSE(player_->Playing());
    EXPECT_FALSE(player_->EndReached()) << "cleared before OnPlayEnd";
    EXPECT_FALSE(player_->PosTimer()->Enabled());
    EXPECT_EQ(updates.back(), std::make_pair(length, length));
    EXPECT_LE(MaxDifference(Samples(ReadBytes(Temp("out.pcm"))), reference), 1);

    // Play after the end restarts the stream through the library's Restart.
    fs::remove(Temp("out.pcm"));
    player_->Play();
    EXPECT_EQ(player_->PlayedXTimes(), 3);
    ASSERT_TRUE(RunUntil([&] { return ends == 2; }));
    EXPECT_LE(MaxDifference(Samples(ReadBytes(Temp("out.pcm"))), reference), 1);
  }
}

// A file without an encoder header opens with an estimated length, here shorter than
// what plays: the reports follow the counted length, and the last is (length, length),
// never a position dropped to 0 for lying past the estimate.
TEST_F(MpegPlayerTest, ReportsFollowTheCountedLengthOfAFileWithoutHeader) {
  Configure();
  const auto& f = kMusicFixtures[1];
  std::vector<std::uint8_t> mp3 = ReadBytes(MusicFixturePath(std::string(f.name) + ".mp3"));
  ASSERT_TRUE(testing::WipeEncoderHeader(mp3));
  testing::WriteBytes(Temp("plain.mp3"), mp3);
  int ends = 0;
  std::vector<std::pair<int, int>> updates;
  player_->OnPlayEnd = [&] { ++ends; };
  player_->OnPosUpdate = [&](std::int32_t pos, std::int32_t len) {
    updates.emplace_back(pos, len);
  };
  player_->SetStreamName(Temp("plain.mp3"));
  player_->Open();
  player_->Play();
  ASSERT_TRUE(RunUntil([&] { return ends == 1; }));
  const auto played = Samples(ReadBytes(Temp("out.pcm")));
  const auto length = static_cast<std::int32_t>(played.size() / f.channels * 1000 / f.rate);
  ASSERT_GT(length, 0);
  EXPECT_EQ(updates.back(), std::make_pair(length, length));
  for (const auto& [pos, len] : updates) EXPECT_LE(pos, len);
}

TEST_F(MpegPlayerTest, WithoutOnPlayEndTheEndIsNoticedOnceAndStays) {
  Configure();
  player_->SetStreamName(MusicFixturePath("stereo-8000-cbr.mp3"));
  player_->Open();
  player_->Play();
  ASSERT_TRUE(RunUntil([&] { return !player_->Playing(); }));
  EXPECT_TRUE(player_->EndReached());
  EXPECT_FALSE(player_->PosTimer()->Enabled());
  ExpectError([&] { player_->Stop(); }, "Incorrect mode", 2);
  ExpectError([&] { player_->SetPaused(true); }, "Incorrect mode", 2);
}

TEST_F(MpegPlayerTest, TimerFreqZeroNeverReportsTheEnd) {
  Configure();
  player_->SetTimerFreq(0);
  EXPECT_FALSE(player_->UseTimer());
  int ends = 0;
  player_->OnPlayEnd = [&] { ++ends; };
  player_->SetStreamName(MusicFixturePath("stereo-8000-cbr.mp3"));
  player_->Open();
  player_->Play();
  ASSERT_TRUE(RunUntil([&] { return player_->EndReached(); }));
  loop_.RunFor(5000);
  EXPECT_EQ(ends, 0);
  EXPECT_TRUE(player_->Playing());
}

TEST_F(MpegPlayerTest, PriorityMapsBothWaysAndAutoPlayStarts) {
  const TPlayPriority all[] = {TPlayPriority::Idle,        TPlayPriority::Lowest,
                               TPlayPriority::BelowNormal, TPlayPriority::Normal,
                               TPlayPriority::AboveNormal, TPlayPriority::Highest,
                               TPlayPriority::TimeCritical};
  for (TPlayPriority p : all) {
    player_->SetPlayerPriority(p);
    EXPECT_EQ(player_->PlayerPriority(), p);
  }
  Configure();
  // The sound card (SDL's disk driver) plays in real time, so the track is still playing.
  player_->SetOutputDevice(TOutputDevice::wavemapper);
  player_->SetPlayerPriority(TPlayPriority::Lowest);
  player_->SetAutoPlay(true);
  player_->SetStreamName(MusicFixturePath("stereo-48000-vbr.mp3"));
  player_->Open();
  EXPECT_TRUE(player_->Playing());
  EXPECT_EQ(player_->PlayerMode(), 3);
  player_->SetPaused(true);
  EXPECT_TRUE(player_->Paused());
  player_->Play();  // resumes
  EXPECT_FALSE(player_->Paused());
}

TEST_F(MpegPlayerTest, StopLeavesTheStreamOpenAndCloseResets) {
  Configure();
  player_->SetOutputDevice(TOutputDevice::wavemapper);  // the sound card (SDL's disk driver)
  player_->SetStreamName(MusicFixturePath("stereo-48000-vbr.mp3"));
  player_->Open();
  player_->Play();
  EXPECT_EQ(player_->PlayerMode(), 3);
  player_->Play();  // already playing: nothing happens
  EXPECT_EQ(player_->PlayedXTimes(), 2);
  player_->Stop();
  EXPECT_TRUE(player_->Opened());
  EXPECT_FALSE(player_->Playing());
  EXPECT_NE(player_->PlayerMode(), 3);
  player_->Close();
  EXPECT_EQ(player_->PlayedXTimes(), 0);
  EXPECT_FALSE(player_->Opened());
}

TEST_F(MpegPlayerTest, FreeingThePlayerWhilePlayingIsSafe) {
  Configure();
  player_->SetOutputDevice(TOutputDevice::wavemapper);
  player_->SetStreamName(MusicFixturePath("stereo-44100-cbr.mp3"));
  player_->Open();
  player_->Play();
  player_.reset();
  // The library's thread must not write into the freed player while it winds down.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  SUCCEED();
}

}  // namespace
}  // namespace velora::music
