// velora install-saver: the editing of XScreenSaver's list of programs, and the command run
// as a separate process in a private home with stand-ins for the daemons on its PATH.
#include "tools/install_saver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "support/process.h"

namespace velora::tools {
namespace {

namespace fs = std::filesystem;
using velora::testing::Quote;
using velora::testing::RunCommand;

// The entry as the functions take it: quoted name, two spaces, command. The files below space it
// differently on purpose, so a match must not depend on the exact blanks.
const std::string kEntry = "\"Holiday\"  /savers/holiday.scr -root";

// ---- The list of programs ------------------------------------------------------------

struct AddCase {
  // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and no two cases may share one.
  const char* name;
  std::string file;
  std::string defaults;
  std::string expected;
  // Set only where the file already had a list under a bare "programs:" line. In the other cases
  // the list is created or its first line rewritten to kHeader, so the original text is not
  // expected back.
  bool round_trip;  // taking the entry out again gives back the file
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failures;
// without it a struct like this is shown as raw bytes.
void PrintTo(const AddCase& c, std::ostream* os) {
  *os << c.name;
}

class AddProgramTest : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddProgramTest, PutsTheEntryFirstAndKeepsTheRest) {
  const auto got = AddXscreensaverProgram(GetParam().file, kEntry, GetParam().defaults);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, GetParam().expected);
  // Taken out again, the list is what it was (a file that had none keeps the defaults).
  if (GetParam().round_trip) {
    EXPECT_EQ(RemoveXscreensaverProgram(*got, kEntry).value_or("<none>"), GetParam().file);
  }
}

const std::string kHeader = "programs:\t\t\t\t\t\t\t      \\\n";
// Each program ends in the two characters \n, and the backslash after them continues the setting
// on the next line. This form is for an entry with others after it.
const std::string kFirst = "  \"Holiday\"  /savers/holiday.scr -root\t\\n\\\n";
// The form for an entry that is alone: no closing backslash, so a line such as "lock:" after it is
// not drawn into the list.
const std::string kOnly = "  \"Holiday\"  /savers/holiday.scr -root\t\\n\n";

// The defaults case takes over only the programs: the random mode and "lock: True" of the defaults
// stay out, and the file's own "lock: False" stands. A program written on the "programs:" line
// itself moves to a line of its own below the new entry.
INSTANTIATE_TEST_SUITE_P(
    Lists, AddProgramTest,
    ::testing::Values(
        AddCase{"no_file_no_defaults", "", "", kHeader + kOnly, false},
        AddCase{"a_file_without_a_list_takes_the_defaults", "timeout:\t0:10:00\nlock:\t\tFalse\n",
                "! XScreenSaver's defaults\n*mode:\t\trandom\n*programs:\t\\\n"
                "\t\tmaze --root\t\\n\\\n- GL:\t\tsuperquadrics --root\t\\n\n*lock:\tTrue\n",
                "timeout:\t0:10:00\nlock:\t\tFalse\n\n" + kHeader + kFirst +
                    "\t\tmaze --root\t\\n\\\n- GL:\t\tsuperquadrics --root\t\\n\n",
                false},
        AddCase{"a_list_of_two",
                "mode:\t\tone\nprograms:\t\\\n  maze -root \\n\\\n  qix -root \\n\nlock:\tFalse\n",
                "",
                "mode:\t\tone\nprograms:\t\\\n" + kFirst +
                    "  maze -root \\n\\\n  qix -root \\n\nlock:\tFalse\n",
                true},
        AddCase{"an_empty_list_before_another_setting", "programs:\nlock:\tFalse\n", "",
                kHeader + kOnly + "lock:\tFalse\n", false},
        AddCase{"a_program_on_the_list_line", "programs:  maze -root\nlock:\tFalse\n", "",
                kHeader + kFirst + "  maze -root\nlock:\tFalse\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XscreensaverProgramTest, AnEntryInTheListAlreadyIsNotAddedTwice) {
  // As the daemon's settings program writes it: tabs, and "-" when it is switched off.
  for (const std::string& line :
       {std::string("  \"Holiday\"  /savers/holiday.scr -root \\n\\\n"),
        std::string("-\t\t\"Holiday\"\t/savers/holiday.scr  -root\t\\n\\\n")}) {
    const std::string file = "programs:\t\\\n" + line + "  maze -root \\n\n";
    // No result means the file needs no change. The second spelling differs from kEntry by its
    // leading "-", its tabs and a double space before -root, and still counts as the same entry.
    EXPECT_FALSE(AddXscreensaverProgram(file, kEntry, "").has_value()) << line;
    // And it is found to be taken out.
    EXPECT_EQ(RemoveXscreensaverProgram(file, kEntry).value_or("<none>"),
              "programs:\t\\\n  maze -root \\n\n");
  }
}

TEST(XscreensaverProgramTest, TakingOutTheLastEntryEndsTheListBeforeIt) {
  // The entry is last, so the maze line before it ends in a continuing backslash. Removal has to
  // drop that backslash too, or "lock:" would be read as one more program.
  const std::string file =
      "programs:\t\\\n  maze -root \\n\\\n  " + kEntry + " \\n\nlock:\tFalse\n";
  // The line before no longer asks for more: the next setting stays a setting.
  EXPECT_EQ(RemoveXscreensaverProgram(file, kEntry).value_or("<none>"),
            "programs:\t\\\n  maze -root \\n\nlock:\tFalse\n");
  EXPECT_FALSE(RemoveXscreensaverProgram("programs:\t\\\n  maze -root \\n\n", kEntry).has_value());
  EXPECT_FALSE(RemoveXscreensaverProgram("lock:\tFalse\n", kEntry).has_value());
  // Another saver's entry of the same name stays.
  EXPECT_FALSE(RemoveXscreensaverProgram(
                   "programs:\t\\\n  \"Holiday\"  /other/holiday.scr -root \\n\n", kEntry)
                   .has_value());
}

TEST(ShellWordTest, QuotesWhatTheShellWouldSplitOrExpand) {
  EXPECT_EQ(ShellWord("/opt/savers/holiday.scr"), "/opt/savers/holiday.scr");
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: it's becomes it'\''s.
  EXPECT_EQ(ShellWord("/opt/my savers/it's.scr"), "'/opt/my savers/it'\\''s.scr'");
  EXPECT_EQ(ShellWord("/opt/$HOME/*.scr"), "'/opt/$HOME/*.scr'");
}

// ---- The command ----------------------------------------------------------------------

class InstallSaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test processes running at the same time out of each other's folders.
    // The blanks in "my savers" and "Holi day.scr" make each test that uses this saver depend on
    // correct quoting.
    root_ = fs::temp_directory_path() /
            ("velora-install-saver-" + std::to_string(std::random_device{}()));
    for (const char* sub : {"home", "bin", "resources", "system", "my savers"})
      fs::create_directories(root_ / sub);
    // A saver of the shell: it writes its arguments, and carries a package's marker.
    saver_ = root_ / "my savers" / "Holi day.scr";
    // The last line is a comment to the shell, yet it holds the content the command looks for; a
    // script without it is refused as no saver. The file "ran" lands beside the script, wherever
    // it is started from.
    Write(saver_, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/ran\"\nexit 0\n#velora#set**PK\n",
          true);
    std::ofstream(root_ / "resources" / "XScreenSaver")
        << "*programs:\t\\\n\t\tmaze --root\t\\n\\\n\t\tqix --root\t\\n\n";
  }
  // GoogleTest also calls this after a failed ASSERT in the test body, so the folder does not
  // outlive a failing test.
  void TearDown() override { fs::remove_all(root_); }

  // The stream is a temporary, closed at the end of its statement, so the text is written out
  // before the file is made executable or run. It creates no folders: the parent must exist, or
  // nothing is written and no error shows.
  static void Write(const fs::path& file, const std::string& text, bool executable) {
    std::ofstream(file) << text;
    if (executable) fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
  }
  // A stand-in for a daemon on the PATH.
  void Daemon(const char* name) { Write(root_ / "bin" / name, "#!/bin/sh\nexit 0\n", true); }

  // env -i drops the inherited environment, and PATH holds only the private bin folder, so a
  // daemon installed on the machine is not found. The tool is looked up on that same PATH, so
  // VELORA_TOOL_PATH has to contain a slash. `extra` is pasted in as it is: callers quote its
  // values themselves.
  velora::testing::Outcome Tool(const std::string& arguments, const std::string& extra = "") {
    return RunCommand("env -i HOME=" + Quote((root_ / "home").string()) +
                      " PATH=" + Quote((root_ / "bin").string()) +
                      " XAPPLRESDIR=" + Quote((root_ / "resources").string()) + " " + extra +
                      " " VELORA_TOOL_PATH + " install-saver " + arguments);
  }
  // A missing file reads as empty text, so a search for content in it fails the check without an
  // exception.
  std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path Xscreensaver() const { return root_ / "home" / ".xscreensaver"; }
  // The saver's file name "Holi day" appears here in lower case with a dash for the blank; the
  // wrapper's name follows the same pattern.
  fs::path Entry() const {
    return root_ / "home" / ".local/share/applications/screensavers/velora-holi-day.desktop";
  }
  fs::path Wrapper() const {
    return root_ / "home" / ".local/share/velora/xsecurelock/saver_holi-day";
  }

  fs::path root_;
  fs::path saver_;
};

TEST_F(InstallSaverTest, RegistersWithEveryDaemonFoundAndRemovesOnlyWhatItWrote) {
  for (const char* d : {"xscreensaver", "mate-screensaver", "xsecurelock"}) Daemon(d);
  // The list already has its own line and one program, so adding and removing can restore it byte
  // for byte, which the end of the test checks.
  const std::string original = "mode:\t\tone\nprograms:\t\\\n  maze -root \\n\nlock:\tFalse\n";
  Write(Xscreensaver(), original, false);

  auto o = Tool(Quote(saver_.string()) + " --user");
  ASSERT_EQ(o.exit_code, 0) << o.output;
  // The path has a blank, so the list needs it in single quotes for the shell, while the desktop
  // entry's Exec line has it in double quotes.
  const std::string command = "'" + saver_.string() + "' -root";
  EXPECT_NE(o.output.find("XScreenSaver: added \"Holi day\""), std::string::npos) << o.output;
  EXPECT_NE(Read(Xscreensaver()).find("  \"Holi day\"  " + command + "\t\\n\\\n  maze -root \\n\n"),
            std::string::npos)
      << Read(Xscreensaver());

  const std::string entry = Read(Entry());
  EXPECT_NE(entry.find("\nExec=\"" + saver_.string() + "\" -root\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nCategories=Screensaver;\n"), std::string::npos);
  EXPECT_NE(o.output.find("mate-screensaver: wrote the screensaver entry " + Entry().string()),
            std::string::npos)
      << o.output;

  // The wrapper runs the saver in the daemon's window.
  ASSERT_EQ(RunCommand(Quote(Wrapper().string())).exit_code, 0);
  // echo wrote the arguments it got, so this shows both that the path with a blank survived the
  // wrapper's quoting and that -root was passed on.
  EXPECT_EQ(Read(root_ / "my savers" / "ran"), "-root\n");
  EXPECT_NE(o.output.find("XSECURELOCK_SAVER="), std::string::npos);

  // Again: the list has it already.
  o = Tool(Quote(saver_.string()) + " --user");
  EXPECT_EQ(o.exit_code, 0) << o.output;
  EXPECT_NE(o.output.find("is in the programs"), std::string::npos) << o.output;

  // A file of the user's own beside ours stays through the removal.
  const fs::path own = Entry().parent_path() / "mine.desktop";
  Write(own, "[Desktop Entry]\nName=Mine\n", false);
  o = Tool(Quote(saver_.string()) + " --user --remove");
  ASSERT_EQ(o.exit_code, 0) << o.output;
  EXPECT_EQ(Read(Xscreensaver()), original);
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(fs::exists(Wrapper()));
  EXPECT_TRUE(fs::exists(own));
  // Removing a second time finds nothing left, and that counts as success, not as an error.
  o = Tool(Quote(saver_.string()) + " --user --remove");
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_NE(o.output.find("nothing of"), std::string::npos) << o.output;
}

TEST_F(InstallSaverTest, SystemWideTheEntryGoesToTheFirstSystemDataFolder) {
  Daemon("mate-screensaver");
  // The private folder comes first, so the entry is written there and the real /usr/share is left
  // alone.
  const std::string dirs = "XDG_DATA_DIRS=" + Quote((root_ / "system").string() + ":/usr/share");
  auto o = Tool(Quote(saver_.string()) + " --name Holidays", dirs);
  ASSERT_EQ(o.exit_code, 0) << o.output;
  const fs::path entry = root_ / "system/applications/screensavers/velora-holidays.desktop";
  EXPECT_NE(Read(entry).find("\nName=Holidays\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(Xscreensaver()));  // no XScreenSaver on the PATH
  // The removal repeats the name and the data folders, since the entry's path was built from both.
  o = Tool(Quote(saver_.string()) + " --name Holidays --remove", dirs);
  EXPECT_EQ(o.exit_code, 0) << o.output;
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(InstallSaverTest, RefusesWhatItCannotRegister) {
  struct Case {
    const char* what;
    // Called just before its case runs, not when the table is built. The cases share one fixture
    // and what they set up adds up, so "no daemon" has to come first: later ones put daemons on
    // the PATH.
    std::function<std::string()> arrange;  // the arguments
    const char* says;
  };
  const Case cases[] = {
      {"no daemon", [&] { return Quote(saver_.string()) + " --user"; }, "no screen-saver daemon"},
      {"not a saver",
       [&] {
         Daemon("xscreensaver");
         Write(root_ / "plain", "#!/bin/sh\n", true);
         return Quote((root_ / "plain").string()) + " --user";
       },
       "carries no saver's content"},
      {"missing", [&] { return Quote((root_ / "gone.scr").string()); }, "does not exist"},
      {"another file in the entry's place",
       [&] {
         Daemon("mate-screensaver");
         fs::create_directories(Entry().parent_path());
         Write(Entry(), "[Desktop Entry]\nName=Someone else's\n", false);
         return Quote(saver_.string()) + " --user";
       },
       "is not this saver's"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string arguments = c.arrange();
    const auto o = Tool(arguments);
    EXPECT_EQ(o.exit_code, 1) << o.output;
    EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
  }
  // By the last case both xscreensaver and mate-screensaver are on the PATH, so this also shows
  // that a refusal over one daemon's entry leaves nothing written for the other.
  EXPECT_FALSE(fs::exists(Xscreensaver()));
  EXPECT_EQ(Read(Entry()), "[Desktop Entry]\nName=Someone else's\n");
}

}  // namespace
}  // namespace velora::tools
