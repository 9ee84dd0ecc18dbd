// The decoder library through its 19 exports: decoding of the committed fixtures into
// the PCM file device against ffmpeg's decode, positions and length, the end byte, the
// error codes, the sound card through SDL's disk driver, stream mode, hostile files.
#ifdef _WIN32
#include <windows.h>

#include <process.h>
// The Windows runtime offers the call as _getpid; the alias lets the temporary names below be
// built the same way on both systems.
#define getpid _getpid
#else
#include <dlfcn.h>
#endif
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "mpegdll/mpegdll_exports.h"
#include "support/music_fixtures.h"
#include "support/poll.h"

namespace velora::mpegdll {
namespace {

namespace fs = std::filesystem;
using testing::kMusicFixtures;
using testing::LineUpCapture;
using testing::MaxDifference;
using testing::MusicFixture;
using testing::MusicFixturePath;
using testing::ReadBytes;
using testing::ReferenceSamples;
using testing::Samples;

// The library with every export bound, loaded once for the process like the player does.
struct Exports {
  // The fields stand in the order of kExportNames, because Library() fills them by index. A new
  // export needs its place in both, and the count of 19 raised.
  InitFn init;
  DeinitFn deinit;
  OpenFn open;
  PauseFn pause;
  RestartFn restart;
  StopFn stop;
  SetPriorityFn set_priority;
  SetOutputDeviceFn set_output_device;
  PlayFn play;
  CloseFn close;
  GetIntFn get_frequency, get_bitrate, get_layer, get_player_mode, get_current_pos, get_length;
  ResetPlayerModeFn reset_player_mode;
  SeekFn seek;
  // Void calls such as open and stop report only through this code, so the tests read it directly
  // after the call in question, before another call can replace it.
  GetIntFn last_error;
};

// The static is initialised by a lambda that runs on the first call only, so every later call gets
// the same bound table. The handle is not kept and the library stays loaded until the process
// ends. A failed lookup is recorded as a test failure and leaves a null pointer in the table.
const Exports& Library() {
  static const Exports exports = [] {
    void* s[19];
#ifdef _WIN32
    HMODULE h = LoadLibraryA(VELORA_MPEGDLL_PATH);
    EXPECT_NE(h, nullptr) << GetLastError();
    for (int i = 0; i < 19; ++i) {
      s[i] = h ? reinterpret_cast<void*>(GetProcAddress(h, kExportNames[i])) : nullptr;
      EXPECT_NE(s[i], nullptr) << kExportNames[i];
    }
#else
    // The sound card is SDL's disk driver, writing what would be heard to a file.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // The process number keeps test programs running side by side from writing into one capture.
    // This is the default; the SDL sound card test points the variable at its own file.
    setenv("SDL_DISKAUDIOFILE",
           (fs::temp_directory_path() / ("velora-mpegdll-" + std::to_string(getpid()) + ".raw"))
               .c_str(),
           1);
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
    // RTLD_LOCAL keeps the library's symbols from satisfying lookups of other modules.
    void* h = dlopen(VELORA_MPEGDLL_PATH, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    for (int i = 0; i < 19; ++i) {
      s[i] = h ? dlsym(h, kExportNames[i]) : nullptr;
      EXPECT_NE(s[i], nullptr) << kExportNames[i];
    }
#endif
    // Nothing checks the casts: index i must be the export whose signature the field declares, or
    // the call goes wrong at run time. The designators must also keep the declaration order of
    // Exports.
    return Exports{
        .init = reinterpret_cast<InitFn>(s[0]),
        .deinit = reinterpret_cast<DeinitFn>(s[1]),
        .open = reinterpret_cast<OpenFn>(s[2]),
        .pause = reinterpret_cast<PauseFn>(s[3]),
        .restart = reinterpret_cast<RestartFn>(s[4]),
        .stop = reinterpret_cast<StopFn>(s[5]),
        .set_priority = reinterpret_cast<SetPriorityFn>(s[6]),
        .set_output_device = reinterpret_cast<SetOutputDeviceFn>(s[7]),
        .play = reinterpret_cast<PlayFn>(s[8]),
        .close = reinterpret_cast<CloseFn>(s[9]),
        .get_frequency = reinterpret_cast<GetIntFn>(s[10]),
        .get_bitrate = reinterpret_cast<GetIntFn>(s[11]),
        .get_layer = reinterpret_cast<GetIntFn>(s[12]),
        .get_player_mode = reinterpret_cast<GetIntFn>(s[13]),
        .get_current_pos = reinterpret_cast<GetIntFn>(s[14]),
        .get_length = reinterpret_cast<GetIntFn>(s[15]),
        .reset_player_mode = reinterpret_cast<ResetPlayerModeFn>(s[16]),
        .seek = reinterpret_cast<SeekFn>(s[17]),
        .last_error = reinterpret_cast<GetIntFn>(s[18]),
    };
  }();
  return exports;
}

int Mode() {
  return Library().get_player_mode();
}

// The tests share one loaded library and its single player, so each must leave it closed for the
// next. Init is called again before every test and has to answer 1 each time; deinit is bound but
// not called here.
class MpegDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal check, because calling through a null pointer would end the whole test program
    // instead of failing one test.
    ASSERT_NE(Library().init, nullptr);
    ASSERT_EQ(Library().init(), 1);
    // The name of a parameterised test contains a slash, as in "Test/stereo_44100_cbr", so this
    // can be a nested path; create_directories makes the levels in between.
    dir_ = fs::temp_directory_path() /
           ("velora-mpegdll-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    pcm_ = (dir_ / "out.pcm").string();
  }
  void TearDown() override {
    // Closing comes first, since a file still open in the folder could keep it from being removed
    // on Windows. The error_code overload then keeps a failed removal from throwing out of
    // TearDown.
    Library().close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Opens a file and plays it whole into the PCM file; waits for the end byte.
  std::vector<std::int16_t> Decode(const std::string& mp3, std::int32_t start_ms = 0,
                                   std::int32_t end_ms = 0) {
    const Exports& l = Library();
    // The 0 selects file mode, in which the name is used and the callbacks and their player
    // pointer stay null.
    l.open(mp3.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(l.last_error(), 0) << mp3;
    l.set_output_device(static_cast<std::int32_t>(DeviceCode::kPcmFile), pcm_.c_str());
    EXPECT_EQ(l.last_error(), 0);
    // Cleared before play, never after: a 1 left by an earlier decode would end the wait at once,
    // and clearing later could wipe out the end of a short track.
    end_ = 0;
    // An end of 0 means no cut, so the default arguments play the whole file. The library keeps
    // the address of end_ and writes to it after play has returned.
    EXPECT_EQ(l.play(start_ms, end_ms, &end_), 0);
    // The PCM file is complete only after the end byte, so it is read after this wait. The check
    // is non-fatal because ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(WaitForEnd());
    return Samples(ReadBytes(pcm_));
  }

  bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The library sets the byte while this thread polls it, so it is read through atomic_ref; a
    // plain read in a loop would be a data race on this side.
    return testing::PollUntil([&] { return std::atomic_ref<std::uint8_t>(end_).load() != 0; },
                              limit, std::chrono::milliseconds(5));
  }

  std::string Temp(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string pcm_;
  // A member and not a local of Decode, because the library holds its address beyond that call:
  // Restart sets the same byte again.
  std::uint8_t end_ = 0;
};

class FixtureDecodeTest : public MpegDllTest, public ::testing::WithParamInterface<MusicFixture> {};

TEST_P(FixtureDecodeTest, MatchesReferenceDecodeWithLengthPositionAndEnd) {
  const MusicFixture& f = GetParam();
  const std::vector<std::int16_t> reference = ReferenceSamples(f);
  ASSERT_FALSE(reference.empty());
  const std::vector<std::int16_t> decoded = Decode(MusicFixturePath(std::string(f.name) + ".mp3"));
  ASSERT_EQ(decoded.size(), reference.size());
  // Two correct decoders may round a sample differently, so a difference of one step is accepted,
  // but the number of samples must match exactly.
  EXPECT_LE(MaxDifference(decoded, reference), 1);

  const Exports& l = Library();
  // A frame here is one sample for each channel: 88200 values in stereo are 44100 frames, which at
  // 44100 Hz give 1000 ms. The 64-bit type matters for the product with 1000, which would pass the
  // 32-bit range after about 48 seconds at that rate.
  const auto frames = static_cast<std::int64_t>(reference.size()) / f.channels;
  EXPECT_EQ(l.get_length(), frames * 1000 / f.rate);
  EXPECT_EQ(l.get_current_pos(), l.get_length());
  EXPECT_EQ(l.get_frequency(), f.rate);
  EXPECT_EQ(l.get_layer(), f.layer);
  EXPECT_GT(l.get_bitrate(), 0);
  EXPECT_EQ(Mode(), static_cast<int>(PlayerMode::kEnded));
  EXPECT_EQ(end_, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDecodeTest, ::testing::ValuesIn(kMusicFixtures),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "stereo-44100-cbr" becomes "stereo_44100_cbr".
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// The length is taken from the encoder's Info/Xing header when there is one; a file
// without it (here the same files with the header's mark wiped, so that frame becomes a
// plain silent one) opens with an estimate and has its frames counted in the background.
// Either way the length comes to be that of what plays, without playing it.
TEST_P(FixtureDecodeTest, LengthWithoutAnEncoderHeaderIsWhatPlays) {
  const MusicFixture& f = GetParam();
  std::vector<std::uint8_t> mp3 = ReadBytes(MusicFixturePath(std::string(f.name) + ".mp3"));
  // The result tells whether there was a header to wipe. Without one the file plays as before, and
  // the comparison with the reference below is left out.
  const bool wiped = testing::WipeEncoderHeader(mp3);
  testing::WriteBytes(Temp("plain.mp3"), mp3);
  const std::vector<std::int16_t> decoded = Decode(Temp("plain.mp3"));
  ASSERT_FALSE(decoded.empty());
  const auto frames = static_cast<std::int64_t>(decoded.size()) / f.channels;
  // Without the header's encoder delay and padding nothing is trimmed: the file plays
  // longer than the reference by whole frames, and the length follows it.
  if (wiped) {
    EXPECT_GT(decoded.size(), ReferenceSamples(f).size());
  }
  const std::int32_t length = static_cast<std::int32_t>(frames * 1000 / f.rate);
  EXPECT_EQ(Library().get_length(), length);
  EXPECT_EQ(Library().get_current_pos(), Library().get_length());

  // Opened again and left alone: the count arrives on its own.
  const Exports& l = Library();
  // Opening afresh discards the length known from playing, so what follows can only come from the
  // estimate and the background count.
  l.close();
  const std::string plain = Temp("plain.mp3");
  l.open(plain.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(l.last_error(), 0);
  EXPECT_GT(l.get_length(), 0) << "a length, if only an estimate, from the start";
  // Waits up to 500 times 10 ms, about 5 seconds, without calling play. If the count never
  // arrives, the check after the loop fails with both lengths shown.
  for (int i = 0; i < 500 && l.get_length() != length; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(l.get_length(), length);
  // The background count must not show in the mode: the stream is still merely opened.
  EXPECT_EQ(Mode(), static_cast<int>(PlayerMode::kOpened));
}

TEST_F(MpegDllTest, StartAndEndPositionsCutTheDecodeSampleExactly) {
  const MusicFixture& f = kMusicFixtures[0];
  const std::vector<std::int16_t> reference = ReferenceSamples(f);
  const std::vector<std::int16_t> part =
      Decode(MusicFixturePath(std::string(f.name) + ".mp3"), 100, 300);
  // Positions become indices into interleaved samples: at 44100 Hz in stereo, 100 ms is 4410
  // frames or index 8820, and 300 ms is index 26460, so 17640 values are expected. The frame count
  // is worked out before multiplying by the channels, which keeps both cuts on a frame boundary.
  const std::size_t from = static_cast<std::size_t>(f.rate / 10) * f.channels;
  const std::size_t to = static_cast<std::size_t>(f.rate * 3 / 10) * f.channels;
  ASSERT_EQ(part.size(), to - from);
  EXPECT_LE(MaxDifference(part, {reference.begin() + from, reference.begin() + to}), 1);
  // The position counts from the start of the stream, not from the start of the cut, so it is 300
  // and not 200.
  EXPECT_EQ(Library().get_current_pos(), 300);
}

TEST_F(MpegDllTest, RestartPlaysTheOpenStreamAgainAndSetsTheEndAgain) {
  const MusicFixture& f = kMusicFixtures[1];
  const std::vector<std::int16_t> first = Decode(MusicFixturePath(std::string(f.name) + ".mp3"));
  const Exports& l = Library();
  // Play while ended starts nothing new: the stream plays again through Restart.
  end_ = 0;
  // Restart takes no arguments: it reuses the device, the file name and the end byte address given
  // earlier.
  l.restart();
  ASSERT_EQ(l.last_error(), 0);
  ASSERT_TRUE(WaitForEnd());
  // Exact equality, with no tolerance, as the same decoder runs over the same bytes. It also shows
  // that the PCM file is written anew; appending would double its size.
  EXPECT_EQ(Samples(ReadBytes(pcm_)), first);
}

TEST_F(MpegDllTest, ErrorCodesOfCallsThatDoNotFitTheState) {
  const Exports& l = Library();
  const std::string mp3 = MusicFixturePath("stereo-44100-cbr.mp3");
  std::uint8_t end = 0;

  // Nothing open.
  EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kClosed));
  // Play returns its error as well as storing it, while the calls after it can be judged only by
  // last_error.
  EXPECT_NE(l.play(0, 0, &end), 0);
  EXPECT_EQ(l.last_error(), 2);
  l.stop();
  EXPECT_EQ(l.last_error(), 2);
  l.pause(0);
  EXPECT_EQ(l.last_error(), 2);
  l.restart();
  EXPECT_EQ(l.last_error(), 2);
  l.get_length();
  EXPECT_EQ(l.last_error(), 2);
  l.get_current_pos();
  EXPECT_EQ(l.last_error(), 2);
  l.close();
  // Close with nothing open counts as success, and it replaces the 2 left by the call before.
  EXPECT_EQ(l.last_error(), 0);

  // Devices.
  l.set_output_device(2, "");
  // The PCM file device needs a name, and 7 is no known device; both are refused at once, with the
  // stream still closed.
  EXPECT_EQ(l.last_error(), 5);
  l.set_output_device(7, pcm_.c_str());
  EXPECT_EQ(l.last_error(), 5);
  l.set_output_device(2, Temp("no-such-folder/out.pcm").c_str());
  // The path is not tried when it is set. The missing folder shows only when play opens the file,
  // which then gives 5 and leaves the stream opened, so that play can be tried again.
  EXPECT_EQ(l.last_error(), 0);
  l.open(mp3.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(l.last_error(), 0);
  EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kOpened));
  EXPECT_EQ(l.play(0, 0, &end), 5);
  EXPECT_EQ(l.last_error(), 5);
  EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kOpened));

  // Bad positions.
  l.set_output_device(2, pcm_.c_str());
  // A start beyond the end and a negative start both give 2, the same code as a call in the wrong
  // state.
  EXPECT_EQ(l.play(300, 100, &end), 2);
  EXPECT_EQ(l.play(-1, 0, &end), 2);

  // Playing: a second Play refuses; Stop leaves it opened; Stop again refuses.
  l.set_output_device(0, "");
  // The sound card takes its time over the track, whereas the PCM file could be finished before
  // the next call and the mode already be ended.
  ASSERT_EQ(l.play(0, 0, &end), 0);
  EXPECT_EQ(l.play(0, 0, &end), 2);
  // The argument is the reverse of what the name suggests: 0 pauses and 1 resumes.
  l.pause(0);
  EXPECT_EQ(l.last_error(), 0);
  EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kPaused));
  l.pause(1);
  EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kPlaying));
  l.stop();
  EXPECT_EQ(l.last_error(), 0);
  EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kOpened));
  l.stop();
  EXPECT_EQ(l.last_error(), 2);
  EXPECT_EQ(end, 0) << "a stopped playback never reports its end";
}

TEST_F(MpegDllTest, FilesThatAreNotMpegAudioAreInputStreamErrors) {
  const Exports& l = Library();
  std::vector<std::uint8_t> random_bytes(64 * 1024);
  // A fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 gen(14);
  for (auto& b : random_bytes) b = static_cast<std::uint8_t>(gen());
  testing::WriteBytes(Temp("noise.mp3"), random_bytes);
  testing::WriteBytes(Temp("empty.mp3"), {});
  // The letter 'a' is 0x61, and an MPEG frame starts with a byte of 0xff, so this file holds no
  // frame start at all.
  testing::WriteBytes(Temp("text.mp3"), std::vector<std::uint8_t>(3000, 'a'));
  for (const std::string& name : {Temp("noise.mp3"), Temp("empty.mp3"), Temp("text.mp3"),
                                  Temp("missing.mp3"), MusicFixturePath("")}) {
    l.open(name.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(l.last_error(), 3) << name;
    // A failed open leaves the player closed, which is why the next name can be tried without a
    // close in between.
    EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kClosed)) << name;
  }
  l.open(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(l.last_error(), 3);
}

TEST_F(MpegDllTest, TruncatedFilePlaysWhatItHoldsAndEnds) {
  const MusicFixture& f = kMusicFixtures[0];
  std::vector<std::uint8_t> mp3 = ReadBytes(MusicFixturePath(std::string(f.name) + ".mp3"));
  // Keeps the first 60 percent of the bytes, most likely cutting inside a frame. The bounds below
  // are wide, because bytes and playing time need not match in a file of variable bitrate.
  mp3.resize(mp3.size() * 6 / 10);
  testing::WriteBytes(Temp("cut.mp3"), mp3);
  const std::vector<std::int16_t> decoded = Decode(Temp("cut.mp3"));
  const std::vector<std::int16_t> reference = ReferenceSamples(f);
  ASSERT_GT(decoded.size(), reference.size() / 3);
  ASSERT_LT(decoded.size(), reference.size());
  // The part before the cut decodes as in the whole file. Without the end of the file
  // the encoder's delay may be left in front, so the match may lie a little later.
  const std::size_t at = 8000;
  const std::size_t window = 4000;
  bool found = false;
  // Stepping by the channel count keeps left compared with left; a step of one would set the
  // channels against each other.
  for (std::size_t shift = 0; shift <= 4000 && !found; shift += f.channels) {
    found = MaxDifference({decoded.begin() + at + shift, decoded.begin() + at + shift + window},
                          {reference.begin() + at, reference.begin() + at + window}) <= 1;
  }
  EXPECT_TRUE(found);
}

TEST_F(MpegDllTest, HugeTagAndLeadingJunkAreSkipped) {
  const MusicFixture& f = kMusicFixtures[1];  // no tag of its own
  const std::vector<std::uint8_t> mp3 = ReadBytes(MusicFixturePath(std::string(f.name) + ".mp3"));
  // A 10 MB ID3v2 tag (sizes are 7 bits per byte).
  const std::uint32_t tag = 10 * 1024 * 1024;
  std::vector<std::uint8_t> tagged = {'I',
                                      'D',
                                      '3',
                                      3,
                                      0,
                                      0,
                                      static_cast<std::uint8_t>((tag >> 21) & 0x7f),
                                      static_cast<std::uint8_t>((tag >> 14) & 0x7f),
                                      static_cast<std::uint8_t>((tag >> 7) & 0x7f),
                                      static_cast<std::uint8_t>(tag & 0x7f)};
  // The body of the tag is all zeros, and the first MPEG frame follows directly after it.
  tagged.resize(tagged.size() + tag, 0);
  tagged.insert(tagged.end(), mp3.begin(), mp3.end());
  testing::WriteBytes(Temp("tagged.mp3"), tagged);
  EXPECT_LE(MaxDifference(Decode(Temp("tagged.mp3")), ReferenceSamples(f)), 1);

  // The file is first filled with spaces and the MP3 then copied in behind the first 500. No tag
  // announces this junk, so the decoder has to search for the first frame; only the amount decoded
  // is checked, not the samples.
  std::vector<std::uint8_t> junk(500 + mp3.size(), 0x20);
  std::copy(mp3.begin(), mp3.end(), junk.begin() + 500);
  testing::WriteBytes(Temp("junk.mp3"), junk);
  const std::vector<std::int16_t> decoded = Decode(Temp("junk.mp3"));
  EXPECT_GT(decoded.size(), ReferenceSamples(f).size() / 2);
}

#ifdef _WIN32
// The wave mapper: under a system without a sound device the playback reports the
// device failure (mode 5, no end byte); with one, the track plays to its end.
TEST_F(MpegDllTest, WaveMapperPlaysOrReportsTheDeviceFailure) {
  const Exports& l = Library();
  const std::string mp3 = MusicFixturePath(std::string(kMusicFixtures[0].name) + ".mp3");
  l.open(mp3.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  l.set_output_device(static_cast<std::int32_t>(DeviceCode::kSoundCard), "");
  end_ = 0;
  // Play returns 0 even where there is no device: that failure comes later and is seen only in the
  // mode.
  ASSERT_EQ(l.play(0, 0, &end_), 0);
  int mode = Mode();
  // Polls the mode and not the end byte, which would never come after a device failure. The limit
  // is about 5 seconds.
  for (int i = 0; i < 500 && mode == static_cast<int>(PlayerMode::kPlaying); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    mode = Mode();
  }
  if (mode == static_cast<int>(PlayerMode::kDeviceFailed)) {
    EXPECT_EQ(end_, 0);
  } else {
    ASSERT_EQ(mode, static_cast<int>(PlayerMode::kEnded));
    EXPECT_EQ(end_, 1);
    EXPECT_EQ(l.get_current_pos(), l.get_length());
  }
  l.close();
}
#else
// The sound card path, captured by SDL's disk driver: the samples heard are the
// fixture's, and the end byte comes only once they have been heard.
TEST_F(MpegDllTest, SoundCardPlaysTheFixtureThroughSdl) {
  const MusicFixture& f = kMusicFixtures[0];
  const std::string capture = Temp("heard.raw");
  // Set before play, so that the device opened for this test writes to its own file and not to the
  // one named at loading.
  setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
  const Exports& l = Library();
  const std::string mp3 = MusicFixturePath(std::string(f.name) + ".mp3");
  l.open(mp3.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  l.set_output_device(0, "");
  end_ = 0;
  ASSERT_EQ(l.play(0, 0, &end_), 0);
  EXPECT_EQ(l.get_player_mode(), static_cast<int>(PlayerMode::kPlaying));
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(l.get_current_pos(), l.get_length());
  l.close();
  // The device is closed in the background; wait until the samples are in the file.
  std::vector<std::int16_t> heard;
  std::vector<std::int16_t> expected;
  // The capture is read again on each pass, as it may still be growing, for up to 250 times 20 ms
  // or 5 seconds. LineUpCapture also fills in the samples to compare with.
  for (int i = 0; i < 250; ++i) {
    heard = Samples(ReadBytes(capture));
    if (LineUpCapture(f, heard, expected)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_LE(MaxDifference(heard, expected), 1);
}

#endif

// Stream mode: the library reads through the caller's callbacks.
struct MemoryStream {
  std::vector<std::uint8_t> bytes;
  // Stays between 0 and the size of bytes: ReadMemory advances it by no more than what is left,
  // and SeekMemory refuses targets outside. ReadMemory relies on this, since its unsigned
  // subtraction would wrap round otherwise.
  std::size_t at = 0;
  bool closed = false;
};

// The player pointer is the last argument of open, here the MemoryStream itself, and it is handed
// back as the stream that the other callbacks receive.
void VELORA_MPEGDLL_CALL OpenMemory(void* player, std::uint8_t* non_seekable, void** stream) {
  *non_seekable = 0;
  *stream = player;
}
void VELORA_MPEGDLL_CALL CloseMemory(void*, void* stream) {
  // Only a mark for the test to check; the stream belongs to the test and is not freed here.
  static_cast<MemoryStream*>(stream)->closed = true;
}
void VELORA_MPEGDLL_CALL ReadMemory(void*, void* stream, void* buffer, std::int32_t n,
                                    std::int32_t* read, std::uint8_t* ok) {
  auto* m = static_cast<MemoryStream*>(stream);
  // A request beyond the end is cut short: with 1000 bytes, a position of 900 and n of 200, 100
  // are copied. At the end it reports 0 bytes with ok still 1, so running out of data is not a
  // read error.
  const std::size_t take =
      std::min<std::size_t>(static_cast<std::size_t>(n), m->bytes.size() - m->at);
  std::memcpy(buffer, m->bytes.data() + m->at, take);
  m->at += take;
  *read = static_cast<std::int32_t>(take);
  *ok = 1;
}
void VELORA_MPEGDLL_CALL SeekMemory(void*, void* stream, std::int32_t count, std::int32_t method,
                                    std::int32_t* result) {
  auto* m = static_cast<MemoryStream*>(stream);
  // Method 0 counts from the start, 1 from the current position and anything else from the end: in
  // a stream of 1000 bytes, a count of -128 with method 2 leads to 872.
  const std::int64_t base = method == 0   ? 0
                            : method == 1 ? static_cast<std::int64_t>(m->at)
                                          : static_cast<std::int64_t>(m->bytes.size());
  const std::int64_t to = base + count;
  // A target equal to the size is allowed and means the end of the data. A refused seek answers -1
  // and leaves the position where it was.
  if (to < 0 || to > static_cast<std::int64_t>(m->bytes.size())) {
    *result = -1;
    return;
  }
  m->at = static_cast<std::size_t>(to);
  *result = static_cast<std::int32_t>(to);
}
void VELORA_MPEGDLL_CALL SizeOfMemory(void*, void* stream, std::int32_t* result) {
  *result = static_cast<std::int32_t>(static_cast<MemoryStream*>(stream)->bytes.size());
}

TEST_F(MpegDllTest, StreamModeDecodesThroughTheCallbacks) {
  const MusicFixture& f = kMusicFixtures[2];
  // The library holds a pointer to this local while the stream is open, so the close at the end
  // has to come before it goes out of scope.
  MemoryStream memory{.bytes = ReadBytes(MusicFixturePath(std::string(f.name) + ".mp3"))};
  const Exports& l = Library();
  // The 1 selects stream mode, so no name is given. One callback is left null, and decoding must
  // work without it.
  l.open(nullptr, 1, OpenMemory, CloseMemory, nullptr, ReadMemory, SeekMemory, SizeOfMemory,
         &memory);
  ASSERT_EQ(l.last_error(), 0);
  l.set_output_device(2, pcm_.c_str());
  end_ = 0;
  ASSERT_EQ(l.play(0, 0, &end_), 0);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_LE(MaxDifference(Samples(ReadBytes(pcm_)), ReferenceSamples(f)), 1);
  l.close();
  EXPECT_TRUE(memory.closed);
}

}  // namespace
}  // namespace velora::mpegdll
