// Tests of the settings file store: parsing, lookup and saving.
#include "host/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/files.h"

namespace velora::host {
namespace {

// Builds the store straight from bytes in memory, so the parsing tests need no file on disk.
// Names, order and line endings in the literal are exactly what the parser sees.
SettingsStore Load(std::string_view bytes) {
  SettingsStore store;
  store.LoadBytes(bytes);
  return store;
}

TEST(SettingsStoreTest, NamesIgnoreCaseAndTheFirstOccurrenceCounts) {
  const auto store = Load(
      "ignored=before any section\n"
      "[SET]\n"
      "imageinterval=5\n"
      "ImageInterval=9\n"
      "[set]\n"
      "Other=1\n");
  // Both spellings name one key, and the earlier line gives 5. The default of 3 differs from both
  // stored values, so a lookup that found nothing would show up.
  EXPECT_EQ(store.ReadInteger("Set", "ImageInterval", 3), 5);
  // The second "[set]" is not consulted.
  EXPECT_EQ(store.ReadInteger("Set", "Other", 0), 0);
  // The line stands above the first header, so it belongs to no section and does not fall into the
  // one that follows.
  EXPECT_FALSE(store.ValueExists("Set", "ignored"));
}

TEST(SettingsStoreTest, ValuesAndNamesAreTrimmed) {
  // Blanks go from both ends of the section name, the key and the value, while the blank inside
  // "Arial Black" stays.
  const auto store = Load("  [ Caption ]  \n  FontName =  Arial Black  \n");
  EXPECT_EQ(store.ReadString("Caption", "FontName", "x"), "Arial Black");
}

// One line of a section, read under the key "k" as three types. The expected values depend on the
// defaults that the test passes, so the two have to change together.
struct ReadCase {
  const char* line;
  std::int32_t integer;  // ReadInteger with default 3
  bool boolean;          // ReadBool with default true
  const char* string;    // ReadString with default "dflt"
};

class ReadValueTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValueTest, ReadsEachTypeWithItsDefault) {
  const auto store = Load(std::string("[s]\n") + GetParam().line + "\n");
  EXPECT_EQ(store.ReadInteger("s", "k", 3), GetParam().integer);
  EXPECT_EQ(store.ReadBool("s", "k", true), GetParam().boolean);
  EXPECT_EQ(store.ReadString("s", "k", "dflt"), GetParam().string);
}

// "$1F" is hexadecimal like "0x10": 1 * 16 + 15 = 31. Text that is no number gives the integer
// default 3. The split is at the first equals sign, so "k=a=b" holds "a=b". With "other=1" the key
// is absent and the three defaults come back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadValueTest,
    ::testing::Values(ReadCase{"k=0x10", 16, true, "0x10"}, ReadCase{"k=$1F", 31, true, "$1F"},
                      ReadCase{"k=abc", 3, true, "abc"}, ReadCase{"k=0", 0, false, "0"},
                      ReadCase{"k=-2", -2, true, "-2"},
                      // A present empty value is the empty string, not the default.
                      ReadCase{"k=", 3, true, ""}, ReadCase{"other=1", 3, true, "dflt"},
                      ReadCase{"k=a=b", 3, true, "a=b"}));

TEST(SettingsStoreTest, SectionKeysInFileOrderWithLinesWithoutEquals) {
  // The bare line still takes a place in the list, with an empty name, and b.jpg stays ahead of
  // a.jpg because nothing is sorted.
  const auto store = Load("[Pictures]\nC:\\b.jpg=1\nbare line\nC:\\a.jpg=0\n");
  EXPECT_EQ(store.SectionKeys("pictures"),
            (std::vector<std::string>{"C:\\b.jpg", "", "C:\\a.jpg"}));
  // An unknown section gives an empty list, so a caller can loop over the result without asking
  // first whether the section exists.
  EXPECT_TRUE(store.SectionKeys("missing").empty());
}

TEST(SettingsStoreTest, SectionValuesGiveEachNameTheValueALookupFinds) {
  // The third line carries its own 0, yet its entry is expected to report 1. The name keeps the
  // spelling of its own line; only the value comes from the first match.
  const auto store = Load("[Pictures]\nC:\\b.jpg=1\nbare line\nc:\\B.JPG=0\nC:\\a.jpg=0\n");
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // The repeated name (in other case) has the first occurrence's value, as a lookup.
  EXPECT_EQ(store.SectionValues("PICTURES"),
            (Entries{{"C:\\b.jpg", "1"}, {"", ""}, {"c:\\B.JPG", "1"}, {"C:\\a.jpg", "0"}}));
  // Checks the single lookup against the list above, so the two ways of reading cannot drift
  // apart.
  EXPECT_EQ(*store.Find("Pictures", "c:\\B.JPG"), "1");
  EXPECT_TRUE(store.SectionValues("missing").empty());
}

TEST(SettingsStoreTest, SaveDropsCommentsAndKeepsUnknownKeys) {
  auto store = Load(
      "; a comment before\n"
      "loose=line\n"
      "[Set]\n"
      "; comment inside\n"
      "Unknown=keep me\n"
      "ImageInterval=5\n"
      "\n"
      "bare line\n"
      "[Custom]\n"
      "x=1\n");
  store.WriteInteger("Set", "ImageInterval", 7);  // replaced in place
  store.WriteString("Set", "ScrName", "Mine");    // appended to its section
  store.WriteBool("Caption", "FontBold", true);   // new section at the end
  // Each section is written with one blank line after it, and the blank line inside the loaded
  // [Set] is dropped, so blanks do not pile up over repeated saves. ScrName lands behind "bare
  // line" because new keys go to the end of their section.
  EXPECT_EQ(store.SaveBytes(),
            "[Set]\nUnknown=keep me\nImageInterval=7\nbare line\nScrName=Mine\n\n"
            "[Custom]\nx=1\n\n"
            "[Caption]\nFontBold=1\n\n");
}

TEST(SettingsStoreTest, KeepsLineEndingsAndUtf8Marker) {
  auto crlf = Load("[a]\r\nk=v\r\n");
  // The blank line that saving adds ends in CR LF as well, so the file does not end up with mixed
  // line endings.
  EXPECT_EQ(crlf.SaveBytes(), "[a]\r\nk=v\r\n\r\n");
  // The three marker bytes must come off before parsing, otherwise the first line would not begin
  // with "[" and the section would not be found.
  auto bom = Load("\xEF\xBB\xBF[a]\nk=\xC3\xA9\n");
  EXPECT_EQ(bom.encoding(), SettingsStore::Encoding::kUtf8Bom);
  EXPECT_EQ(bom.ReadString("a", "k", ""), "\xC3\xA9");
  EXPECT_EQ(bom.SaveBytes(), "\xEF\xBB\xBF[a]\nk=\xC3\xA9\n\n");
}

TEST(SettingsStoreTest, AnsiFilesSurviveByteForByte) {
  // A caption and a file name with accents as a Western Windows writes them.
  const std::string ansi = "[captions]\r\nC:\\Photos\\\xC9t\xE9.jpg=Caf\xE9 \x80 5\r\n\r\n";
  auto store = Load(ansi);
  // The byte C9 followed by "t" is not valid UTF-8, and that is what sets this text apart from a
  // UTF-8 file without a marker.
  EXPECT_EQ(store.encoding(), SettingsStore::Encoding::kAnsi);
  // In memory the text is UTF-8, so names are looked up and values returned in that form: C9
  // becomes C3 89, E9 becomes C3 A9 and 80, the euro sign, becomes E2 82 AC.
  EXPECT_EQ(store.ReadString("captions", "C:\\Photos\\\xC3\x89t\xC3\xA9.jpg", ""),
            "Caf\xC3\xA9 \xE2\x82\xAC 5");
  // The input already ends its section with one blank line, as saving does, so the whole file can
  // be compared byte for byte.
  EXPECT_EQ(store.SaveBytes(), ansi);
  // A character the code page lacks is kept by writing UTF-8 rather than losing it.
  store.WriteString("captions", "x", "\xE6\x97\xA5");
  EXPECT_NE(store.SaveBytes().find("x=\xE6\x97\xA5"), std::string::npos);
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps test processes that run at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("velora-store-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    file_ = files::PathToU8(dir_ / "saver.002");
  }
  void TearDown() override {
    // Gives the owner full access again first, because remove_all cannot delete entries from a
    // folder that has lost its write permission.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::string file_;
};

TEST_F(SettingsFileTest, MissingFileGivesAnEmptyStoreAndSaveCreatesIt) {
  SettingsStore store;
  // The load reports false but the store still remembers the path, which the Save call below
  // relies on, as it takes no path.
  EXPECT_FALSE(store.LoadFile(file_));
  EXPECT_TRUE(store.Sections().empty());
  store.WriteInteger("Set", "ImageInterval", 4);
  ASSERT_TRUE(store.Save());
  SettingsStore again;
  ASSERT_TRUE(again.LoadFile(file_));
  EXPECT_EQ(again.ReadInteger("Set", "ImageInterval", 0), 4);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST_F(SettingsFileTest, AFailedSaveReportsFailureAndKeepsTheOldFile) {
  ASSERT_TRUE(files::WriteFileAtomic(file_, "[Set]\nImageInterval=4\n"));
  SettingsStore store;
  ASSERT_TRUE(store.LoadFile(file_));
  store.WriteInteger("Set", "ImageInterval", 9);
  // The parent folder does not exist, so the file cannot be created there and the save has to
  // report it.
  EXPECT_FALSE(store.SaveAs(files::PathToU8(dir_ / "missing-folder" / "x.002")));
  EXPECT_FALSE(SettingsStore().SaveAs(""));
  // The 9 was only ever in memory, so the file still holds the 4 written at the start.
  EXPECT_EQ(files::ReadWholeFile(file_), "[Set]\nImageInterval=4\n");
}

}  // namespace
}  // namespace velora::host
