// Tests of the package: the tail block, unpacking pieces and refusing bad ones.
#include "host/package.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "host/media_lists.h"
#include "host/zip/zip_writer.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/memory_user_store.h"
#include "platform/stop_request.h"

namespace velora::host {
namespace {

using platform::headless::HeadlessSystem;
namespace fs = std::filesystem;

// The build system's delimiter, which the headless platform's conventions follow. The
// rules that differ between the systems are checked under both in conventions_test.
constexpr char D = static_cast<char>(std::filesystem::path::preferred_separator);

// Builds the archive in memory and returns its bytes. A failed Add is reported with EXPECT, since
// gtest's ASSERT cannot be used in a function that returns a value. The method matters to the
// window tests, which store their padding so that a byte added to it lengthens the archive by one
// byte.
std::string ZipOf(const std::vector<std::pair<std::string, std::string>>& entries,
                  ZipWriter::Method method = ZipWriter::Method::kDeflated) {
  ZipWriter writer;
  for (const auto& [name, data] : entries) EXPECT_TRUE(writer.Add(name, data, method));
  return writer.Finish();
}

// A program file as the authoring tool lays it out: the image, the stored pieces with
// their "zippos" and "notzip" lines, and the tail block.
class ProgramBuilder {
 public:
  // The image must not be empty when pieces follow: a start position of 0 is refused, as the
  // "StartZero" case shows, so a piece needs bytes before it. The default is 20 bytes long, which
  // makes 20 the start of the first piece.
  explicit ProgramBuilder(std::string image = "MZ the program image") : bytes_(std::move(image)) {}

  // Appends raw bytes; answers their start and end positions.
  std::pair<std::size_t, std::size_t> Append(std::string_view data) {
    const std::size_t start = bytes_.size();
    bytes_ += data;
    return {start, bytes_.size()};
  }
  void Plain(const std::string& key, std::string_view data) { Record(key, Append(data), true); }
  // The recorded positions span the whole archive, not the unpacked data. key finds the piece in
  // the settings, while stored_name is the entry's name inside the archive.
  void Zipped(const std::string& key, const std::string& stored_name, const std::string& data) {
    Record(key, Append(ZipOf({{stored_name, data}})), false);
  }
  // The settings text with the piece sections added.
  std::string Settings(std::string_view rest = "") const {
    // rest comes first and must end with a line break when it is not empty, because "[zippos]" has
    // to start a line.
    return std::string(rest) + "[zippos]\n" + zippos_ + "[notzip]\n" + notzip_;
  }
  std::string Finish(const std::string& name, const std::string& settings) const {
    // The tail goes after the pieces, so the positions recorded for them still hold. The same name
    // stands before "**" and on the archive entry that holds the settings.
    return bytes_ + std::string(kPackageMarker) + name + "**" + ZipOf({{name, settings}});
  }
  const std::string& bytes() const { return bytes_; }

 private:
  // Writes the start and the exclusive end. With the default image, Plain("same.jpg", "the packed
  // picture") puts 18 bytes at 20, which gives "same.jpg_1=20", "same.jpg_2=38" and, in the
  // "notzip" text, "same.jpg=1".
  void Record(const std::string& key, std::pair<std::size_t, std::size_t> at, bool plain) {
    zippos_ += key + "_1=" + std::to_string(at.first) + "\n" + key +
               "_2=" + std::to_string(at.second) + "\n";
    notzip_ += key + (plain ? "=1\n" : "=0\n");
  }
  std::string bytes_;
  std::string zippos_;
  std::string notzip_;
};

class PackageTest : public ::testing::Test {
 protected:
  // A random number in the name keeps test processes that run at once apart. root_ ends with the
  // delimiter, so the tests append names to it directly. The system folder is set without a
  // closing delimiter, which lets PreparedFoldersEndWithTheirDelimiter see it added.
  void SetUp() override {
    root_ = files::PathToU8(fs::temp_directory_path() /
                            ("velora-package-" + std::to_string(std::random_device{}()))) +
            D;
    for (const char* sub : {"prog", "tmp", "install", "home"})
      fs::create_directories(files::U8Path(root_ + sub));
    platform_ = platform::headless::CreateHeadlessPlatform();
    system().set_temp_folder(root_ + "tmp" + D);
    system().set_system_folder(root_ + "system");
  }
  void TearDown() override {
    // The context goes first: it may still hold an open stream, and Windows refuses to delete a
    // file that is held open in the usual way.
    context_.reset();
    std::error_code ec;
    fs::remove_all(files::U8Path(root_), ec);
  }

  HeadlessSystem& system() { return static_cast<HeadlessSystem&>(*platform_.system); }
  // The run's own folder, named after the headless process id (1).
  std::string PackageFolder() const { return root_ + "tmp" + D + "Velora" + D + "1" + D; }
  std::string Read(const std::string& path) {
    return files::ReadWholeFile(path).value_or("<none>");
  }

  // Writes the program file and runs the start-up steps of the package on it; with a
  // package, the settings file it names is read.
  SaverContext& Start(const std::string& file_name, const std::string& bytes) {
    const std::string program = root_ + "prog" + D + file_name;
    EXPECT_TRUE(files::WriteFileAtomic(program, bytes));
    // Replaces the context of an earlier call, so references returned before are no longer valid.
    // Preparing the folder has to come before a package is unpacked into it, and the settings file
    // can be loaded only after a found package has named it.
    context_ = std::make_unique<SaverContext>(platform_);
    context_->arguments = {program};
    context_->paths.ProgramFolder = root_ + "prog" + D;
    context_->paths.InstallFolder = root_ + "install" + D;
    PreparePackageFolder(*context_);
    FindAndUnpackPackage(*context_);
    if (context_->run.PackageFound) context_->store.LoadFile(context_->paths.SettingsFile);
    return *context_;
  }
  // A packaged program with the given pieces and settings.
  SaverContext& StartPackaged(const ProgramBuilder& b, std::string_view settings = "") {
    return Start("Show.scr", b.Finish("set1", b.Settings(settings)));
  }

  std::string root_;
  platform::Platform platform_;
  std::unique_ptr<SaverContext> context_;
};

TEST_F(PackageTest, PreparedFoldersEndWithTheirDelimiter) {
  SaverContext context(platform_);
  PreparePackageFolder(context);
  EXPECT_EQ(context.paths.PackageFolder, PackageFolder());
  EXPECT_EQ(context.paths.SystemFolder, root_ + "system" + D);
  EXPECT_TRUE(files::DirectoryExists(PackageFolder() + "tmp"));
}

// Copies side by side (a daemon's, one per monitor) share no folder: each run has its
// own, named after its process id, or "<id>-1" while that name is taken. Its end removes
// the folder and frees the name.
TEST_F(PackageTest, EachRunHasAFolderOfItsOwn) {
  const std::string runs = root_ + "tmp" + D + "Velora" + D;
  SaverContext first(platform_);
  PreparePackageFolder(first);
  SaverContext second(platform_);  // the same process id: its name is taken
  PreparePackageFolder(second);
  system().set_process_id(4242);
  SaverContext third(platform_);
  PreparePackageFolder(third);
  EXPECT_EQ(first.paths.PackageFolder, PackageFolder());
  EXPECT_EQ(second.paths.PackageFolder, runs + "1-1" + D);
  EXPECT_EQ(third.paths.PackageFolder, runs + "4242" + D);
  for (const SaverContext* c : {&first, &second, &third})
    EXPECT_TRUE(files::DirectoryExists(c->paths.PackageFolder + "tmp"));

  ASSERT_TRUE(files::WriteFileAtomic(first.paths.PackageFolder + "tmp" + D + "x.txt", "x"));
  ASSERT_TRUE(files::WriteFileAtomic(first.paths.PackageFolder + "a.jpg", "x"));
  EXPECT_TRUE(RemovePackageFolder(first));
  EXPECT_FALSE(fs::exists(files::U8Path(runs + "1")));
  EXPECT_TRUE(files::DirectoryExists(second.paths.PackageFolder + "tmp"));
  // Back to the first id: first has given up its name, though the object still exists, so the
  // plain "1" is free again. second still holds "1-1".
  system().set_process_id(1);
  SaverContext again(platform_);
  PreparePackageFolder(again);
  EXPECT_EQ(again.paths.PackageFolder, PackageFolder());
}

// A start removes what runs ended from outside left behind (their lock is free), and
// never a live run's folder or a folder that no run made.
TEST_F(PackageTest, AStartRemovesTheFoldersOfDeadRunsOnly) {
  const std::string runs = root_ + "tmp" + D + "Velora" + D;
  // "555" and "556-2" have the form of a run's name and nobody holds their locks. "557" has that
  // form too but is locked below, and "notes" and "12a" do not have it.
  for (const char* name : {"555", "556-2", "557", "notes", "12a"}) {
    fs::create_directories(files::U8Path(runs + name + D + "tmp"));
    ASSERT_TRUE(files::WriteFileAtomic(runs + name + D + "p.jpg", "picture"));
    ASSERT_TRUE(files::WriteFileAtomic(runs + name + D + "tmp" + D + "t.txt", "x"));
  }
  // A read-only piece of a dead run goes too.
  fs::permissions(files::U8Path(runs + "555" + D + "p.jpg"), fs::perms::owner_write,
                  fs::perm_options::remove);
  // Stands for a run that is still going. live holds the lock until the test ends, so it is in
  // force while RemoveDeadRunFolders looks at the folder.
  const auto live = system().AcquireInstanceLock(std::string(kRunLockPrefix) + "557");
  ASSERT_NE(live, nullptr);
  SaverContext c(platform_);
  PreparePackageFolder(c);
  RemoveDeadRunFolders(c);
  EXPECT_FALSE(fs::exists(files::U8Path(runs + "555")));
  EXPECT_FALSE(fs::exists(files::U8Path(runs + "556-2")));
  for (const char* kept : {"557", "notes", "12a"})
    EXPECT_TRUE(files::FileExists(runs + kept + D + "tmp" + D + "t.txt")) << kept;
  EXPECT_TRUE(files::DirectoryExists(c.paths.PackageFolder + "tmp"));
  // The dead runs' names were only borrowed.
  EXPECT_NE(system().AcquireInstanceLock(std::string(kRunLockPrefix) + "555"), nullptr);
}

// The accepted names are a number, or two joined by one dash. "4294967295", the largest unsigned
// 32-bit number, has ten digits and passes; the eleven digits of "12345678901" do not. A missing
// number on either side of the dash is refused.
TEST(RunFolderNameTest, OnlyTheNamesARunMakes) {
  struct Case {
    const char* name;
    bool ours;
  };
  for (const Case& c :
       {Case{"1", true}, Case{"4242", true}, Case{"4242-3", true}, Case{"4294967295", true},
        Case{"", false}, Case{"-1", false}, Case{"1-", false}, Case{"1-2-3", false},
        Case{"12a", false}, Case{"Velora", false}, Case{"..", false}, Case{"12345678901", false}})
    EXPECT_EQ(IsRunFolderName(c.name), c.ours) << c.name;
}

// ---------------------------------------------------------------------------------------
// The search window: the tail block is padded (inside its archive) so that its marker
// starts a given number of bytes before the end of the file.

struct WindowCase {
  std::size_t marker_from_end;
  bool found;
};

class PackageWindowTest : public PackageTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(PackageWindowTest, MarkerMustStartWithinTheLastBytes) {
  const std::string settings = "[Set]\nImageInterval=9\n";
  // Builds the tail with pad extra bytes. Both entries are stored without compression and the size
  // fields of a zip archive have a fixed width, so the length is that of tail(0) plus pad.
  const auto tail = [&](std::size_t pad) {
    return std::string(kPackageMarker) + "set1**" +
           ZipOf({{"set1", settings}, {"pad.bin", std::string(pad, 'p')}},
                 ZipWriter::Method::kStored);
  };
  const std::size_t base = tail(0).size();
  // Guards the unsigned subtraction below, which would wrap to a huge padding if the bare tail
  // were already longer than the distance asked for.
  ASSERT_LE(base, GetParam().marker_from_end);
  // A program image larger than the window, so the window really cuts the file.
  const std::string bytes = std::string(200000, 'i') + tail(GetParam().marker_from_end - base);
  // Checks that the padding hit its mark: for 150001 the file has 350001 bytes and the marker
  // starts at byte 200000, counted from 0.
  ASSERT_EQ(bytes.size() - bytes.rfind(kPackageMarker), GetParam().marker_from_end);

  SaverContext& c = Start("Show.scr", bytes);
  EXPECT_EQ(c.run.PackageFound, GetParam().found);
  EXPECT_EQ(c.ProgramFileStream != nullptr, GetParam().found);
  if (GetParam().found) {
    EXPECT_EQ(c.paths.PackageName, "set1");
    EXPECT_EQ(c.paths.SettingsFile, PackageFolder() + "set1");
    EXPECT_EQ(Read(PackageFolder() + "set1"), settings);
    EXPECT_EQ(Read(PackageFolder() + "set1~"), bytes.substr(bytes.rfind(kPackageMarker) + 14));
    EXPECT_EQ(c.store.ReadInteger("Set", "ImageInterval", 0), 9);
  } else {
    EXPECT_FALSE(files::FileExists(PackageFolder() + "set1"));
    EXPECT_FALSE(files::FileExists(PackageFolder() + "set1~"));
  }
}

// The limit is inclusive: a marker 150000 bytes from the end is found, and one byte farther it is
// missed. 1000 checks a marker far inside the window.
INSTANTIATE_TEST_SUITE_P(Package, PackageWindowTest,
                         ::testing::Values(WindowCase{150000, true}, WindowCase{150001, false},
                                           WindowCase{149999, true}, WindowCase{1000, true}));

TEST_F(PackageTest, AProgramSmallerThanTheWindowIsSearchedWhole) {
  ProgramBuilder b("MZ");
  SaverContext& c = StartPackaged(b, "[Set]\nImageInterval=3\n");
  EXPECT_TRUE(c.run.PackageFound);
  EXPECT_EQ(c.store.ReadInteger("Set", "ImageInterval", 0), 3);
}

TEST_F(PackageTest, AProgramWithoutTailBlockRunsUnpackaged) {
  SaverContext& c = Start("Show.exe", "MZ just a program, ** and no marker");
  EXPECT_FALSE(c.run.PackageFound);
  EXPECT_FALSE(c.run.StandAloneShow);
  EXPECT_TRUE(c.ProgramFileStream == nullptr);
}

// ---------------------------------------------------------------------------------------
// Malformed tail blocks: the saver runs unpackaged and writes nothing outside its folder.

struct MalformedCase {
  const char* label;
  std::string tail;  // after the marker
};

class MalformedPackageTest : public PackageTest,
                             public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedPackageTest, RunsUnpackaged) {
  // The marker itself is intact in these programs, so the refusal has to come from what follows
  // it. No stream and no package name may be left from the attempt.
  SaverContext& c = Start("Show.exe", "MZ image" + std::string(kPackageMarker) + GetParam().tail);
  EXPECT_FALSE(c.run.PackageFound);
  EXPECT_FALSE(c.run.StandAloneShow);
  EXPECT_TRUE(c.ProgramFileStream == nullptr);
  EXPECT_TRUE(c.paths.PackageName.empty());
  EXPECT_FALSE(files::FileExists(root_ + "tmp" + D + "evil"));
  EXPECT_FALSE(files::FileExists(root_ + "tmp" + D + "evil~"));
  EXPECT_FALSE(files::FileExists(root_ + "tmp" + D + "~"));
}

// The first three fail on form: no "**", or nothing after it that reads as an archive. The next
// two have a good archive under a name that leads out of the package folder, and the last has no
// name before the "**".
INSTANTIATE_TEST_SUITE_P(
    Package, MalformedPackageTest,
    ::testing::Values(MalformedCase{"NoSeparator", "set1" + ZipOf({{"set1", "[Set]\n"}})},
                      MalformedCase{"NotAnArchive", "set1**this is no zip archive"},
                      MalformedCase{"EmptyArchive", "set1**"},
                      MalformedCase{"ParentFolder", "..**" + ZipOf({{"..", "[Set]\n"}})},
                      MalformedCase{"EscapingName", "../evil**" + ZipOf({{"../evil", "[Set]\n"}})},
                      MalformedCase{"EmptyName", "**" + ZipOf({{"x", "[Set]\n"}})}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------
// ExtractPiece: one plain and one zipped piece, and positions that must be refused.

struct PieceCase {
  const char* label;
  // The "zippos" and "notzip" lines of key "p", given where the two pieces lie and how
  // long the file is.
  std::string (*sections)(std::size_t plain_start, std::size_t plain_end, std::size_t zip_start,
                          std::size_t zip_end, std::size_t file_size);
  const char* lands;  // content of the target, nullptr when nothing may land
};

class ExtractPieceTest : public PackageTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(ExtractPieceTest, CopiesOnlyWellFormedPieces) {
  ProgramBuilder b;
  const auto plain = b.Append("plain bytes");
  const auto zipped = b.Append(ZipOf({{"p.txt", "zipped bytes, zipped bytes"}}));
  const std::string bytes = b.Finish("set1", "[Set]\n");
  SaverContext& c = Start("Show.scr", bytes);
  ASSERT_TRUE(c.run.PackageFound);
  // The positions are loaded into the store instead of being packed, because they may depend on
  // the file's size, and packing them would change that size. The settings in the program itself
  // name no piece.
  c.store.LoadBytes(
      GetParam().sections(plain.first, plain.second, zipped.first, zipped.second, bytes.size()));
  const std::string target = PackageFolder() + "p.txt";
  ExtractPiece(c, "p", target, "");
  if (GetParam().lands) {
    EXPECT_EQ(Read(target), GetParam().lands);
  } else {
    EXPECT_FALSE(files::FileExists(target));
  }
  // The scratch copy never stays beside the piece.
  EXPECT_FALSE(files::FileExists(target + "~"));
}

// A piece of several copy steps, plain and zipped, lands whole; when the program is asked
// to end, it gives the piece up and leaves neither the piece nor its scratch copy.
TEST_F(PackageTest, LargePiecesLandWholeOrNotAtAllWhenAStopIsRequested) {
  // 3158073 bytes, so a copy in steps of a whole megabyte ends with a partial one. The fixed seed
  // makes the bytes the same in each run, and random bytes hardly compress, which keeps the zipped
  // piece large as well.
  std::string big(3 * 1024 * 1024 + 12345, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = static_cast<char>(random());
  ProgramBuilder b;
  b.Plain("big.bin", big);
  b.Zipped("zipped.bin", "zipped.bin", big);
  SaverContext& c = StartPackaged(b);
  ASSERT_TRUE(c.run.PackageFound);
  for (const bool stop : {false, true}) {
    for (const char* key : {"big.bin", "zipped.bin"}) {
      SCOPED_TRACE(std::string(key) + (stop ? " with a stop requested" : ""));
      const std::string target = PackageFolder() + key;
      std::error_code ec;
      // The round without a stop leaves its piece behind; it has to go, or the check that nothing
      // landed could see the old file.
      fs::remove(files::U8Path(target), ec);
      // The request takes no context and belongs to the whole process, so it is cleared right
      // after the call, before a later round or test can see it.
      if (stop) platform::RequestStop();
      ExtractPiece(c, key, target, "");
      platform::ClearStopRequest();
      if (stop) {
        EXPECT_FALSE(files::FileExists(target));
      } else {
        // Compared inside EXPECT_TRUE so that a mismatch does not print both pieces of three
        // megabytes.
        EXPECT_TRUE(Read(target) == big) << "the piece differs";
      }
      EXPECT_FALSE(files::FileExists(target + "~"));
    }
  }
}

// Pos(20, 31, true) gives "p_1=20" and "p_2=31" under "[zippos]" and "p=1" under "[notzip]": the
// place of "plain bytes", 11 bytes that follow the default image of 20.
std::string Pos(std::size_t start, std::size_t end, bool plain) {
  return "[zippos]\np_1=" + std::to_string(start) + "\np_2=" + std::to_string(end) +
         "\n[notzip]\np=" + (plain ? "1" : "0") + "\n";
}

// The refused cases leave out a position or break the order 0 < start < end, and one ends a single
// byte past the file. The lambdas capture nothing, so they convert to the plain function pointer
// in PieceCase.
INSTANTIATE_TEST_SUITE_P(
    Package, ExtractPieceTest,
    ::testing::Values(
        PieceCase{"Plain", [](auto s, auto e, auto, auto, auto) { return Pos(s, e, true); },
                  "plain bytes"},
        PieceCase{"Zipped", [](auto, auto, auto s, auto e, auto) { return Pos(s, e, false); },
                  "zipped bytes, zipped bytes"},
        PieceCase{"NotzipDefaultsToZipped",
                  [](auto, auto, auto s, auto e, auto) {
                    // No "notzip" section at all: the piece must be read as an archive, the same
                    // as with "p=0".
                    return "[zippos]\np_1=" + std::to_string(s) + "\np_2=" + std::to_string(e) +
                           "\n";
                  },
                  "zipped bytes, zipped bytes"},
        PieceCase{"NoPositions",
                  [](auto, auto, auto, auto, auto) { return std::string("[notzip]\np=1\n"); },
                  nullptr},
        PieceCase{"EndMissing",
                  [](auto s, auto, auto, auto, auto) {
                    return "[zippos]\np_1=" + std::to_string(s) + "\n[notzip]\np=1\n";
                  },
                  nullptr},
        PieceCase{"StartZero", [](auto, auto e, auto, auto, auto) { return Pos(0, e, true); },
                  nullptr},
        PieceCase{"EndZero", [](auto s, auto, auto, auto, auto) { return Pos(s, 0, true); },
                  nullptr},
        PieceCase{"EndEqualsStart", [](auto s, auto, auto, auto, auto) { return Pos(s, s, true); },
                  nullptr},
        PieceCase{"EndBeforeStart",
                  [](auto s, auto e, auto, auto, auto) { return Pos(e, s, true); }, nullptr},
        PieceCase{"EndBeyondTheFile",
                  [](auto s, auto, auto, auto, auto size) { return Pos(s, size + 1, true); },
                  nullptr},
        PieceCase{"NegativeStart",
                  [](auto, auto e, auto, auto, auto) {
                    // Written out by hand because Pos takes unsigned numbers and cannot express
                    // -5.
                    return "[zippos]\np_1=-5\np_2=" + std::to_string(e) + "\n[notzip]\np=1\n";
                  },
                  nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------
// Media entries taken from the package.

TEST_F(PackageTest, EntriesWithTheSameFileNameShareOneTarget) {
  ProgramBuilder b;
  b.Plain("same.jpg", "the packed picture");
  // The entries differ in folder but not in file name, and the piece is keyed by the file name
  // alone. Backslashes separate folders in these entries whatever the build system's delimiter is.
  SaverContext& c = StartPackaged(b, "[Pictures]\nC:\\A\\same.jpg=1\nD:\\B\\same.jpg=1\n");
  std::string first = "C:\\A\\same.jpg";
  ASSERT_TRUE(ResolveMediaPath(c, first));
  EXPECT_EQ(first, PackageFolder() + "same.jpg");
  EXPECT_EQ(Read(first), "the packed picture");
  // A changed file tells whether the second entry extracts the piece again.
  ASSERT_TRUE(files::WriteFileAtomic(first, "left in place"));
  std::string second = "D:\\B\\same.jpg";
  ASSERT_TRUE(ResolveMediaPath(c, second));
  EXPECT_EQ(second, first);
  EXPECT_EQ(Read(second), "left in place");
}

TEST_F(PackageTest, AnEqualsSignIsStoredAsTwoStars) {
  ProgramBuilder b;
  // A settings line splits at "=", so the name is written with "**" there and in the piece key.
  // The "=" comes back in the name of the unpacked file.
  b.Plain("a**b.jpg", "a=b picture");
  SaverContext& c = StartPackaged(b);
  std::string entry = "C:\\Pics\\a**b.jpg";
  ASSERT_TRUE(ResolveMediaPath(c, entry));
  EXPECT_EQ(entry, PackageFolder() + "a=b.jpg");
  EXPECT_EQ(Read(entry), "a=b picture");
}

TEST_F(PackageTest, AFileOnTheDiskIsStillTakenFromThePackage) {
  // The entry is the full path of a file that exists, so getting the unpacked one shows that the
  // package is asked before the disk.
  const std::string on_disk = root_ + "install" + D + "x.jpg";
  ASSERT_TRUE(files::WriteFileAtomic(on_disk, "from the disk"));
  ProgramBuilder b;
  b.Zipped("x.jpg", "x.jpg", "from the package");
  SaverContext& c = StartPackaged(b);
  std::string entry = on_disk;
  ASSERT_TRUE(ResolveMediaPath(c, entry));
  EXPECT_EQ(entry, PackageFolder() + "x.jpg");
  EXPECT_EQ(Read(entry), "from the package");
  std::string missing = "C:\\nowhere\\gone.jpg";
  EXPECT_FALSE(ResolveMediaPath(c, missing));
}

TEST_F(PackageTest, ReadOnlyFilesAreDeletedWhenThePackageFolderIsEmptied) {
  ProgramBuilder b;
  b.Plain("ro.jpg", "picture");
  SaverContext& c = StartPackaged(b);
  std::string entry = "ro.jpg";
  ASSERT_TRUE(ResolveMediaPath(c, entry));
  const std::string in_tmp = PackageFolder() + "tmp" + D + "ro.txt";
  ASSERT_TRUE(files::WriteFileAtomic(in_tmp, "x"));
  // On Windows a file without write permission cannot be deleted until that attribute is cleared,
  // so both levels of the folder get one.
  for (const std::string& f : {entry, in_tmp})
    fs::permissions(files::U8Path(f), fs::perms::owner_write, fs::perm_options::remove);
  // A found package leaves a stream open; it is dropped first so that an open file does not hinder
  // the deletion.
  c.ProgramFileStream.reset();
  EmptyPackageFolder(c);
  EXPECT_FALSE(files::FileExists(entry));
  EXPECT_FALSE(files::FileExists(in_tmp));
  EXPECT_FALSE(files::FileExists(PackageFolder() + "set1"));
  EXPECT_FALSE(files::FileExists(PackageFolder() + "set1~"));
  EXPECT_TRUE(files::DirectoryExists(PackageFolder() + "tmp"));
}

// ---------------------------------------------------------------------------------------
// Lists.

TEST_F(PackageTest, DisabledEntriesStayOutOfTheList) {
  SaverContext& c = Start("Show.scr", "MZ");
  c.store.LoadBytes(
      "[Pictures]\nC:\\Pics\\sun.jpg=0\nC:\\Pics\\moon.jpg=\nC:\\Pics\\star.jpg=yes\n"
      "C:\\Pics\\sky.jpg=1\nC:\\Pics\\sea.jpg=false\n");
  StringList list = {"stale"};
  BuildMediaList(c, "Pictures", list);
  // A value that is not a number counts as enabled, "false" included.
  EXPECT_EQ(list, (StringList{"C:\\Pics\\moon.jpg", "C:\\Pics\\star.jpg", "C:\\Pics\\sky.jpg",
                              "C:\\Pics\\sea.jpg"}));
  BuildMediaList(c, "Music", list);
  EXPECT_TRUE(list.empty());
  // A name written twice is listed twice, both times with its first value.
  c.store.LoadBytes("[Pictures]\nC:\\a.jpg=1\nC:\\b.jpg=0\nc:\\A.JPG=0\nC:\\B.jpg=1\n");
  // Names compare without case. "c:\A.JPG=0" finds the first line's 1 and is listed; "C:\B.jpg=1"
  // finds the 0 of "C:\b.jpg" and stays out.
  BuildMediaList(c, "Pictures", list);
  EXPECT_EQ(list, (StringList{"C:\\a.jpg", "c:\\A.JPG"}));
}

class SupportFileTest : public PackageTest, public ::testing::WithParamInterface<bool> {};

// Runs with and without a package. The "(Resource)" entry is missing from the list in both, but
// its file is unpacked only when there is a package.
TEST_P(SupportFileTest, ResourceEntriesAreUnpackedNotListed) {
  const std::string web = "[Web]\n(Resource) logo.gif=1\nhttp://example.invalid/page=1\n";
  ProgramBuilder b;
  b.Plain("logo.gif", "GIF89a logo");
  SaverContext& c = GetParam() ? StartPackaged(b, web) : Start("Show.scr", "MZ");
  if (!GetParam()) c.store.LoadBytes(b.Settings(web));
  StringList list;
  BuildMediaList(c, "Web", list);
  EXPECT_EQ(list, StringList{"http://example.invalid/page"});
  if (GetParam()) {
    EXPECT_EQ(Read(PackageFolder() + "logo.gif"), "GIF89a logo");
  } else {
    EXPECT_FALSE(files::FileExists(PackageFolder() + "logo.gif"));
  }
}

INSTANTIATE_TEST_SUITE_P(Package, SupportFileTest, ::testing::Bool());

// ---------------------------------------------------------------------------------------
// Resolving entries without a package.

struct SearchCase {
  std::vector<const char*> existing;  // relative to the test root
  const char* resolves_to;            // relative to the test root; nullptr: not found
};

class DiskSearchTest : public PackageTest, public ::testing::WithParamInterface<SearchCase> {};

std::string Native(std::string_view relative) {
  std::string s(relative);
  for (char& ch : s)
    if (ch == '/') ch = D;
  return s;
}

TEST_P(DiskSearchTest, BareNamesFollowTheSearchOrder) {
  for (const char* f : GetParam().existing) {
    fs::create_directories(files::U8Path(paths::ExtractFileDir(root_ + Native(f), D)));
    ASSERT_TRUE(files::WriteFileAtomic(root_ + Native(f), f));
  }
  // Placed in the folder searched first, where a test for mere existence would take it.
  fs::create_directories(files::U8Path(root_ + "prog" + D + "sample" + D + "folder.jpg"));
  SaverContext& c = Start("Show.scr", "MZ");
  std::string entry = "beach.jpg";
  const bool found = ResolveMediaPath(c, entry);
  if (GetParam().resolves_to) {
    EXPECT_TRUE(found);
    EXPECT_EQ(entry, root_ + Native(GetParam().resolves_to));
  } else {
    EXPECT_FALSE(found);
    // On failure the entry is still rewritten, to the place searched first.
    EXPECT_EQ(entry, root_ + "prog" + D + "sample" + D + "beach.jpg");
  }
  std::string a_folder = "folder.jpg";  // a folder does not count as a file
  EXPECT_FALSE(ResolveMediaPath(c, a_folder));
}

// The cases take away the winner one at a time, so the next place must win: "prog/sample",
// "install", "install/sample", then "prog". The last case has no file.
INSTANTIATE_TEST_SUITE_P(
    Package, DiskSearchTest,
    ::testing::Values(
        SearchCase{{"prog/sample/beach.jpg", "install/beach.jpg", "install/sample/beach.jpg",
                    "prog/beach.jpg"},
                   "prog/sample/beach.jpg"},
        SearchCase{{"install/beach.jpg", "install/sample/beach.jpg", "prog/beach.jpg"},
                   "install/beach.jpg"},
        SearchCase{{"install/sample/beach.jpg", "prog/beach.jpg"}, "install/sample/beach.jpg"},
        SearchCase{{"prog/beach.jpg"}, "prog/beach.jpg"}, SearchCase{{}, nullptr}));

TEST_F(PackageTest, WebAddressesResolveAtOnce) {
  for (const bool packaged : {false, true}) {
    ProgramBuilder b;
    SaverContext& c = packaged ? StartPackaged(b) : Start("Show.scr", "MZ");
    ASSERT_EQ(c.run.PackageFound, packaged);
    // The "(URL)" prefix is cut off and the address is accepted without a file to match it, with
    // or without a package. An empty entry is refused in both.
    std::string entry = "(URL) http://example.invalid/x.jpg";
    EXPECT_TRUE(ResolveMediaPath(c, entry));
    EXPECT_EQ(entry, "http://example.invalid/x.jpg");
    std::string empty;
    EXPECT_FALSE(ResolveMediaPath(c, empty));
  }
}

// ---------------------------------------------------------------------------------------
// Hostile entries and piece keys never write outside the package folder.

struct HostileCase {
  const char* label;
  const char* section_line;  // a line of "Pictures" or "Web"
  const char* key;           // the piece key in "zippos"
  const char* lands_as;      // the file in the package folder; nullptr when nothing lands
};

class HostileEntryTest : public PackageTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileEntryTest, StaysInThePackageFolder) {
  ProgramBuilder b;
  b.Plain(GetParam().key, "payload");
  // The same line goes into both sections because they unpack in different ways: a picture through
  // ResolveMediaPath, a "(Resource)" entry of "Web" inside BuildMediaList. The piece exists under
  // its key, so a refusal is not for lack of data.
  SaverContext& c = StartPackaged(b, std::string("[Pictures]\n") + GetParam().section_line +
                                         "\n[Web]\n" + GetParam().section_line + "\n");
  StringList pictures;
  BuildMediaList(c, "Pictures", pictures);
  StringList web;
  BuildMediaList(c, "Web", web);
  // Copied by value, since ResolveMediaPath rewrites its argument. The result is ignored: what
  // counts is which files appear on the disk.
  for (std::string entry : pictures) ResolveMediaPath(c, entry);

  if (GetParam().lands_as) {
    EXPECT_EQ(Read(PackageFolder() + GetParam().lands_as), "payload");
  }
  // Nothing beside the package folder, in the temporary folder or above it.
  for (const std::string& outside :
       {root_ + "tmp" + D + "evil.jpg", root_ + "evil.jpg", root_ + "tmp" + D + "evil.jpg~",
        root_ + "evil.jpg~", root_ + "tmp" + D + "Velora~", root_ + "tmp~",
        root_ + "tmp" + D + "~"})
    EXPECT_FALSE(fs::exists(files::U8Path(outside))) << outside;
  std::error_code ec;
  // A sweep of the whole root catches a file in a place the list above does not name. The "prog"
  // folder is skipped because Start wrote the program there.
  for (const auto& item : fs::recursive_directory_iterator(files::U8Path(root_), ec)) {
    const std::string path = files::PathToU8(item.path());
    if (!item.is_regular_file() || path.rfind(root_ + "prog", 0) == 0) continue;
    if (path.rfind(PackageFolder(), 0) != 0) {
      ADD_FAILURE() << "written outside the package folder: " << path;
    } else if (!GetParam().lands_as) {
      // Without a piece to land, the unpacked settings and their "~" companion are the only files
      // expected here.
      const std::string name = path.substr(PackageFolder().size());
      EXPECT_TRUE(name == "set1" || name == "set1~") << "unexpected file " << path;
    }
  }
}

// The folder part is dropped and the last name decides. "../../evil.jpg" would lead from
// "tmp/Velora/1" to "tmp/evil.jpg", yet it lands in the package folder as "evil.jpg". When the
// last name is "." or "..", it names a folder and nothing lands. "ResourceWithParentFolders" and
// "ExternalBackslashes" keep the folders in the piece key as well.
INSTANTIATE_TEST_SUITE_P(
    Package, HostileEntryTest,
    ::testing::Values(HostileCase{"ParentKey", "..=1", "..", nullptr},
                      HostileCase{"DotKey", ".=1", ".", nullptr},
                      HostileCase{"ParentFolders", "../../evil.jpg=1", "evil.jpg", "evil.jpg"},
                      HostileCase{"AbsoluteUnix", "/abs/dir/evil.jpg=1", "evil.jpg", "evil.jpg"},
                      HostileCase{"AbsoluteDrive", "C:\\..\\..\\evil.jpg=1", "evil.jpg",
                                  "evil.jpg"},
                      HostileCase{"ResourceWithParentFolders", "(Resource) ../../evil.jpg=1",
                                  "../../evil.jpg", "evil.jpg"},
                      HostileCase{"ExternalBackslashes", "(External) ..\\..\\evil.jpg=1",
                                  "..\\..\\evil.jpg", "evil.jpg"},
                      HostileCase{"ResourceParent", "(Resource) ..=1", "..", nullptr},
                      HostileCase{"FileEntryEndingInParent", "(File) C:\\x\\..=1", "..", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velora::host
