// Every committed picture (the fixtures and the fuzz seeds of each picture format)
// through the Linux decoder, whole and at the reduced scale the show asks for, against
// the results recorded in tests/data/picture_results.txt: the same format, size, scale
// and pixel digest, or the same refusal. The record was taken from the decoder before
// its sniff and codecs were split into a portable sniff and a table of codec rows, so a
// change of any pixel or refusal text shows here. To record again (after a deliberate
// change), run the program with VELORA_RECORD_PICTURE_RESULTS set to the file to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/pictures/posix_pictures.h"

namespace velora::platform {
namespace {

namespace fs = std::filesystem;

// FNV-1a over the pixels of each row (not the padding) and the alpha plane.
std::uint64_t Digest(const DecodedPicture& p) {
  std::uint64_t h = 14695981039346656037ull;
  auto add = [&h](const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (std::int32_t y = 0; y < p.height; ++y) {
    add(p.pixels.data() + static_cast<std::size_t>(y) * p.stride,
        static_cast<std::size_t>(p.width) * 3);
  }
  add(p.alpha.data(), p.alpha.size());
  return h;
}

// One line of the record: what decoding `path` with `limits` gives, the path itself
// written as "{path}" in an error text.
std::string Describe(PictureDecoder& decoder, const std::string& path, const DecodeLimits& limits) {
  const DecodeResult r = decoder.Decode(path, limits);
  std::ostringstream out;
  if (r.ok) {
    out << "ok " << r.picture.format << " " << r.picture.width << "x" << r.picture.height << " /"
        << r.picture.scale_eighths << (r.picture.alpha.empty() ? " opaque " : " alpha ") << std::hex
        << Digest(r.picture);
    return out.str();
  }
  std::string text = r.error;
  for (std::size_t at = text.find(path); at != std::string::npos; at = text.find(path)) {
    text.replace(at, path.size(), "{path}");
  }
  // One line each: a line end in a library's message is written as a backslash and "n".
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n')) {
    text.replace(at, 1, "\\n");
  }
  return "error " + text;
}

// The committed pictures, named relative to the source tree.
std::vector<std::pair<std::string, fs::path>> Pictures() {
  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& e : fs::directory_iterator(VELORA_PICTURE_FIXTURES)) {
    files.emplace_back("tests/data/pictures/" + e.path().filename().string(), e.path());
  }
  for (const auto& dir : fs::directory_iterator(VELORA_FUZZ_CORPUS)) {
    if (dir.path().filename().string().rfind("picture_", 0) != 0) continue;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      files.emplace_back(
          "fuzz/corpus/" + dir.path().filename().string() + "/" + e.path().filename().string(),
          e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Whole, and as the show asks on a small screen (reduced scale, fitted inside).
std::map<std::string, std::string> Results() {
  const auto decoder = posix::CreatePosixPictureDecoder();
  DecodeLimits fitted;
  fitted.want_width = 320;
  fitted.want_height = 240;
  fitted.fit_inside = true;
  std::map<std::string, std::string> results;
  for (const auto& [name, path] : Pictures()) {
    results[name + " whole"] = Describe(*decoder, path.string(), {});
    results[name + " fitted"] = Describe(*decoder, path.string(), fitted);
  }
  return results;
}

TEST(PictureResultsTest, EveryCommittedPictureDecodesAsRecorded) {
  const std::map<std::string, std::string> now = Results();
  if (const char* record = std::getenv("VELORA_RECORD_PICTURE_RESULTS")) {
    std::ofstream out(record);
    for (const auto& [key, value] : now) out << key << " = " << value << "\n";
    GTEST_SKIP() << "recorded into " << record;
  }
  std::ifstream in(VELORA_PICTURE_RESULTS);
  ASSERT_TRUE(in) << VELORA_PICTURE_RESULTS;
  std::map<std::string, std::string> recorded;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find(" = ");
    if (eq != std::string::npos) recorded[line.substr(0, eq)] = line.substr(eq + 3);
  }
  for (const auto& [key, value] : recorded) {
    const auto it = now.find(key);
    if (it == now.end()) {
      ADD_FAILURE() << key << ": recorded, but the file is gone";
      continue;
    }
    EXPECT_EQ(it->second, value) << key;
  }
  for (const auto& [key, value] : now) {
    EXPECT_TRUE(recorded.count(key)) << key << " = " << value << ": not recorded";
  }
}

}  // namespace
}  // namespace velora::platform
