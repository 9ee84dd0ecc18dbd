// velora pack and velora unpack, run as a user would, with the built saver as template.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "support/process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"

namespace {

namespace fs = std::filesystem;

using velora::testing::Outcome;
using velora::testing::Quote;

Outcome Tool(const std::string& arguments) {
  return velora::testing::RunCommand(Quote(VELORA_TOOL_PATH) + " " + arguments);
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string Read(const fs::path& p) {
  return velora::files::ReadWholeFile(p.string()).value_or("<none>");
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("velora-pack-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
    template_ = Read(VELORA_SAVER_PATH);
    ASSERT_FALSE(template_.empty());
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const fs::path& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    ASSERT_TRUE(velora::files::WriteFileAtomic((root_ / relative).string(), bytes));
  }
  std::string P(const fs::path& relative) const { return Quote((root_ / relative).string()); }
  Outcome Pack(const std::string& source, const std::string& out, const std::string& extra = "") {
    return Tool("pack --template " + Quote(VELORA_SAVER_PATH) + " " + source + " --out " + P(out) +
                (extra.empty() ? "" : " " + extra));
  }
  // The files of a folder and their bytes.
  std::map<std::string, std::string> Folder(const fs::path& relative) {
    std::map<std::string, std::string> files;
    for (const auto& item : fs::directory_iterator(root_ / relative))
      files[item.path().filename().string()] = Read(item.path());
    return files;
  }

  fs::path root_;
  std::string template_;
};

// ---------------------------------------------------------------------------------------
// A folder of pictures, packed in each piece mode, taken apart and packed again.

struct ModeCase {
  const char* flag;
  const char* notzip;  // the "notzip" section expected after unpacking
};

class PictureFolderTest : public PackTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PictureFolderTest, RoundTrip) {
  const std::string big = RandomBytes(1500000, 1);
  const std::map<std::string, std::string> pictures = {{"b.jpg", big},
                                                       {"a.PNG", RandomBytes(5000, 2)},
                                                       {"c=d.bmp", std::string(20000, 'B')},
                                                       {"e.heic", "heic"}};
  for (const auto& [name, bytes] : pictures) Write(fs::path("Holiday") / name, bytes);
  Write("Holiday/readme.txt", "not a picture");
  Write("Holiday/sub/f.jpg", "in a sub-folder");

  const Outcome packed = Pack("--pictures " + P("Holiday"), "saver1", GetParam().flag);
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  EXPECT_NE(packed.output.find("b.jpg"), std::string::npos) << "progress of the 1.5 MB file";
  const std::string saver = Read(root_ / "saver1");
  EXPECT_EQ(saver.substr(0, template_.size()), template_);
  EXPECT_TRUE(fs::status(root_ / "saver1").permissions() ==
              fs::status(VELORA_SAVER_PATH).permissions());
  // The tail block begins within the last 150000 bytes.
  EXPECT_LE(saver.size() - saver.rfind("#velora#Holiday.ini**"), 150000u);

  const Outcome unpacked = Tool("unpack " + P("saver1") + " " + P("out"));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
  std::map<std::string, std::string> expected = pictures;
  std::map<std::string, std::string> got = Folder("out");
  const std::string settings = got["Holiday.ini"];
  got.erase("Holiday.ini");
  EXPECT_EQ(got.size(), expected.size());
  for (const auto& [name, bytes] : expected) EXPECT_TRUE(got[name] == bytes) << name;

  // Sorted by name (byte order), "=" written as "**".
  EXPECT_EQ(settings.substr(0, settings.find("[zippos]")),
            "[Set]\nScrName=Holiday\nImageInterval=5\n\n[Pictures]\na.PNG=1\nb.jpg=1\n"
            "c**d.bmp=1\ne.heic=1\n\n");
  EXPECT_NE(settings.find(GetParam().notzip), std::string::npos) << settings;

  // Packed again from what came out: the same saver, byte for byte.
  const Outcome again = Pack("--settings " + P("out/Holiday.ini"), "saver2", GetParam().flag);
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_TRUE(Read(root_ / "saver2") == saver);
}

INSTANTIATE_TEST_SUITE_P(
    Pack, PictureFolderTest,
    ::testing::Values(ModeCase{"", "[notzip]\na.PNG=1\nb.jpg=1\nc**d.bmp=0\ne.heic=1\n"},
                      ModeCase{"--zip-all", "[notzip]\na.PNG=0\nb.jpg=0\nc**d.bmp=0\ne.heic=0\n"},
                      ModeCase{"--plain-all",
                               "[notzip]\na.PNG=1\nb.jpg=1\nc**d.bmp=1\ne.heic=1\n"}));

// ---------------------------------------------------------------------------------------

TEST_F(PackTest, EveryKindOfEntryFromASettingsFile) {
  Write("show/pics/sun.jpg", "sun");
  Write("show/music/song.mp3", RandomBytes(3000, 3));
  Write("show/support/player.dll", "a library");
  Write("abs/back.bmp", "background");
  Write("show/splash.gif", "splash");
  Write("show/trap.jpg", "ends with #velora#trap**not the package");
  const std::string abs_back = (root_ / "abs" / "back.bmp").string();
  const std::string text = "[Set]\nImageInterval=7\nBack_Image_Filename=" + abs_back +
                           "\nSplashImage=splash.gif\n"
                           "\n[Pictures]\npics\\sun.jpg=1\nC:\\nowhere\\gone.jpg=0\n(URL) "
                           "http://example.invalid/x.jpg=1\n"
                           "C:\\Pics\\=1\ntrap.jpg=1\n"
                           "\n[Music]\n(File) music/song.mp3=1\n"
                           "\n[Web]\n(Resource) support\\player.dll=1\n"
                           "\n[zippos]\nstale.jpg_1=1\nstale.jpg_2=5\n";
  Write("show/show.ini", text);

  const Outcome packed =
      Pack("--settings " + P("show/show.ini"), "saver", "--name " + Quote("My Show.ini"));
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  const Outcome unpacked = Tool("unpack " + P("saver") + " " + P("out"));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
  const std::map<std::string, std::string> expected = {
      {"sun.jpg", "sun"},          {"song.mp3", Read(root_ / "show/music/song.mp3")},
      {"player.dll", "a library"}, {"back.bmp", "background"},
      {"splash.gif", "splash"},    {"trap.jpg", "ends with #velora#trap**not the package"}};
  std::map<std::string, std::string> got = Folder("out");
  const std::string settings = got["My Show.ini"];
  got.erase("My Show.ini");
  EXPECT_EQ(got, expected);
  // The settings as written, with the pieces of this saver only.
  EXPECT_EQ(settings.substr(0, settings.find("[zippos]")), text.substr(0, text.find("[zippos]")));
  EXPECT_EQ(settings.find("stale.jpg"), std::string::npos);
  for (const char* key : {"sun.jpg_1=", "song.mp3_2=", "support\\player.dll_1=", "back.bmp_1=",
                          "splash.gif_2=", "trap.jpg_1="})
    EXPECT_NE(settings.find(key), std::string::npos) << key;

  const Outcome again =
      Pack("--settings " + P("out/My Show.ini"), "saver2", "--name " + Quote("My Show.ini"));
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_TRUE(Read(root_ / "saver2") == Read(root_ / "saver"));
}

TEST_F(PackTest, MissingMediaFilesAreAllNamedAndNothingIsWritten) {
  Write("show/here.jpg", "here");
  Write("show/show.ini",
        "[Set]\nSplashImage=gone3.png\n[Pictures]\nhere.jpg=1\ngone1.jpg=1\n"
        "[Web]\n(Resource) gone2.dll=1\n");
  const Outcome packed = Pack("--settings " + P("show/show.ini"), "saver");
  EXPECT_EQ(packed.exit_code, 1);
  for (const char* name : {"gone1.jpg", "gone2.dll", "gone3.png"})
    EXPECT_NE(packed.output.find(name), std::string::npos) << name << "\n" << packed.output;
  EXPECT_EQ(packed.output.find("here.jpg"), std::string::npos) << packed.output;
  EXPECT_FALSE(fs::exists(root_ / "saver"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(PackTest, SettingsTooLargeForTheTailBlock) {
  // Random text barely compresses: well over 150000 bytes even zipped.
  std::string text = "[Set]\nImageInterval=5\n[captions]\n";
  std::mt19937 gen(4);
  for (int line = 0; line < 6000; ++line) {
    text += "k" + std::to_string(line) + "=";
    for (int i = 0; i < 40; ++i) text += static_cast<char>('!' + gen() % 90);
    text += "\n";
  }
  Write("big.ini", text);
  const Outcome packed = Pack("--settings " + P("big.ini"), "saver");
  EXPECT_EQ(packed.exit_code, 1);
  EXPECT_NE(packed.output.find("150000"), std::string::npos) << packed.output;
  EXPECT_FALSE(fs::exists(root_ / "saver"));
}

TEST_F(PackTest, UnpackWithoutAPackage) {
  const Outcome o = Tool("unpack " + Quote(VELORA_SAVER_PATH) + " " + P("out"));
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_NE(o.output.find("no package"), std::string::npos) << o.output;
}

struct UsageCase {
  const char* arguments;
};

class PackUsageTest : public PackTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(PackUsageTest, RefusedWithAMessage) {
  Write("show.ini", "[Set]\n");
  Write("pics/a.jpg", "a");
  std::string args = GetParam().arguments;
  for (std::size_t at; (at = args.find("ROOT")) != std::string::npos;)
    args.replace(at, 4, root_.string());
  const Outcome o = Tool("pack --template " + Quote(VELORA_SAVER_PATH) + " " + args);
  EXPECT_EQ(o.exit_code, 1) << o.output;
  EXPECT_NE(o.output.find("velora: "), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(root_ / "saver"));
}

INSTANTIATE_TEST_SUITE_P(
    Pack, PackUsageTest,
    ::testing::Values(UsageCase{"--settings ROOT/show.ini"},
                      UsageCase{"--settings ROOT/show.ini --pictures ROOT/pics --out ROOT/saver"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --name bad**name"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --name ../up"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --zip-all --plain-all"},
                      UsageCase{"--settings ROOT/missing.ini --out ROOT/saver"},
                      UsageCase{"--pictures ROOT/show.ini --out ROOT/saver"}));

}  // namespace
