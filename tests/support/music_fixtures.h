// The committed MP3 fixtures (made by scripts/make-music-fixtures.py) with their
// reference decodes, and helpers to compare decoded samples.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace velora::testing {

struct MusicFixture {
  const char* name;  // NAME.mp3 and NAME.pcm
  int rate;
  int channels;
  int layer;
};

inline const MusicFixture kMusicFixtures[] = {
    {.name = "stereo-44100-cbr", .rate = 44100, .channels = 2, .layer = 3},
    {.name = "mono-22050-vbr", .rate = 22050, .channels = 1, .layer = 3},
    {.name = "stereo-48000-vbr", .rate = 48000, .channels = 2, .layer = 3},
    {.name = "mono-32000-layer2", .rate = 32000, .channels = 1, .layer = 2},
    {.name = "stereo-8000-cbr", .rate = 8000, .channels = 2, .layer = 3},
};

// A folder or file name of this test process's own under the temporary folder.
inline std::filesystem::path ProcessTemp(const std::string& prefix, const std::string& rest = "") {
#ifdef _WIN32
  const int pid = _getpid();
#else
  const int pid = getpid();
#endif
  return std::filesystem::temp_directory_path() / (prefix + std::to_string(pid) + rest);
}

inline std::string MusicFixturePath(const std::string& file) {
  return std::string(VELORA_MUSIC_FIXTURES) + "/" + file;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

inline std::vector<std::int16_t> ReferenceSamples(const MusicFixture& f) {
  return Samples(ReadBytes(MusicFixturePath(std::string(f.name) + ".pcm")));
}

// The largest difference between two runs of samples of the same length; -1 when the
// lengths differ.
inline int MaxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    if (d > worst) worst = d;
  }
  return worst;
}

// Wipes the mark of an encoder's Info/Xing header in the first frames, so that the frame
// becomes a plain silent one and the length must be counted; false when there is none.
inline bool WipeEncoderHeader(std::vector<std::uint8_t>& mp3) {
  const std::size_t look = mp3.size() < 8192 ? mp3.size() : 8192;
  for (std::size_t i = 0; i + 4 <= look; ++i) {
    const std::string mark(mp3.begin() + static_cast<std::ptrdiff_t>(i),
                           mp3.begin() + static_cast<std::ptrdiff_t>(i) + 4);
    if (mark == "Xing" || mark == "Info") {
      for (std::size_t k = 0; k < 4; ++k) mp3[i + k] = 0;
      return true;
    }
  }
  return false;
}

// What a sound device captured (`heard`), lined up with a fixture's reference decode:
// silence may come before the first samples and after the last, so both start at their
// first non-zero frame and `heard` is cut to the reference's length. False while too
// little has been captured.
inline bool LineUpCapture(const MusicFixture& f, std::vector<std::int16_t>& heard,
                          std::vector<std::int16_t>& expected) {
  expected = ReferenceSamples(f);
  const auto channels = static_cast<std::size_t>(f.channels);
  std::size_t lead = 0;
  while (lead < expected.size() && expected[lead] == 0) ++lead;
  lead -= lead % channels;
  expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(lead));
  std::size_t first = 0;
  while (first < heard.size() && heard[first] == 0) ++first;
  first -= first % channels;
  if (expected.empty() || heard.size() - first < expected.size()) return false;
  heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(first));
  heard.resize(expected.size());
  return true;
}

}  // namespace velora::testing
