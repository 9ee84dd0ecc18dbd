// velora pack and velora unpack, run as a user would, with the built saver as template.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "support/process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/files.h"

namespace {

namespace fs = std::filesystem;

using velora::testing::Outcome;
using velora::testing::Quote;

// Only the program path is quoted here. The arguments go in as written, so one string can carry
// several of them, and a caller whose path may contain spaces has to quote it first, as P() does.
Outcome Tool(const std::string& arguments) {
  return velora::testing::RunCommand(Quote(VELORA_TOOL_PATH) + " " + arguments);
}

// The standard fixes the sequence mt19937 gives for a seed, so the same size and seed yield the
// same bytes on each run and a failure can be repeated. Such bytes barely compress, which the
// piece mode tests rely on.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The first bytes of a Windows program for `machine` (0x14C i686, 0x8664 x86_64): the
// DOS stub's pointer to the "PE" signature and the machine field after it.
std::string WindowsHeader(unsigned machine) {
  std::string bytes(0x40, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The pointer at 0x3C is stored low byte first, so this one byte makes it 0x00000040: the
  // signature follows directly after the 0x40 bytes above.
  bytes[0x3C] = 0x40;
  // The length is given because the literal contains NUL bytes; without it the string would end
  // after "PE" and the machine field would sit two bytes too early.
  bytes += std::string("PE\0\0", 4);
  // Low byte first again: 0x8664 becomes 0x64, 0x86 and 0x14C becomes 0x4C, 0x01.
  bytes += static_cast<char>(machine & 0xFF);
  bytes += static_cast<char>(machine >> 8);
  return bytes + std::string(200, '\0');
}

std::string Read(const fs::path& p) {
  return velora::files::ReadWholeFile(p.string()).value_or("<none>");
}

// Gives each test a folder of its own under the system's temporary folder. The helpers take paths
// relative to it, so tests neither see each other's files nor leave savers behind.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps apart test processes that run at the same time and share the
    // temporary folder.
    root_ = fs::temp_directory_path() / ("velora-pack-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
    template_ = Read(VELORA_SAVER_PATH);
    ASSERT_FALSE(template_.empty());
  }
  // Called by googletest even after a failed ASSERT in the test. remove_all deletes symbolic links
  // themselves and does not follow them, which matters for the tests that create links.
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent folders first, so a test can name a nested path directly. The ASSERT leaves
  // only this helper when writing fails: the test is marked as failed, but its body goes on.
  void Write(const fs::path& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    ASSERT_TRUE(velora::files::WriteFileAtomic((root_ / relative).string(), bytes));
  }
  // For command lines only. Calls that open a file directly need the unquoted root_ / relative.
  std::string P(const fs::path& relative) const { return Quote((root_ / relative).string()); }
  // The source is a complete option with its path already quoted, such as "--pictures " + P("c"),
  // while out is a bare relative path that is quoted here. The template is fixed to the built
  // saver; tests that need another template, or no --out, call Tool directly.
  Outcome Pack(const std::string& source, const std::string& out, const std::string& extra = "") {
    return Tool("pack --template " + Quote(VELORA_SAVER_PATH) + " " + source + " --out " + P(out) +
                (extra.empty() ? "" : " " + extra));
  }
  // The files of a folder and their bytes.
  std::map<std::string, std::string> Folder(const fs::path& relative) {
    std::map<std::string, std::string> files;
    // Only the top level is listed. That is enough because unpack writes its pieces flat:
    // Holiday/sub/f.jpg comes back as f.jpg.
    for (const auto& item : fs::directory_iterator(root_ / relative))
      files[item.path().filename().string()] = Read(item.path());
    return files;
  }

  fs::path root_;
  // The bytes of the saver program, kept to check that a packed saver still begins with them
  // unchanged.
  std::string template_;
};

// ---------------------------------------------------------------------------------------
// A folder of pictures, packed in each piece mode, taken apart and packed again.

struct ModeCase {
  // Pasted into the pack command; empty leaves the choice between plain and zipped to the packer,
  // piece by piece.
  const char* flag;
  const char* notzip;  // the "notzip" section expected after unpacking
};

class PictureFolderTest : public PackTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PictureFolderTest, RoundTrip) {
  // Random bytes stay about this large even when zipped, so in each mode the file is big enough to
  // call for progress output and to push the saver far beyond the 150000 bytes of the tail check.
  const std::string big = RandomBytes(1500000, 1);
  // Each file probes something different: an extension in capitals, a "=" that would otherwise end
  // the key in a settings line, 20000 equal bytes that compress very well, and a piece of only
  // four bytes.
  const std::map<std::string, std::string> pictures = {{"b.jpg", big},
                                                       {"a.PNG", RandomBytes(5000, 2)},
                                                       {"c=d.bmp", std::string(20000, 'B')},
                                                       {"e.heic", "heic"}};
  for (const auto& [name, bytes] : pictures) Write(fs::path("Holiday") / name, bytes);
  Write("Holiday/readme.txt", "not a picture");
  Write("Holiday/sub/f.jpg", "in a sub-folder");

  // The pictures are bytes of the right sizes, not pictures: this is about the pieces.
  const std::string flags = std::string(GetParam().flag) + " --keep-unshowable";
  const Outcome packed = Pack("--pictures " + P("Holiday"), "saver1", flags);
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  EXPECT_NE(packed.output.find("b.jpg"), std::string::npos) << "progress of the 1.5 MB file";
  const std::string saver = Read(root_ / "saver1");
  // The template has to stay at the front untouched, since the packed file is still run as that
  // program; the pieces come after it.
  EXPECT_EQ(saver.substr(0, template_.size()), template_);
  EXPECT_TRUE(fs::status(root_ / "saver1").permissions() ==
              fs::status(VELORA_SAVER_PATH).permissions());
  // The tail block begins within the last 150000 bytes.
  EXPECT_LE(saver.size() - saver.rfind("#velora#Holiday.ini**"), 150000u);

  const Outcome unpacked = Tool("unpack " + P("saver1") + " " + P("out"));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
  std::map<std::string, std::string> expected = pictures;
  expected["f.jpg"] = "in a sub-folder";
  std::map<std::string, std::string> got = Folder("out");
  // The settings file is the tool's own work and not one of the pictures, so it is taken out and
  // checked by itself. If it were missing, operator[] would give an empty text and the checks
  // below would fail rather than throw.
  const std::string settings = got["Holiday.ini"];
  got.erase("Holiday.ini");
  // The loop after this looks only at expected names, so the count is what catches an extra piece,
  // such as readme.txt packed by mistake.
  EXPECT_EQ(got.size(), expected.size());
  // Compared inside EXPECT_TRUE so that a mismatch prints the name and not 1.5 MB of binary data.
  for (const auto& [name, bytes] : expected) EXPECT_TRUE(got[name] == bytes) << name;

  // Sorted by name, the folder's own first, then the sub-folder's with its folder; "="
  // written as "**".
  EXPECT_EQ(settings.substr(0, settings.find("[zippos]")),
            "[Set]\nScrName=Holiday\nImageInterval=5\n\n[Pictures]\na.PNG=1\nb.jpg=1\n"
            "c**d.bmp=1\ne.heic=1\nsub\\f.jpg=1\n\n");
  // The file that is no picture is named, with why.
  EXPECT_NE(packed.output.find("'readme.txt': not a picture by its extension"), std::string::npos)
      << packed.output;
  // In this section 1 stands for a piece stored plain and 0 for a zipped one. Without a flag only
  // the 20000 equal bytes of c=d.bmp are zipped; the random files and the very short ones stay
  // plain.
  EXPECT_NE(settings.find(GetParam().notzip), std::string::npos) << settings;

  // Packed again from what came out: the same saver, byte for byte.
  const Outcome again = Pack("--settings " + P("out/Holiday.ini"), "saver2", flags);
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_TRUE(Read(root_ / "saver2") == saver);
}

INSTANTIATE_TEST_SUITE_P(
    Pack, PictureFolderTest,
    ::testing::Values(
        ModeCase{"", "[notzip]\na.PNG=1\nb.jpg=1\nc**d.bmp=0\ne.heic=1\nf.jpg=1\n"},
        ModeCase{"--zip-all", "[notzip]\na.PNG=0\nb.jpg=0\nc**d.bmp=0\ne.heic=0\nf.jpg=0\n"},
        ModeCase{"--plain-all", "[notzip]\na.PNG=1\nb.jpg=1\nc**d.bmp=1\ne.heic=1\nf.jpg=1\n"}));

// ---------------------------------------------------------------------------------------

TEST_F(PackTest, EveryKindOfEntryFromASettingsFile) {
  Write("show/pics/sun.jpg", "sun");
  Write("show/music/song.mp3", RandomBytes(3000, 3));
  Write("show/support/player.dll", "a library");
  Write("abs/back.bmp", "background");
  Write("show/splash.gif", "splash");
  // The content imitates the marker that starts the tail block. Unpack must not take this text
  // inside a piece for the beginning of the package.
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

  // The name contains a space and differs from show.ini, so the test also shows that --name
  // decides what the settings file is called after unpacking.
  const std::string flags = "--keep-unshowable --name " + Quote("My Show.ini");
  const Outcome packed = Pack("--settings " + P("show/show.ini"), "saver", flags);
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  const Outcome unpacked = Tool("unpack " + P("saver") + " " + P("out"));
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.output;
  // The MP3 music brings the decoder library that lies beside the template.
  const std::map<std::string, std::string> expected = {
      {"sun.jpg", "sun"},
      {"song.mp3", Read(root_ / "show/music/song.mp3")},
      {"player.dll", "a library"},
      {"back.bmp", "background"},
      {"splash.gif", "splash"},
      {"trap.jpg", "ends with #velora#trap**not the package"},
      {"MPEGDLL.DLL", Read(fs::path(VELORA_SAVER_PATH).parent_path() / "mpegdll.so")}};
  std::map<std::string, std::string> got = Folder("out");
  const std::string settings = got["My Show.ini"];
  got.erase("My Show.ini");
  EXPECT_EQ(got, expected);
  // The settings as written, with the pieces of this saver only.
  EXPECT_EQ(settings.substr(0, settings.find("[zippos]")), text.substr(0, text.find("[zippos]")));
  // Checked over the whole text, since the comparison above stops where [zippos] begins.
  EXPECT_EQ(settings.find("stale.jpg"), std::string::npos);
  // The keys are searched without their values. player.dll is looked for together with its folder;
  // for the others the file name is enough to match.
  for (const char* key : {"sun.jpg_1=", "song.mp3_2=", "support\\player.dll_1=", "back.bmp_1=",
                          "splash.gif_2=", "trap.jpg_1="})
    EXPECT_NE(settings.find(key), std::string::npos) << key;

  // This time the source folder holds MPEGDLL.DLL among the unpacked files and the pictures lie
  // flat, yet the saver must come out the same.
  const Outcome again = Pack("--settings " + P("out/My Show.ini"), "saver2", flags);
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_TRUE(Read(root_ / "saver2") == Read(root_ / "saver"));
}

// The three missing files are spread over [Set], [Pictures] and [Web], so one run has to collect
// the gaps of all these sections before it gives up, instead of stopping at the first.
TEST_F(PackTest, MissingMediaFilesAreAllNamedAndNothingIsWritten) {
  Write("show/here.jpg", "here");
  Write("show/show.ini",
        "[Set]\nSplashImage=gone3.png\n[Pictures]\nhere.jpg=1\ngone1.jpg=1\n"
        "[Web]\n(Resource) gone2.dll=1\n");
  const Outcome packed = Pack("--settings " + P("show/show.ini"), "saver");
  EXPECT_EQ(packed.exit_code, 1);
  for (const char* name : {"gone1.jpg", "gone2.dll", "gone3.png"})
    EXPECT_NE(packed.output.find(name), std::string::npos) << name << "\n" << packed.output;
  // The file that does exist must not be blamed.
  EXPECT_EQ(packed.output.find("here.jpg"), std::string::npos) << packed.output;
  EXPECT_FALSE(fs::exists(root_ / "saver"));
  // Only the "show" folder may be in root_. Unlike the check for "saver" alone, this count also
  // notices a temporary or half-written file left under another name.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(PackTest, SettingsTooLargeForTheTailBlock) {
  // Random text barely compresses: well over 150000 bytes even zipped.
  std::string text = "[Set]\nImageInterval=5\n[captions]\n";
  std::mt19937 gen(4);
  for (int line = 0; line < 6000; ++line) {
    text += "k" + std::to_string(line) + "=";
    // Gives one of 90 characters from '!' to 'z', so no line break or space gets into a value.
    // Each carries about 6.5 bits: 6000 lines of 40 make 240000 characters, which cannot shrink
    // much below 195000 bytes.
    for (int i = 0; i < 40; ++i) text += static_cast<char>('!' + gen() % 90);
    text += "\n";
  }
  Write("big.ini", text);
  const Outcome packed = Pack("--settings " + P("big.ini"), "saver", "--keep-unshowable");
  EXPECT_EQ(packed.exit_code, 1);
  // The message has to state the limit, so the user learns how far the settings are over it.
  EXPECT_NE(packed.output.find("150000"), std::string::npos) << packed.output;
  EXPECT_FALSE(fs::exists(root_ / "saver"));
}

// The bare template is a valid saver program with nothing packed behind it, so unpack must say so
// rather than write an empty folder and report success.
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
  // The cases are set up before any test folder exists, so they write ROOT where the path belongs
  // and it is filled in here.
  std::string args = GetParam().arguments;
  // Searches from the start after each replacement until no ROOT is left. This ends only if the
  // path put in does not itself contain ROOT.
  for (std::size_t at; (at = args.find("ROOT")) != std::string::npos;)
    args.replace(at, 4, root_.string());
  // Not through Pack, which adds --out by itself: the first case is about leaving it out.
  const Outcome o = Tool("pack --template " + Quote(VELORA_SAVER_PATH) + " " + args);
  EXPECT_EQ(o.exit_code, 1) << o.output;
  // The prefix shows that the tool itself refused with a message; an exit code of 1 alone could
  // come from elsewhere.
  EXPECT_NE(o.output.find("velora: "), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(root_ / "saver"));
}

// Each row breaks a rule of the command line: no --out, two sources, a settings name with "**" or
// a path in it, two contradictory modes, a source of the wrong kind, an unknown or absent option
// value. The last two pair --settings with options that are accepted only for a folder of
// pictures.
INSTANTIATE_TEST_SUITE_P(
    Pack, PackUsageTest,
    ::testing::Values(UsageCase{"--settings ROOT/show.ini"},
                      UsageCase{"--settings ROOT/show.ini --pictures ROOT/pics --out ROOT/saver"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --name bad**name"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --name ../up"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --zip-all --plain-all"},
                      UsageCase{"--settings ROOT/missing.ini --out ROOT/saver"},
                      UsageCase{"--pictures ROOT/show.ini --out ROOT/saver"},
                      UsageCase{"--pictures ROOT/pics --out ROOT/saver --captions title"},
                      UsageCase{"--pictures ROOT/pics --out ROOT/saver --caption-outline thick"},
                      UsageCase{"--pictures ROOT/pics --out ROOT/saver --captions"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --captions date"},
                      UsageCase{"--settings ROOT/show.ini --out ROOT/saver --no-subfolders"}));

}  // namespace

// ---------------------------------------------------------------------------------------
// What makers meet: every picture packed under a name the saver can use, pictures that
// would not show named, refusals with their reasons.

std::string Fixture(const char* name) {
  return Read(fs::path(VELORA_PICTURES_DIR) / name);
}

// The pieces of a saver as unpack writes them, without the settings file.
class MakerTest : public PackTest {
 protected:
  // Unpacks into a folder named after the saver and leaves the settings text in settings_ as a
  // side effect. Call it once for each saver: a second call would meet a folder that is not empty,
  // which unpack refuses.
  std::map<std::string, std::string> Unpacked(const std::string& saver,
                                              const std::string& settings_name) {
    const Outcome o = Tool("unpack " + P(saver) + " " + P(saver + ".out"));
    // EXPECT and not ASSERT, because googletest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_EQ(o.exit_code, 0) << o.output;
    std::map<std::string, std::string> got = Folder(saver + ".out");
    settings_ = got[settings_name];
    got.erase(settings_name);
    return got;
  }
  // Holds the text from the latest call of Unpacked, so read it before unpacking another saver.
  std::string settings_;
};

TEST_F(MakerTest, EveryPictureOfAFolderIsPackedUnderANameOfItsOwn) {
  // Names that differ only in case, bytes that are not UTF-8, a line break, characters
  // that a settings file reads differently: each file must arrive, none lost.
  const std::map<std::string, std::string> files = {
      {"photo.jpg", Fixture("quad.jpg")},           {"PHOTO.JPG", Fixture("orient-3.jpg")},
      {"Photo (2).jpg", Fixture("orient-2.jpg")},   {"bad\xFF.png", Fixture("quad.png")},
      {"Gr\xC3\xBCnwald.png", Fixture("quad.gif")}, {"line\nbreak.bmp", Fixture("quad.bmp")},
      {"a**b.jpg", Fixture("orient-4.jpg")},        {";note.jpg", Fixture("orient-5.jpg")},
      {"x=y.jpg", Fixture("orient-7.jpg")}};
  for (const auto& [name, bytes] : files) Write(fs::path("c") / name, bytes);

  const Outcome packed = Pack("--pictures " + P("c"), "saver");
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  EXPECT_NE(packed.output.find("packed 9 media files"), std::string::npos) << packed.output;
  // The message spells the byte as the four characters \xFF, so the output stays readable text
  // even though the name is not.
  EXPECT_NE(packed.output.find("'bad\\xFF.png' is packed as"), std::string::npos) << packed.output;
  const std::map<std::string, std::string> got = Unpacked("saver", "c.ini");
  ASSERT_EQ(got.size(), files.size()) << packed.output << settings_;
  // Every file's bytes arrive once, and the names the user could read stay as they were.
  std::multiset<std::string> sent, arrived;
  // Compared by content, since several names change on the way. A multiset also notices one file
  // that arrives twice while another is lost, which the count above would let through.
  for (const auto& [name, bytes] : files) sent.insert(bytes);
  for (const auto& [name, bytes] : got) arrived.insert(bytes);
  EXPECT_EQ(sent, arrived);
  for (const char* kept : {"PHOTO.JPG", "Gr\xC3\xBCnwald.png", "x=y.jpg"})
    EXPECT_EQ(got.count(kept), 1u) << kept;
  // Names are compared without regard to case. PHOTO.JPG sorts first and keeps its name, photo.jpg
  // clashes with it, and "photo (2).jpg" is taken by Photo (2).jpg, so the next free number is 3.
  EXPECT_EQ(got.at("photo (3).jpg"), files.at("photo.jpg"));
  // The lone byte 0xFF is read as the character U+00FF, whose UTF-8 form is C3 BF.
  EXPECT_EQ(got.at("bad\xC3\xBF.png"), files.at("bad\xFF.png"));
}

struct BadPicture {
  const char* name;
  std::string bytes;
};

TEST_F(MakerTest, PicturesThatWouldNotShowAreNamed) {
  const std::string jpeg = Fixture("quad.jpg");
  const std::vector<BadPicture> bad = {{"empty.jpg", ""},
                                       {"cut.jpg", jpeg.substr(0, jpeg.size() / 2)},
                                       {"text.jpg", "just some words\n"},
                                       {"png-named.jpg", Fixture("truncated.png")}};
  for (const BadPicture& b : bad) Write(fs::path("mixed") / b.name, b.bytes);
  for (const BadPicture& b : bad) Write(fs::path("only-bad") / b.name, b.bytes);
  Write("mixed/good.jpg", jpeg);

  // Beside a good picture: left out, each named, the saver holds the good one.
  const Outcome mixed = Pack("--pictures " + P("mixed"), "saver");
  ASSERT_EQ(mixed.exit_code, 0) << mixed.output;
  for (const BadPicture& b : bad) EXPECT_NE(mixed.output.find(b.name), std::string::npos) << b.name;
  EXPECT_EQ(Unpacked("saver", "mixed.ini"),
            (std::map<std::string, std::string>{{"good.jpg", jpeg}}));

  // Only such pictures: no saver at all.
  const Outcome only = Pack("--pictures " + P("only-bad"), "saver2");
  EXPECT_EQ(only.exit_code, 1) << only.output;
  for (const BadPicture& b : bad) EXPECT_NE(only.output.find(b.name), std::string::npos) << b.name;
  EXPECT_FALSE(fs::exists(root_ / "saver2"));

  // Packed anyway on request.
  const Outcome anyway = Pack("--pictures " + P("only-bad"), "saver3", "--keep-unshowable");
  ASSERT_EQ(anyway.exit_code, 0) << anyway.output;
  // Only the count is compared: with the flag, all four pictures, even the empty one, must become
  // pieces.
  EXPECT_EQ(Unpacked("saver3", "only-bad.ini").size(), bad.size());

  // Named by a settings file: refused, every one named, nothing written.
  Write("mixed/show.ini", "[Set]\nSplashImage=text.jpg\n[Pictures]\ngood.jpg=1\ncut.jpg=1\n");
  // A folder only offers candidates, so bad ones can be dropped. A settings file asks for
  // particular files, and dropping one would change the show without consent, hence the refusal,
  // which also has to mention the option that lifts it.
  const Outcome named = Pack("--settings " + P("mixed/show.ini"), "saver4");
  EXPECT_EQ(named.exit_code, 1) << named.output;
  for (const char* name : {"text.jpg", "cut.jpg", "--keep-unshowable"})
    EXPECT_NE(named.output.find(name), std::string::npos) << name << "\n" << named.output;
  EXPECT_EQ(named.output.find("good.jpg"), std::string::npos) << named.output;
  EXPECT_FALSE(fs::exists(root_ / "saver4"));
}

// A folder's sub-folders are taken, each picture entered with its folders and stored
// under a name of its own; what is left out is named with why. --no-subfolders takes
// the folder's own pictures only, and names the sub-folders it leaves.
TEST_F(MakerTest, SubFoldersAreTakenAndWhatIsLeftOutIsNamed) {
  const std::string a = Fixture("quad.jpg"), b = Fixture("orient-2.jpg"),
                    c = Fixture("orient-3.jpg"), d = Fixture("quad.png");
  Write("tree/top.jpg", a);
  Write("tree/2023/summer/photo.jpg", b);
  Write("tree/2024/photo.jpg", c);
  Write("tree/2024/notes.txt", "words");
  // Forty bytes keep the PNG signature (8) and the complete header chunk (25) but only 7 bytes of
  // what follows, so the file looks like a PNG at first and still cannot be shown.
  Write("tree/2024/cut.png", d.substr(0, 40));
  Write("elsewhere/far.jpg", d);
  // The target lies outside the tree. If the link were followed, far.jpg would turn up among the
  // pieces and the comparison below would fail.
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "tree" / "link");

  const Outcome packed = Pack("--pictures " + P("tree"), "saver");
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  // Pieces share one flat set of names, so the second photo.jpg needs a new one although the two
  // lie in different folders.
  EXPECT_EQ(
      Unpacked("saver", "tree.ini"),
      (std::map<std::string, std::string>{{"top.jpg", a}, {"photo.jpg", b}, {"photo (2).jpg", c}}));
  // top.jpg comes before 2023 although digits sort first, because a folder's own pictures precede
  // those of its sub-folders. The entry of the renamed picture carries the new name too, so that
  // it still leads to its piece.
  EXPECT_NE(settings_.find("[Pictures]\ntop.jpg=1\n2023\\summer\\photo.jpg=1\n"
                           "2024\\photo (2).jpg=1\n"),
            std::string::npos)
      << settings_;
  EXPECT_NE(packed.output.find("'2024/photo.jpg' is packed as 'photo (2).jpg'"), std::string::npos)
      << packed.output;
  for (const char* named : {"'2024/notes.txt': not a picture by its extension", "'2024/cut.png': ",
                            "'link': a link to a folder, which is not followed"})
    EXPECT_NE(packed.output.find(named), std::string::npos) << named << "\n" << packed.output;

  const Outcome flat = Pack("--pictures " + P("tree"), "saver2", "--no-subfolders");
  ASSERT_EQ(flat.exit_code, 0) << flat.output;
  EXPECT_EQ(Unpacked("saver2", "tree.ini"), (std::map<std::string, std::string>{{"top.jpg", a}}));
  for (const char* named : {"'2023': a sub-folder", "'2024': a sub-folder"})
    EXPECT_NE(flat.output.find(named), std::string::npos) << named << "\n" << flat.output;
}

struct CaptionOptionCase {
  const char* options;
  const char* settings;  // what the made settings hold before their pictures
};

class CaptionOptionTest : public MakerTest,
                          public ::testing::WithParamInterface<CaptionOptionCase> {};

// --captions and --caption-outline set CaptionText and CaptionOutline, and place the
// caption at the bottom of the screen, without which none is drawn.
TEST_P(CaptionOptionTest, WriteTheCaptionSettings) {
  Write("pics/a.jpg", Fixture("quad.jpg"));
  const Outcome packed = Pack("--pictures " + P("pics"), "saver", GetParam().options);
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  // Called only to fill settings_; the pieces do not matter here.
  Unpacked("saver", "pics.ini");
  // Takes in everything ahead of the pictures, so a key written without being asked for fails as
  // well as a missing one.
  EXPECT_EQ(settings_.substr(0, settings_.find("[Pictures]")), GetParam().settings);
}

// The values are numbers in the settings: date, folder, file and date-folder give 1 to 4, and
// none, shadow and outline give 0 to 2. Asking for "none" still writes CaptionOutline=0, whereas
// leaving the option out writes no line. One case gives the options in reverse, and the order of
// the written keys must not change.
INSTANTIATE_TEST_SUITE_P(
    Pack, CaptionOptionTest,
    ::testing::Values(
        CaptionOptionCase{"", "[Set]\nScrName=pics\nImageInterval=5\n\n"},
        CaptionOptionCase{"--captions date",
                          "[Set]\nScrName=pics\nImageInterval=5\nCaptionText=1\n\n"
                          "[Caption]\nPosition=3\n\n"},
        CaptionOptionCase{
            "--captions folder --caption-outline shadow",
            "[Set]\nScrName=pics\nImageInterval=5\nCaptionText=2\nCaptionOutline=1\n\n"
            "[Caption]\nPosition=3\n\n"},
        CaptionOptionCase{
            "--caption-outline outline --captions file",
            "[Set]\nScrName=pics\nImageInterval=5\nCaptionText=3\nCaptionOutline=2\n\n"
            "[Caption]\nPosition=3\n\n"},
        CaptionOptionCase{
            "--captions date-folder --caption-outline none",
            "[Set]\nScrName=pics\nImageInterval=5\nCaptionText=4\nCaptionOutline=0\n\n"
            "[Caption]\nPosition=3\n\n"}));

// The pictures are checked for the template's platform: a Windows saver cannot show an
// XCF picture (left out, named), shows HEIC only with the user's codec (packed, with a
// warning), and a picture too large for the show's bounds is left out on either.
TEST_F(MakerTest, PicturesAreCheckedForTheTemplatesPlatform) {
  for (const char* name :
       {"quad.png", "quad.xcf", "quad.heic", "quad.pcx", "bomb-progressive.jpg"}) {
    Write(fs::path("pics") / name, Fixture(name));
  }
  // No Windows build is needed: a header for i686 and the marker text are enough for pack to
  // accept the file as a Windows saver.
  Write("windows.scr", WindowsHeader(0x14C) + "velora-saver-template/1" + std::string(64, '\0'));

  const Outcome windows = Tool("pack --template " + P("windows.scr") + " --pictures " + P("pics") +
                               " --out " + P("windows-saver.scr"));
  ASSERT_EQ(windows.exit_code, 0) << windows.output;
  EXPECT_NE(windows.output.find("quad.xcf': Windows savers cannot show XCF pictures"),
            std::string::npos)
      << windows.output;
  EXPECT_NE(windows.output.find("quad.heic': a Windows saver shows HEIC pictures only where"),
            std::string::npos)
      << windows.output;
  EXPECT_NE(windows.output.find("bomb-progressive.jpg': picture too large"), std::string::npos)
      << windows.output;

  const Outcome linux = Pack("--pictures " + P("pics"), "linux-saver");
  ASSERT_EQ(linux.exit_code, 0) << linux.output;
  // Neither the XCF nor the HEIC remark may appear here, because both belong to the Windows
  // template only.
  EXPECT_EQ(linux.output.find("quad.xcf"), std::string::npos) << linux.output;
  EXPECT_EQ(linux.output.find("may not show"), std::string::npos) << linux.output;
  EXPECT_NE(linux.output.find("bomb-progressive.jpg': picture too large"), std::string::npos)
      << linux.output;
  std::map<std::string, std::string> packed = Unpacked("linux-saver", "pics.ini");
  // Five pictures went in and only the oversized one is left out.
  EXPECT_EQ(packed.size(), 4u);
  EXPECT_EQ(packed.count("quad.xcf"), 1u);

  // Named by a settings file for the Windows saver: refused.
  Write("pics/show.ini", "[Pictures]\nquad.png=1\nquad.xcf=1\n");
  const Outcome named = Tool("pack --template " + P("windows.scr") + " --settings " +
                             P("pics/show.ini") + " --out " + P("named.scr"));
  EXPECT_EQ(named.exit_code, 1) << named.output;
  EXPECT_NE(named.output.find("Windows savers cannot show XCF pictures"), std::string::npos)
      << named.output;
}

// One refusal each: the exit code, a word of the message, and no saver written.
struct RefusalCase {
  // Becomes the test's name, so it must be unique and made of letters, digits and underscores
  // only.
  const char* what;
  const char* arguments;  // ROOT: the test's folder, SAVER: the saver program
  const char* message;
};

class RefusalTest : public MakerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SaysWhy) {
  // The files for all cases are written each time, so a row in the table needs nothing but its
  // arguments and the expected message.
  Write("pics/a.jpg", Fixture("quad.jpg"));
  Write("pics/b.jpg", Fixture("orient-2.jpg"));
  Write("one/photo.jpg", Fixture("quad.jpg"));
  Write("two/PHOTO.jpg", Fixture("orient-2.jpg"));
  // Both entries would be stored under the same name once folders and case are ignored. Pictures
  // from a folder are renamed in that situation; those listed in a settings file are refused.
  Write("clash.ini", "[Pictures]\none/photo.jpg=1\ntwo/PHOTO.jpg=1\n");
  Write("empty.ini", "[Set]\nImageInterval=5\n[Music]\n");
  // A copy in root_, where no decoder library lies beside it, as the MP3 case needs. It is also
  // the file that the out_is_template case would overwrite.
  Write("template", Read(VELORA_SAVER_PATH));
  Write("song.mp3", RandomBytes(3000, 5));
  Write("mp3.ini", "[Pictures]\npics/a.jpg=1\n[Music]\nsong.mp3=1\n");
  Write("pics/MPEGDLL.DLL", "a piece under the decoder's name");
  Write("named-like-decoder.ini", "[Pictures]\npics/a.jpg=1\n[Music]\npics/MPEGDLL.DLL=1\n");
  Write("windows.dll", WindowsHeader(0x8664));
  std::error_code ec;
  // The target is relative to the link's own folder, so the link points to itself and can never be
  // resolved.
  fs::create_symlink("loop", root_ / "loop", ec);
  std::string args = GetParam().arguments;
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (std::size_t at; (at = args.find(from)) != std::string::npos;)
      args.replace(at, from.size(), to);
  };
  replace("ROOT", root_.string());
  replace("SAVER", VELORA_SAVER_PATH);
  replace("TOOL", VELORA_TOOL_PATH);
  // Long enough to flood a message that repeats it, yet below the 131072 bytes Linux allows for a
  // single argument, so the tool does get started.
  replace("LONG", std::string(120000, 'x'));
  // Read before the run, to prove afterwards that a refusal to write over the template left it as
  // it was.
  const std::string before = Read(root_ / "template");
  const Outcome o = Tool(args);
  EXPECT_EQ(o.exit_code, 1) << o.output.substr(0, 2000);
  EXPECT_NE(o.output.find(GetParam().message), std::string::npos) << o.output.substr(0, 2000);
  EXPECT_LT(o.output.size(), 2000u) << "an argument echoed back whole";
  EXPECT_FALSE(fs::exists(root_ / "saver"));
  EXPECT_TRUE(Read(root_ / "template") == before);
}

INSTANTIATE_TEST_SUITE_P(
    Pack, RefusalTest,
    ::testing::Values(
        RefusalCase{"clash", "pack --template SAVER --settings ROOT/clash.ini --out ROOT/saver",
                    "'one/photo.jpg' and 'two/PHOTO.jpg'"},
        RefusalCase{"no_picture",
                    "pack --template SAVER --settings ROOT/empty.ini --out ROOT/saver",
                    "no picture to show"},
        RefusalCase{"not_a_saver",
                    "pack --template /bin/true --pictures ROOT/pics --out ROOT/saver",
                    "is not a saver program"},
        RefusalCase{"the_tool", "pack --template TOOL --pictures ROOT/pics --out ROOT/saver",
                    "is not a saver program"},
        RefusalCase{"out_is_template",
                    "pack --template ROOT/template --pictures ROOT/pics --out ROOT/template",
                    "is the template program itself"},
        RefusalCase{"pictures_file",
                    "pack --template SAVER --pictures ROOT/pics/a.jpg --out ROOT/saver",
                    "is not a folder"},
        RefusalCase{"both_sources",
                    "pack --template SAVER --settings ROOT/clash.ini --pictures ROOT/pics "
                    "--out ROOT/saver",
                    "exclude each other"},
        RefusalCase{"long_argument", "pack --template SAVER --pictures ROOT/LONG --out ROOT/saver",
                    "more bytes)"},
        RefusalCase{"mp3_without_decoder",
                    "pack --template ROOT/template --settings ROOT/mp3.ini --out ROOT/saver",
                    "has no MP3 decoder library beside it"},
        RefusalCase{"decoder_missing",
                    "pack --template SAVER --settings ROOT/mp3.ini --out ROOT/saver "
                    "--decoder ROOT/gone.so",
                    "gone.so' does not exist"},
        RefusalCase{"decoder_not_a_library",
                    "pack --template SAVER --settings ROOT/mp3.ini --out ROOT/saver "
                    "--decoder ROOT/pics/a.jpg",
                    "is neither a Linux nor a Windows program"},
        RefusalCase{"decoder_of_another_platform",
                    "pack --template SAVER --settings ROOT/mp3.ini --out ROOT/saver "
                    "--decoder ROOT/windows.dll",
                    "is a Windows x86_64 program, the template a Linux"},
        RefusalCase{"music_named_like_decoder",
                    "pack --template SAVER --settings ROOT/named-like-decoder.ini "
                    "--out ROOT/saver",
                    "the name the saver keeps for its MP3 decoder library"},
        RefusalCase{"settings_device", "settings /dev/null", "is a character device"},
        RefusalCase{"settings_loop", "settings ROOT/loop", "is a loop of symbolic links"},
        RefusalCase{"settings_folder", "settings ROOT/pics", "is a folder"}),
    [](const auto& info) { return std::string(info.param.what); });

// When a saver carries the MP3 decoder library: only with music to play, always as a
// plain piece (the saver copies it to its platform's library name).
struct DecoderCase {
  const char* what;
  const char* set;      // the [Set] lines
  const char* music;    // the [Music] section's lines
  bool template_alone;  // the template in a folder without a library beside it
  const char* extra;    // further arguments
  // Whether MPEGDLL.DLL is expected among the unpacked pieces.
  bool carried;
};

class DecoderPieceTest : public MakerTest, public ::testing::WithParamInterface<DecoderCase> {};

TEST_P(DecoderPieceTest, TravelsWithTheMusic) {
  const DecoderCase& c = GetParam();
  const std::string library = Read(fs::path(VELORA_SAVER_PATH).parent_path() / "mpegdll.so");
  Write("show/a.jpg", Fixture("quad.jpg"));
  Write("show/song.mp3", RandomBytes(4000, 6));
  Write("show/tune.wav", RandomBytes(4000, 7));
  Write("show/show.ini",
        std::string("[Set]\n") + c.set + "[Pictures]\na.jpg=1\n[Music]\n" + c.music);
  Write("alone/template", Read(VELORA_SAVER_PATH));
  // Neither the folder nor the file name is one the packer would look for by itself, so this copy
  // is found only through --decoder.
  Write("lib/decoder.so", library);
  std::string extra = c.extra;
  if (const std::size_t at = extra.find("ROOT"); at != std::string::npos)
    extra.replace(at, 4, root_.string());
  const std::string program =
      c.template_alone ? (root_ / "alone/template").string() : std::string(VELORA_SAVER_PATH);
  const Outcome packed = Tool("pack --template " + Quote(program) + " --settings " +
                              P("show/show.ini") + " --out " + P("saver") + " " + extra);
  ASSERT_EQ(packed.exit_code, 0) << packed.output;
  const std::map<std::string, std::string> got = Unpacked("saver", "show.ini");
  // ASSERT, because at() below would throw if the piece were absent.
  ASSERT_EQ(got.count("MPEGDLL.DLL"), c.carried ? 1u : 0u) << settings_;
  if (c.carried) {
    EXPECT_TRUE(got.at("MPEGDLL.DLL") == library);
    // The 1 marks a plain piece, and it is expected even in the case that packs with --zip-all.
    EXPECT_NE(settings_.find("MPEGDLL.DLL=1"), std::string::npos) << settings_;
  }
}

// A WAV entry takes the library along when there is one and does without it otherwise, while an
// MP3 entry without a library is refused in RefusalTest. Music switched off, a disabled entry, or
// an MP3 listed only as a (Resource) does not count as music to play.
INSTANTIATE_TEST_SUITE_P(
    Pack, DecoderPieceTest,
    ::testing::Values(DecoderCase{"mp3_zipped_mode", "", "song.mp3=1\n", false, "--zip-all", true},
                      DecoderCase{"wav_only", "", "tune.wav=1\n", false, "", true},
                      DecoderCase{"music_off", "PlayMusic=0\n", "song.mp3=1\n", false, "", false},
                      DecoderCase{"entry_disabled", "", "song.mp3=0\n", false, "", false},
                      DecoderCase{"wav_only_without_library", "", "tune.wav=1\n", true, "", false},
                      DecoderCase{"support_file_only_without_library", "",
                                  "(Resource) song.mp3=1\n", true, "", false},
                      DecoderCase{"named_by_option", "", "song.mp3=1\n", true,
                                  "--decoder ROOT/lib/decoder.so", true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(MakerTest, UnpackRefusesAFolderWithFilesUnlessForced) {
  Write("pics/a.jpg", Fixture("quad.jpg"));
  ASSERT_EQ(Pack("--pictures " + P("pics"), "saver").exit_code, 0);
  // Named like the piece in the saver, so unpacking without care would overwrite it.
  Write("out/a.jpg", "the user's own file");
  const Outcome refused = Tool("unpack " + P("saver") + " " + P("out"));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.output.find("not empty"), std::string::npos) << refused.output;
  EXPECT_EQ(Read(root_ / "out/a.jpg"), "the user's own file");
  const Outcome forced = Tool("unpack --force " + P("saver") + " " + P("out"));
  ASSERT_EQ(forced.exit_code, 0) << forced.output;
  EXPECT_EQ(Read(root_ / "out/a.jpg"), Fixture("quad.jpg"));
}

// Asking for help is no error, hence exit code 0 without any other argument.
TEST(VeloraHelp, EveryCommandPrintsItsUsage) {
  for (const char* command : {"settings", "pack", "unpack", "render", "sheet"}) {
    for (const char* flag : {"--help", "-h"}) {
      const Outcome o = Tool(std::string(command) + " " + flag);
      EXPECT_EQ(o.exit_code, 0) << command << " " << flag << "\n" << o.output;
      // With a start position of 0, rfind can match only at the very beginning, so this checks
      // that the output starts with the usage line.
      EXPECT_EQ(o.output.rfind("Usage: velora " + std::string(command), 0), 0u) << o.output;
    }
  }
}
