// The music set on the headless backend: the order of entries (sequential and random,
// loop on and off, package mode), the choice of player for files and addresses, and
// real MP3 tracks following one another through the decoder library (heard through
// SDL's disk driver) until the list is used up or the show stops the music.
#include "music/music_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/common/null_services.h"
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

// Gives each test a fresh platform, playback and folder, so no list index or player carries over
// between tests. Tests drive music_ directly and move time through loop_.
class MusicSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef _WIN32
    // The sound card: SDL's disk driver, which plays in real time into a file. (Under
    // wine the tests' ALSA file device stands in for it.)
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", testing::ProcessTemp("velora-music-", ".raw").c_str(), 1);
#endif
  }

  MusicSetTest() : platform_(platform::headless::CreateHeadlessPlatform()), context_(platform_) {
    dir_ = testing::ProcessTemp(
        "velora-music-",
        std::string("-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Wine gives a test program the same process number on every run: a folder left by
    // a run that was cut short must not get in the way.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto loop = std::make_unique<platform::headless::HeadlessEventLoop>();
    // The plain pointer is taken before the move, because loop is null afterwards. It stays usable
    // as long as platform_ holds the loop.
    loop_ = loop.get();
    platform_.event_loop = std::move(loop);
#ifdef _WIN32
    // The library lies beside the test program, where the system's search finds it.
    platform_.libraries = platform::win32::CreateWin32LibraryLoader();
#else
    platform_.libraries =
        platform::posix::CreatePosixLibraryLoader(std::string(VELORA_MPEGDLL_FOLDER) + "/", "");
#endif
    context_.settings.PlayMusic = true;
    context_.settings.LoopMusic = false;
    context_.settings.RandomMusic = false;
    music_ = std::make_unique<MusicPlayback>(context_);
  }
  ~MusicSetTest() override {
    // The playback goes first, while the loop, the context and the track files still exist. The
    // error_code form of remove_all reports a failure instead of throwing, which inside a
    // destructor would end the program.
    music_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The new name decides the extension the playback sees, so a test can offer a track as b.MP3 or
  // a.mp3. copy_file throws when the target exists, so a name serves once per test.
  std::string CopyFixture(const std::string& fixture, const std::string& name) {
    const fs::path to = dir_ / name;
    fs::copy_file(testing::MusicFixturePath(fixture + ".mp3"), to);
    return to.string();
  }

  // Runs the clock in steps of 100 ms while the library plays in real time, collecting
  // the entries that start (each differs from the one before here), until nothing has
  // played for two seconds of the clock or 20 s have passed.
  std::vector<std::string> RunUntilSilent() {
    std::vector<std::string> started;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Counts steps in a row without sound, 20 steps of 100 ms being the two seconds. A playing
    // track sets it back to zero, so a short gap between tracks does not end the run.
    int quiet_steps = 0;
    while (std::chrono::steady_clock::now() < until && quiet_steps < 20) {
      const std::string& current = music_->MusicSet.Current;
      if (!current.empty() && (started.empty() || started.back() != current))
        started.push_back(current);
      // The real pause lets the decoder and the sound device work. With 10 ms slept per 100 ms
      // step, the virtual clock runs up to ten times faster than the music.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      loop_->RunFor(100);
      quiet_steps = music_->Mp3Player && music_->Mp3Player->Playing() ? 0 : quiet_steps + 1;
    }
    return started;
  }

  platform::Platform platform_;
  // Built from platform_, so it must stay declared below it: members are initialised in the order
  // of declaration, whatever the constructor's list says.
  host::SaverContext context_;
  platform::headless::HeadlessEventLoop* loop_ = nullptr;
  std::unique_ptr<MusicPlayback> music_;
  fs::path dir_;
};

// Blanks around the address and the case of its letters do not matter. An rtsp address counts
// whatever its ending, even .mp3; an http address counts by the ending of the whole text, so
// clip.rm?session=1 and a folder named rm.rm do not.
TEST(MusicRouting, RealMediaAddresses) {
  struct Case {
    const char* address;
    bool real;
  };
  const Case cases[] = {
      {"http://radio.example/live/stream.ram", true},
      {"  HTTP://radio.example/a/B.RM ", true},
      {"rtsp://radio.example/live", true},
      {"RTSP://radio.example/live.mp3", true},
      {"http://radio.example/x.smil", true},
      {"http://radio.example/music.wma", false},
      {"http://radio.example/rm.rm/track", false},
      {"http://radio.example/clip.rm?session=1", false},
      {"http://radio.example/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsRealMedia(c.address), c.real) << c.address;
}

// An address goes to the web player even though exists is false, while a local entry that does not
// exist gets kNone. Of the local files that exist, .mp3 in either case goes to kMp3 unless
// media_for_mp3 is set, and the others go to kMedia.
TEST(MusicRouting, PlayerForEachEntry) {
  struct Case {
    const char* entry;
    bool exists;
    bool media_for_mp3;
    MusicPlayerKind kind;
  };
  const Case cases[] = {
      {"/music/a.mp3", true, false, MusicPlayerKind::kMp3},
      {"/music/a.Mp3", true, false, MusicPlayerKind::kMp3},
      {"/music/a.mp3", true, true, MusicPlayerKind::kMedia},
      {"/music/a.wav", true, false, MusicPlayerKind::kMedia},
      {"/music/a.ogg", true, true, MusicPlayerKind::kMedia},
      {"/music/a.mp3", false, false, MusicPlayerKind::kNone},
      {"", false, false, MusicPlayerKind::kNone},
      {"/mp3.d/noext", true, false, MusicPlayerKind::kMedia},
      {"http://radio.example/a.mp3", false, false, MusicPlayerKind::kWeb},
      {"http://radio.example/a.ram", false, false, MusicPlayerKind::kWeb},
      {"rtsp://radio.example/live", false, false, MusicPlayerKind::kWeb},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChoosePlayer(c.entry, c.exists, c.media_for_mp3), c.kind) << c.entry;
}

TEST_F(MusicSetTest, SequentialOrderWithAndWithoutLoop) {
  const std::vector<std::string> list = {"a", "b", "c"};
  // The two flags are random and loop, in that order.
  music_->SetMusicList(list, false, false);
  std::vector<std::string> played;
  for (int i = 0; i < 5; ++i) {
    music_->NextMusic();
    played.push_back(music_->MusicSet.Current);
  }
  // The fourth step finds the list used up and yields an empty entry; the fifth starts again at a.
  EXPECT_EQ(played, (std::vector<std::string>{"a", "b", "c", "", "a"}));

  music_->SetMusicList(list, false, false);
  for (int i = 0; i < 4; ++i) music_->NextMusic();
  EXPECT_EQ(music_->MusicSet.Index, -1);
  EXPECT_EQ(music_->MusicSet.PlayedCount, -1);

  music_->SetMusicList(list, false, true);
  played.clear();
  for (int i = 0; i < 7; ++i) {
    music_->NextMusic();
    played.push_back(music_->MusicSet.Current);
  }
  EXPECT_EQ(played, (std::vector<std::string>{"a", "b", "c", "a", "b", "c", "a"}));
}

TEST_F(MusicSetTest, RandomOrderPlaysCountPicksWithoutLoopAndGoesOnWithIt) {
  const std::vector<std::string> list = {"a", "b", "c"};
  music_->SetMusicList(list, true, false);
  // The second round starts without a new SetMusicList, which shows that running out leaves the
  // set ready to start over.
  for (int round = 0; round < 2; ++round) {
    int picks = 0;
    for (int i = 0; i < 10; ++i) {
      music_->NextMusic();
      // Ends a round at the first empty entry, expected on the fourth step. The bound of 10 keeps
      // a set that does not run out from hanging the test.
      if (music_->MusicSet.Current.empty()) break;
      EXPECT_EQ(music_->MusicSet.Current, list[static_cast<std::size_t>(music_->MusicSet.Index)]);
      ++picks;
    }
    EXPECT_EQ(picks, 3);
    EXPECT_EQ(music_->MusicSet.Index, -1);
    EXPECT_EQ(music_->MusicSet.PlayedCount, -1);
  }

  music_->SetMusicList(list, true, true);
  std::set<std::string> seen;
  for (int i = 0; i < 60; ++i) {
    music_->NextMusic();
    ASSERT_FALSE(music_->MusicSet.Current.empty());
    seen.insert(music_->MusicSet.Current);
  }
  // If picks are even and independent, the chance that one of the three is missing after 60 is
  // about 3 * (2/3)^60, below one in a billion.
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(MusicSetTest, NamedTrackEmptiesTheListAndQuietCallsStayQuiet) {
  music_->SetMusicList({"a", "b"}, false, true);
  music_->PlayTrack(CopyFixture("stereo-8000-cbr", "named.mp3"));
  EXPECT_TRUE(music_->MusicSet.List->empty());
  music_->StopMusic(true);
  EXPECT_TRUE(music_->MusicSet.Current.empty());
  music_->PlayTrack("");
  EXPECT_TRUE(music_->MusicSet.Current.empty());
  music_->StopMusic(true);
  music_->StopMusic(false);
}

TEST_F(MusicSetTest, StartMusicDoesNothingWithoutMusicOrWhenSwitchedOff) {
  // A marker that no list holds: a start that went through would replace or clear it.
  music_->MusicSet.Current = "kept";
  context_.settings.MusicList.clear();
  music_->StartMusic();
  EXPECT_EQ(music_->MusicSet.Current, "kept");
  context_.settings.MusicList = {CopyFixture("stereo-8000-cbr", "a.mp3")};
  context_.settings.PlayMusic = false;
  music_->StartMusic();
  EXPECT_EQ(music_->MusicSet.Current, "kept");
  EXPECT_EQ(music_->Mp3Player, nullptr);
}

TEST_F(MusicSetTest, FolderModePlaysEachTrackToItsEndThenStops) {
  const std::string a = CopyFixture("stereo-8000-cbr", "a.mp3");
  const std::string b = CopyFixture("mono-22050-vbr", "b.MP3");
  const std::string c = CopyFixture("stereo-44100-cbr", "c.mp3");
  context_.settings.MusicList = {a, (dir_ / "gone.mp3").string(), b, c};
  music_->StartMusic();
  EXPECT_EQ(context_.settings.MusicList, (std::vector<std::string>{a, b, c}))
      << "entries that do not resolve are dropped";
  ASSERT_NE(music_->Mp3Player, nullptr);
  EXPECT_TRUE(music_->Mp3Player->Loaded());
  EXPECT_EQ(music_->Mp3Player->PlayerMode(), 3);
  const std::vector<std::string> started = RunUntilSilent();
  EXPECT_EQ(started, (std::vector<std::string>{a, b, c}));
  EXPECT_TRUE(music_->MusicSet.Current.empty());
  EXPECT_EQ(music_->MusicSet.Index, -1);
}

// Without a way to load the decoder library (the null loader of a backend that has none)
// an MP3 track stays silent and the music stops at it.
TEST_F(MusicSetTest, WithoutLibrariesAnMp3TrackStaysSilentAndTheMusicStopsThere) {
  platform_.libraries = platform::CreateNoLibraries();
  const std::string a = CopyFixture("stereo-8000-cbr", "a.mp3");
  context_.settings.MusicList = {a, CopyFixture("mono-22050-vbr", "b.mp3")};
  music_->StartMusic();
  EXPECT_EQ(music_->MusicSet.Current, a);
  EXPECT_FALSE(music_->Mp3Player && music_->Mp3Player->Loaded());
  EXPECT_EQ(RunUntilSilent(), (std::vector<std::string>{a}));
}

TEST_F(MusicSetTest, StopMusicEndsThePlayingTrackAndNoOtherFollows) {
  const std::string a = CopyFixture("stereo-44100-cbr", "a.mp3");
  context_.settings.MusicList = {a, CopyFixture("stereo-8000-cbr", "b.mp3")};
  // With loop on and a second track in the list, something would follow if the stop did not hold.
  context_.settings.LoopMusic = true;
  music_->StartMusic();
  ASSERT_NE(music_->Mp3Player, nullptr);
  ASSERT_EQ(music_->Mp3Player->PlayerMode(), 3);
  music_->StopMusic(true);
  EXPECT_TRUE(music_->MusicSet.Current.empty());
  EXPECT_NE(music_->Mp3Player->PlayerMode(), 3);
  EXPECT_FALSE(music_->Mp3Player->Opened());
  // Real time for the decoder and then clock time for the timers, so a late end-of-track notice
  // has its chance to start b.mp3.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  loop_->RunFor(3000);
  EXPECT_TRUE(music_->MusicSet.Current.empty());
}

TEST_F(MusicSetTest, PackageModeWalksMusicIndexAcrossCalls) {
  context_.run.PackageFound = true;
  // Addresses always resolve; with no web player on this backend they stay silent.
  context_.settings.MusicList = {"http://127.0.0.1:9/a.mp3", "http://127.0.0.1:9/b.mp3",
                                 "http://127.0.0.1:9/c.mp3"};
  std::vector<std::int32_t> indexes;
  for (int i = 0; i < 5; ++i) {
    music_->StartMusic();
    indexes.push_back(music_->MusicIndex);
  }
  // One step per StartMusic call: the fourth finds the end and leaves -1, the fifth starts over at
  // 0.
  EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 2, -1, 0}));
  EXPECT_EQ(music_->MusicSet.Current, "http://127.0.0.1:9/a.mp3");
  EXPECT_TRUE(music_->OnMp3End != nullptr);

  context_.settings.LoopMusic = true;
  indexes.clear();
  for (int i = 0; i < 4; ++i) {
    music_->StartMusic();
    indexes.push_back(music_->MusicIndex);
  }
  // The index goes on from the 0 left above, and with loop on 2 is followed by 0 instead of -1.
  EXPECT_EQ(indexes, (std::vector<std::int32_t>{1, 2, 0, 1}));

  context_.settings.RandomMusic = true;
  context_.settings.LoopMusic = false;
  // In random order the index stays within 0 to 2 for 20 calls, well past the three entries,
  // although loop is off.
  for (int i = 0; i < 20; ++i) {
    music_->StartMusic();
    EXPECT_GE(music_->MusicIndex, 0);
    EXPECT_LT(music_->MusicIndex, 3);
  }
}

}  // namespace
}  // namespace velora::music
