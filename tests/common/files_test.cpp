// Tests of the whole-file reads and writes, and of the file tests and changes.
#include "common/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace velora::files {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("velora-files-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) { return PathToU8(dir_) + "/" + name; }

  std::filesystem::path dir_;
};

TEST_F(FilesTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  const std::string f = Path("settings.002");
  ASSERT_TRUE(WriteFileAtomic(f, "old contents"));
  ASSERT_TRUE(WriteFileAtomic(f, std::string("new\0bytes", 9)));
  EXPECT_EQ(ReadWholeFile(f), std::string("new\0bytes", 9));
  int count = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++count;
  EXPECT_EQ(count, 1);
}

TEST_F(FilesTest, NonAsciiNamesWork) {
  const std::string f = Path("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.txt");  // été 日.txt
  ASSERT_TRUE(WriteFileAtomic(f, "x"));
  EXPECT_TRUE(FileExists(f));
  EXPECT_EQ(ReadWholeFile(f), "x");
}

TEST_F(FilesTest, ReadsEmptyAndLargeFilesWhole) {
  // Sizes around the read buffer's and larger, so both the sized read and the tail
  // loop are exercised; every byte value appears.
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{65535}, std::size_t{65537}, std::size_t{3'000'001}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    const std::string f = Path("data.bin");
    ASSERT_TRUE(WriteFileAtomic(f, bytes));
    const std::optional<std::string> read = ReadWholeFile(f);
    ASSERT_TRUE(read.has_value()) << size;
    EXPECT_EQ(read->size(), size);
    EXPECT_TRUE(*read == bytes) << size;
  }
  // A folder is not a file that can be read.
  EXPECT_EQ(ReadWholeFile(PathToU8(dir_)), std::nullopt);
}

TEST_F(FilesTest, MissingFilesAndFolders) {
  EXPECT_EQ(ReadWholeFile(Path("missing")), std::nullopt);
  EXPECT_FALSE(FileExists(Path("missing")));
  EXPECT_FALSE(FileExists(PathToU8(dir_)));  // a folder is not a file
  EXPECT_TRUE(DirectoryExists(PathToU8(dir_)));
  EXPECT_FALSE(WriteFileAtomic(Path("no/such/folder/file"), "x"));
}

TEST_F(FilesTest, ForceDirectoriesMakesEveryMissingLevel) {
  // Nested, with a trailing delimiter, with a non-ASCII name, and one that exists.
  const struct {
    const char* path;
    const char* deepest;
  } cases[] = {
      {"a/b/c", "a/b/c"},
      {"d/e/", "d/e"},
      {"f/\xC3\xA9t\xC3\xA9/g", "f/\xC3\xA9t\xC3\xA9/g"},
      {"a/b", "a/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(ForceDirectories(Path(c.path)));
    EXPECT_TRUE(DirectoryExists(Path(c.deepest)));
    EXPECT_FALSE(FileExists(Path(c.deepest)));
  }
  EXPECT_FALSE(ForceDirectories(""));
}

TEST_F(FilesTest, ForceDirectoriesFailsWhereAFileIsInTheWay) {
  ASSERT_TRUE(WriteFileAtomic(Path("blocker"), "x"));
  EXPECT_FALSE(ForceDirectories(Path("blocker")));
  EXPECT_FALSE(ForceDirectories(Path("blocker/sub")));
  EXPECT_TRUE(FileExists(Path("blocker")));
}

TEST_F(FilesTest, ClearReadOnlyLetsTheOwnerWriteAgain) {
  namespace fs = std::filesystem;
  const std::string f = Path("picture.jpg");
  ASSERT_TRUE(WriteFileAtomic(f, "x"));
  // Read-only: on Windows the file's attribute, elsewhere its write permissions.
  fs::permissions(U8Path(f),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ASSERT_EQ(fs::status(U8Path(f)).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(ClearReadOnly(f));
  EXPECT_NE(fs::status(U8Path(f)).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(ClearReadOnly(f)) << "a writable file stays so";
  EXPECT_TRUE(fs::remove(U8Path(f)));
  EXPECT_FALSE(ClearReadOnly(f)) << "a missing file";
}

}  // namespace
}  // namespace velora::files
