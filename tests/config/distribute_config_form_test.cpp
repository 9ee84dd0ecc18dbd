// The settings dialog's model over a headless platform: what the controls show, the
// enabling rule, what OK stores in the settings file and the user store, and Cancel.
#include "config/distribute_config_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "host/saver_settings.h"
#include "platform/common/null_services.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/memory_user_store.h"
#include "platform/log.h"

namespace velora::config {
namespace {

namespace fs = std::filesystem;
using platform::DialogLinkId;
using platform::DialogResult;
using platform::DialogTab;
using platform::SettingsDialogEvents;
using platform::SettingsDialogState;

// Drives the form on a headless platform whose view and user store live in memory, with real files
// in a temporary folder. Many tests go one way: Load writes an ini text and fills the settings
// from it, Show fills the dialog state, and the test reads that state or changes it and presses
// OK. Tests of a whole run give the view a script that plays the user and call RunSettingsDialog
// instead. Results are read back from the settings file, the user store, the log, or the view's
// lists of errors and opened addresses.
constexpr std::string_view kOverridesKey = "\\Software\\Quenmark\\Holiday.scr";

// A saver without a package named Holiday.scr in a temporary folder, its settings file
// Holiday.002 beside it.
class ConfigFormTest : public ::testing::Test {
 protected:
  ConfigFormTest() : platform_(platform::headless::CreateHeadlessPlatform()), context_(platform_) {
    // The random suffix keeps this folder apart from that of another test process running at the
    // same time.
    dir_ = fs::temp_directory_path() /
           ("velora-config-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_ / "install");
    // Ends in the delimiter, so file names can be appended to it directly.
    folder_ = paths::IncludeTrailingDelimiter(files::PathToU8(dir_),
                                              context_.conventions().path_delimiter);
    context_.arguments = {folder_ + "Holiday.scr"};
    context_.paths.ProgramFile = folder_ + "Holiday.scr";
    context_.paths.ProgramFolder = folder_;
    context_.paths.InstallFolder = folder_ + "install" + context_.conventions().path_delimiter;
    context_.paths.SettingsFile = folder_ + "Holiday.002";
  }
  ~ConfigFormTest() override {
    // The overload with an error code does not throw when the folder cannot be removed; an
    // exception leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Writes the settings file and reads it as start-up does.
  void Load(const std::string& ini) {
    WriteFile(context_.paths.SettingsFile, ini);
    context_.store.LoadFile(context_.paths.SettingsFile);
    host::ReadSaverSettings(context_.store, context_.paths.InstallFolder,
                            context_.conventions().path_delimiter, context_.settings);
  }
  // Replaces the whole file. Binary mode keeps the bytes as given, without newline translation on
  // Windows, and the temporary stream is closed at the end of the statement, so a read right after
  // it sees everything.
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(files::U8Path(path), std::ios::binary) << bytes;
  }
  // A file that cannot be read gives a marker text, so comparing the bytes before and after also
  // notices a file that has vanished.
  std::string SettingsFileBytes() {
    return files::ReadWholeFile(context_.paths.SettingsFile).value_or("<missing>");
  }
  // Hands out the form's own state, not a copy: a change made through this reference is what a
  // following _BtnOKClick stores. Tests that want to edit or keep a snapshot copy it into a value.
  SettingsDialogState& Show() {
    form_.FormShow();
    return form_.state();
  }
  // The cast holds only while platform_.dialog is the view that CreateHeadlessPlatform installed.
  platform::headless::HeadlessDialogView& view() {
    return static_cast<platform::headless::HeadlessDialogView&>(*platform_.dialog);
  }
  platform::headless::MemoryUserStore& user_store() {
    return static_cast<platform::headless::MemoryUserStore&>(*platform_.user_store);
  }
  // Lets a test set fields after Load, such as the music and feed lists, or reset them all before
  // it.
  host::TSaverSetting& settings() { return context_.settings; }

  // The order of these members counts: the context is built from the platform and the form from
  // the context. All three exist before the constructor's body fills in the paths, and they are
  // destroyed in reverse.
  platform::Platform platform_;
  host::SaverContext context_;
  TDistributeConfigForm form_{context_};
  fs::path dir_;
  std::string folder_;
};

// The right column of the options: which boxes show, where the caption box sits.
struct ColumnCase {
  const char* name;
  int position;
  bool captions_section;
  bool music;
  bool feeds;
  bool expect_caption;
  // Compared only when expect_caption is true; the rows that hide the box hold 0 here.
  int expect_caption_top;
  // The setting's value after the dialog has been shown. It differs from position in one row,
  // CaptionsSectionOnly, where 0 becomes 3.
  int expect_position;
};

class RightColumnTest : public ConfigFormTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(RightColumnTest, ShowsTheBoxesTheSaverHasContentFor) {
  const ColumnCase& c = GetParam();
  std::string ini = "[Caption]\nPosition=" + std::to_string(c.position) + "\nForceHide=0\n";
  if (c.captions_section) ini += "[captions]\na.jpg=A beach\n";
  Load(ini);
  // The lists must be filled before Show, which decides from them whether a box appears. The ticks
  // come from PlayMusic and UseFeed instead and are checked even for a hidden box.
  if (c.music) settings().MusicList = {"song.mp3"};
  if (c.feeds) settings().FeedList = {"https://news.example/feed"};
  settings().PlayMusic = true;
  settings().UseFeed = false;
  const SettingsDialogState& d = Show();
  EXPECT_EQ(d.caption_check.visible, c.expect_caption);
  if (c.expect_caption) {
    EXPECT_EQ(d.caption_check.top, c.expect_caption_top);
    EXPECT_EQ(d.caption_check.left, 296);
    EXPECT_TRUE(d.caption_check.checked);  // ForceHide off
  }
  EXPECT_EQ(d.play_music.visible, c.music);
  EXPECT_TRUE(d.play_music.checked);
  EXPECT_EQ(d.rss.visible, c.feeds);
  EXPECT_FALSE(d.rss.checked);
  // Showing the dialog is enough to change this setting: Position=0 with a [captions] section
  // turns into 3, while 0 without the section, or a position already set, stays as it was.
  EXPECT_EQ(settings().Position, c.expect_position);
}

// The caption box appears for a position other than 0 or for a [captions] section. It sits at 157,
// except with music and no feeds, where it moves up to 147. The lambda makes each name part of a
// test name, so names must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, RightColumnTest,
    ::testing::Values(ColumnCase{"NothingConfigured", 0, false, false, false, false, 0, 0},
                      ColumnCase{"CaptionsSectionOnly", 0, true, false, false, true, 157, 3},
                      ColumnCase{"PositionSet", 2, false, false, false, true, 157, 2},
                      ColumnCase{"MusicNoFeedsMovesCaptionUp", 1, false, true, false, true, 147, 1},
                      ColumnCase{"MusicAndFeeds", 1, false, true, true, true, 157, 1},
                      ColumnCase{"FeedsNoMusic", 4, false, false, true, true, 157, 4},
                      ColumnCase{"MusicWithoutCaptions", 0, false, true, false, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The first two fields are the ticks the user sets; enabled is what the three exit conditions must
// then be.
struct ExitCase {
  bool show_cursor;
  bool esc;
  bool enabled;
};

class ExitRuleTest : public ConfigFormTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitRuleTest, CursorOrEscGreysTheExitConditionsKeepingTheirTicks) {
  Load("[Set]\nMouseMove=1\nMousePress=0\nKeyboardPress=1\n");
  // A copy on purpose: ExitCheckClicked applies the rule to the state it is given, so the outcome
  // is read from d and not from the form.
  SettingsDialogState d = Show();
  EXPECT_TRUE(d.mouse_move.enabled);
  d.show_cursor.checked = GetParam().show_cursor;
  d.esc_key.checked = GetParam().esc;
  form_.ExitCheckClicked(d);
  for (const auto* box : {&d.mouse_move, &d.mouse_press, &d.keyboard})
    EXPECT_EQ(box->enabled, GetParam().enabled);
  // The two boxes that cause the greying stay enabled themselves, or the user could not undo the
  // choice.
  EXPECT_TRUE(d.show_cursor.enabled);
  EXPECT_TRUE(d.esc_key.enabled);
  // The ticks are still those of the ini text, 1, 0 and 1: greying a box must not clear it, since
  // OK stores the tick.
  EXPECT_TRUE(d.mouse_move.checked);
  EXPECT_FALSE(d.mouse_press.checked);
  EXPECT_TRUE(d.keyboard.checked);
}

// The full truth table: the conditions are enabled only while both boxes are unticked.
INSTANTIATE_TEST_SUITE_P(Cases, ExitRuleTest,
                         ::testing::Values(ExitCase{false, false, true},
                                           ExitCase{true, false, false},
                                           ExitCase{false, true, false},
                                           ExitCase{true, true, false}));

TEST_F(ConfigFormTest, ExitBoxesStartFromTheSettingsAndTheRuleRunsOnce) {
  Load("[Set]\nMouseMove=0\nMousePress=1\nKeyboardPress=0\nShowCursor=0\nOnlyEscKeyExit=1\n");
  const SettingsDialogState& d = Show();
  EXPECT_FALSE(d.mouse_move.checked);
  EXPECT_TRUE(d.mouse_press.checked);
  EXPECT_FALSE(d.keyboard.checked);
  EXPECT_FALSE(d.show_cursor.checked);
  EXPECT_TRUE(d.esc_key.checked);
  // Nothing was clicked here. Show applies the rule itself, so OnlyEscKeyExit=1 has the conditions
  // greyed from the start.
  EXPECT_FALSE(d.mouse_move.enabled);
  EXPECT_EQ(d.active_tab, DialogTab::kOptions);
  EXPECT_EQ(d.caption, "Image Saver Setting");
}

// The title area's labels: texts, places and what a click opens.
struct LabelCase {
  const char* name;
  const char* website;
  const char* email;
  const char* website_text;
  // An empty optional means that the label has no address to open.
  std::optional<std::string> website_opens;
  std::optional<std::string> author_opens;
  // The author stands at 36 above a filled website label, and at 51, the place of that label, when
  // there is neither a web site nor a mail address.
  int author_top;
};

class TitleLabelTest : public ConfigFormTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(TitleLabelTest, ShowsAndOpensTheWebSiteAndMail) {
  const LabelCase& c = GetParam();
  Load(std::string("[Set]\nScrName=Holiday\nAuthor=Ann Maker\nWebsite=") + c.website +
       "\nScrEmail=" + c.email + "\n");
  const SettingsDialogState& d = Show();
  EXPECT_EQ(d.title, "Holiday");
  EXPECT_EQ(d.author.text, "Ann Maker");
  EXPECT_EQ(d.website.text, c.website_text);
  EXPECT_EQ(d.website.top, 51);
  EXPECT_EQ(d.author.top, c.author_top);
  EXPECT_EQ(form_.LinkAddress(DialogLinkId::kWebsite), c.website_opens);
  EXPECT_EQ(form_.LinkAddress(DialogLinkId::kAuthor), c.author_opens);
  // The author label looks like a link exactly when it has an address to open.
  EXPECT_EQ(d.author.link_style, c.author_opens.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleLabelTest,
    ::testing::Values(
        LabelCase{"HttpPrefixHidden", "HTTP://photos.example/x", "", "photos.example/x",
                  "HTTP://photos.example/x", std::nullopt, 36},
        LabelCase{"HttpsShownWhole", "https://photos.example", "", "https://photos.example",
                  "https://photos.example", std::nullopt, 36},
        LabelCase{"NoScheme", "photos.example", "", "photos.example", "http://photos.example",
                  std::nullopt, 36},
        LabelCase{"MailOnly", "", "ann@mail.example", "ann@mail.example", "mailto:ann@mail.example",
                  std::nullopt, 36},
        LabelCase{"WebAndMail", "http://photos.example", "ann@mail.example", "photos.example",
                  "http://photos.example", "mailto:ann@mail.example", 36},
        LabelCase{"NeitherMovesAuthorDown", "", "", "", std::nullopt, std::nullopt, 51},
        // Only web and mail addresses open: never a file or a program.
        LabelCase{"FileRefused", "file:///etc/passwd", "", "file:///etc/passwd", std::nullopt,
                  std::nullopt, 36},
        LabelCase{"MailHeadersEscaped", "", "ann@mail.example?attach=/etc/passwd",
                  "ann@mail.example?attach=/etc/passwd",
                  "mailto:ann@mail.example%3Fattach=/etc/passwd", std::nullopt, 36}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFormTest, LongWebAddressShowsAtMostAHundredCharacters) {
  const std::string host(150, 'w');
  Load("[Set]\nWebsite=http://" + host + "\n");
  const SettingsDialogState& d = Show();
  EXPECT_EQ(d.website.text, host.substr(0, 100));
  EXPECT_EQ(form_.LinkAddress(DialogLinkId::kWebsite), "http://" + host);
}

TEST(OpenableAddressTest, OpensOnlyWebAndMailAddresses) {
  EXPECT_EQ(OpenableAddress("www.photos.example"), "http://www.photos.example");
  // Spaces around the address are dropped.
  EXPECT_EQ(OpenableAddress(" https://a.example/p?q=1 "), "https://a.example/p?q=1");
  // The scheme comes out in lower case, and the space inside the address is escaped rather than
  // refused.
  EXPECT_EQ(OpenableAddress("MAILTO:a b@c.example"), "mailto:a%20b@c.example");
  // Covers an empty text, a mail scheme with no address, other schemes, Windows, Unix, network and
  // relative paths, and a line break inside a web address that is otherwise fine. The last entry
  // shows that a space, escaped in a mail address, makes a bare web address fail.
  for (const char* refused :
       {"", "mailto:", "file:///x", "javascript:alert(1)", "C:\\x.exe", "/usr/bin/xterm",
        "\\\\server\\share\\x.exe", "../x", "smb://h/s", "http://a.example/\nx", "a b.example"})
    EXPECT_EQ(OpenableAddress(refused), std::nullopt) << refused;
}

TEST_F(ConfigFormTest, MakerLineFollowsHideAndResell) {
  for (const auto& [ini, visible] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"[Set]\nHideVeloraText=1\n", false}, {"[Set]\nresell=1\n", false}}) {
    // Each turn starts from default settings, so a flag set by the turn before cannot decide this
    // one.
    settings() = {};
    Load(ini);
    const SettingsDialogState& d = Show();
    EXPECT_EQ(d.powered_by.visible, visible) << ini;
    EXPECT_EQ(d.maker_site.visible, visible) << ini;
    // The text is filled in even when the label is hidden, but the link below has an address only
    // while the line is visible.
    EXPECT_EQ(d.powered_by.text, "- Powered by");
    EXPECT_EQ(form_.LinkAddress(DialogLinkId::kMakerSite).has_value(), visible);
  }
}

TEST_F(ConfigFormTest, NoUserSettingShowsOnlyTheReadme) {
  Load("[Set]\nNoUserSetting=1\n");
  SettingsDialogState d = Show();
  EXPECT_FALSE(d.options_tab);
  EXPECT_FALSE(d.exit_tab);
  EXPECT_FALSE(d.readme_tab);  // no read-me file
  // With the other two tabs off, the read-me tab is the active one even though it is hidden itself
  // for lack of a file.
  EXPECT_EQ(d.active_tab, DialogTab::kReadme);

  WriteFile(context_.paths.InstallFolder + "readme.txt", "Enjoy the pictures.\r\n");
  // d is a copy, so it has to be taken again. Each Show looks for the file anew and finds one
  // written since the last.
  d = Show();
  EXPECT_TRUE(d.readme_tab);
  EXPECT_EQ(d.readme, "Enjoy the pictures.\r\n");
}

TEST_F(ConfigFormTest, ReadmeComesFromTheInstallFolderAndSurvivesBadFiles) {
  Load("");
  const std::string readme = context_.paths.InstallFolder + "readme.txt";
  WriteFile(readme, "Caf\xE9 photos");  // ANSI text
  // The single byte E9 is not valid UTF-8 on its own; the dialog's text holds the same letter as
  // the two UTF-8 bytes C3 A9.
  EXPECT_EQ(Show().readme, "Caf\xC3\xA9 photos");
  // The explicit length of 16 keeps the zero bytes, at which a plain literal would end. Picture
  // data under the read-me's name must give an empty text, not garbage.
  WriteFile(readme, std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  EXPECT_EQ(Show().readme, "");
  WriteFile(readme, std::string("\xFF\xFEH\0i\0", 6));  // UTF-16 with its mark
  EXPECT_EQ(Show().readme, "Hi");
  // Three times the limit: the text must hold the first kReadmeLimit characters followed by a
  // short notice, under 100 characters, that says it is too long.
  WriteFile(readme, std::string(kReadmeLimit * 3, 'x'));
  const std::string huge = Show().readme;
  EXPECT_EQ(huge.substr(0, kReadmeLimit), std::string(kReadmeLimit, 'x'));
  EXPECT_LT(huge.size(), kReadmeLimit + 100);
  EXPECT_NE(huge.find("too long"), std::string::npos);
}

// The fit-mode and order lists, and what OK stores from them.
TEST_F(ConfigFormTest, ListsSelectTheStoredItemAndOkKeepsValuesWithoutAnItem) {
  struct Case {
    int size;
    int sequence;
    // Both indexes are -1 where the stored number has no item in its list.
    int size_index;
    int sequence_index;
  };
  // Each list has three items, numbered 0 to 2. So size 3 or 4 and sequence 7 select nothing,
  // while Case{3, 2, -1, 2} still selects the sequence's last item.
  for (const Case c : {Case{0, 0, 0, 0}, Case{2, 1, 2, 1}, Case{3, 2, -1, 2}, Case{4, 7, -1, -1}}) {
    Load("[Set]\nImageSize=" + std::to_string(c.size) +
         "\nImageSequence=" + std::to_string(c.sequence) + "\n");
    // Has to be a reference, since the index set further down must reach the form for the second
    // OK.
    SettingsDialogState& d = Show();
    EXPECT_EQ(d.size_index, c.size_index) << c.size;
    EXPECT_EQ(d.sequence_index, c.sequence_index) << c.sequence;
    // OK with nothing selected must leave the stored number alone: ImageSize 3 stays 3 and does
    // not turn into -1 or 0.
    ASSERT_EQ(form_._BtnOKClick(), StoreResult::kStored);
    EXPECT_EQ(settings().ImageSize, c.size);
    EXPECT_EQ(settings().ImageSequence, c.sequence);
    d.size_index = 1;  // the user picks "Original"
    ASSERT_EQ(form_._BtnOKClick(), StoreResult::kStored);
    EXPECT_EQ(settings().ImageSize, 1);
  }
  // An item's index is the number kept in the settings file, so reordering these texts would
  // change what existing files mean.
  EXPECT_EQ(form_.state().size_items,
            (std::vector<std::string>{"Optimization", "Original", "Stretch"}));
  EXPECT_EQ(form_.state().sequence_items,
            (std::vector<std::string>{"In order", "Shuffle", "Intelligent Random"}));
}

TEST_F(ConfigFormTest, SpinBoxesHoldTheirValuesWithinTheirLimits) {
  // Speed is held within 1 to 5 and interval within 1 to 1000: a stored 0 shows as 1, 9 shows as
  // 5, and 5000 as 1000.
  for (const auto& [speed, interval, shown_speed, shown_interval] :
       std::vector<std::tuple<int, int, int, int>>{
           {4, 30, 4, 30}, {0, 0, 1, 1}, {9, 5000, 5, 1000}}) {
    Load("[Set]\nEffectSpeed2=" + std::to_string(speed) +
         "\nImageInterval=" + std::to_string(interval) + "\n");
    const SettingsDialogState& d = Show();
    EXPECT_EQ(d.speed, shown_speed);
    EXPECT_EQ(d.interval, shown_interval);
  }
}

// The user changes every control and presses OK.
void ChangeEverything(SettingsDialogState& d) {
  // The tests below look these values up by number in the file and in the user store, so a change
  // here has to be made there too.
  d.mouse_move.checked = false;
  d.mouse_press.checked = false;
  d.keyboard.checked = true;
  d.show_cursor.checked = true;
  d.esc_key.checked = false;
  d.interval = 42;
  d.size_index = 2;
  d.sequence_index = 0;
  d.speed = 5;
  d.play_music.checked = false;
  d.rss.checked = true;
  // The box means the reverse of the file's ForceHide: unticked is stored as ForceHide=1.
  d.caption_check.checked = false;
}

// A system without a settings dialog (its null view) shows none, and the caller is told
// so that it can say why.
TEST_F(ConfigFormTest, WithoutADialogViewTheSettingsDialogIsNotAvailable) {
  Load("[Set]\nImageInterval=7\n");
  // From here on view() must not be called, because platform_.dialog is no longer the headless
  // view it casts to.
  platform_.dialog = platform::CreateNoDialogView();
  EXPECT_FALSE(RunSettingsDialog(context_));
}

TEST_F(ConfigFormTest, OkWritesTheSettingsFileAndWithoutPackageNotTheUserStore) {
  // The [Other] section means nothing to the dialog; it is there to show that saving keeps entries
  // it does not know.
  Load("; a comment\n[captions]\na.jpg=Beach\n[Other]\nKeep=me\n");
  settings().MusicList = {"a.mp3"};
  // The script plays the user while RunSettingsDialog runs. OkClicked does the storing and tells
  // whether the dialog may close; the returned value says how the dialog ended.
  view().set_script([](SettingsDialogState& d, SettingsDialogEvents& events) {
    ChangeEverything(d);
    EXPECT_TRUE(events.OkClicked(d));
    return DialogResult::kOk;
  });
  ASSERT_TRUE(RunSettingsDialog(context_));
  // A fresh store reads the file from disk, so the checks cannot pass on values that exist only in
  // memory. The default "?" equals none of the expected values and so exposes a missing entry.
  host::SettingsStore saved;
  ASSERT_TRUE(saved.LoadFile(context_.paths.SettingsFile));
  EXPECT_EQ(saved.ReadString("Set", "MouseMove", "?"), "0");
  EXPECT_EQ(saved.ReadString("Set", "MousePress", "?"), "0");
  EXPECT_EQ(saved.ReadString("Set", "KeyboardPress", "?"), "1");
  EXPECT_EQ(saved.ReadString("Set", "ShowCursor", "?"), "1");
  EXPECT_EQ(saved.ReadString("Set", "OnlyEscKeyExit", "?"), "0");
  EXPECT_EQ(saved.ReadString("Set", "ImageInterval", "?"), "42");
  EXPECT_EQ(saved.ReadString("Set", "ImageSize", "?"), "2");
  EXPECT_EQ(saved.ReadString("Set", "ImageSequence", "?"), "0");
  EXPECT_EQ(saved.ReadString("Set", "EffectSpeed2", "?"), "5");
  EXPECT_EQ(saved.ReadString("Set", "PlayMusic", "?"), "0");
  EXPECT_EQ(saved.ReadString("Set", "UseFeed", "?"), "1");
  EXPECT_EQ(saved.ReadString("Caption", "ForceHide", "?"), "1");
  // Captions configured by the section alone: the caption box moved Position 0 to 3.
  EXPECT_EQ(saved.ReadString("Caption", "Position", "?"), "3");
  EXPECT_EQ(saved.ReadString("Other", "Keep", "?"), "me");
  EXPECT_EQ(saved.ReadString("captions", "a.jpg", "?"), "Beach");
  // PackageFound was left alone in this test, so OK must not have created the key.
  EXPECT_EQ(user_store().OpenKey(kOverridesKey, false), nullptr);
  EXPECT_TRUE(view().errors().empty());
}

TEST_F(ConfigFormTest, OkWithAPackageAlsoWritesTheUserStore) {
  Load("");
  // This flag alone makes OK write the user store as well. The key's path ends in the saver's file
  // name, Holiday.scr.
  context_.run.PackageFound = true;
  view().set_script([](SettingsDialogState& d, SettingsDialogEvents& events) {
    ChangeEverything(d);
    EXPECT_TRUE(events.OkClicked(d));
    return DialogResult::kOk;
  });
  ASSERT_TRUE(RunSettingsDialog(context_));
  const auto key = user_store().OpenKey(kOverridesKey, false);
  ASSERT_NE(key, nullptr);
  // The exit conditions have other names here than in the file, such as MouseMoveExit for
  // MouseMove, and the values are numbers instead of text.
  const std::vector<std::pair<const char*, std::uint32_t>> expected = {
      {"MouseMoveExit", 0}, {"MousePressExit", 0}, {"KeyboardPressExit", 1},
      {"ShowCursor", 1},    {"OnlyEscKeyExit", 0}, {"ImageInterval", 42},
      {"ImageSize", 2},     {"ImageSequence", 0},  {"EffectSpeed2", 5},
      {"PlayMusic", 0},     {"UseFeed", 1},        {"CaptionForceHide", 0}};
  for (const auto& [name, value] : expected) EXPECT_EQ(key->ReadDword(name), value) << name;
  // The user store comes on top of the settings file and does not replace it.
  EXPECT_NE(SettingsFileBytes().find("ImageInterval=42"), std::string::npos);
}

TEST_F(ConfigFormTest, CancelAndClosingStoreNothing) {
  Load("[Set]\nImageInterval=7\n");
  // With a package, OK would write both places, so an absent key below is due to the cancelling
  // and not to a missing package.
  context_.run.PackageFound = true;
  const std::string before = SettingsFileBytes();
  view().set_script([](SettingsDialogState& d, SettingsDialogEvents&) {
    // The state is changed all the same, so there is something that could wrongly be stored.
    ChangeEverything(d);
    return DialogResult::kCancel;
  });
  // True means that a dialog was shown, not that OK was pressed.
  ASSERT_TRUE(RunSettingsDialog(context_));
  EXPECT_EQ(view().runs(), 1);
  EXPECT_EQ(SettingsFileBytes(), before);
  EXPECT_EQ(user_store().OpenKey(kOverridesKey, false), nullptr);
}

TEST_F(ConfigFormTest, UnwritableSettingsFileKeepsTheDialogOpenAndLosesNothing) {
  // The settings file's folder disappears while the dialog is open.
  context_.paths.SettingsFile =
      folder_ + "gone" + context_.conventions().path_delimiter + "Holiday.002";
  // The folder has to exist while Load writes the file into it, and goes away before the dialog
  // tries to save.
  fs::create_directories(dir_ / "gone");
  Load("[Set]\nImageInterval=7\n");
  fs::remove_all(dir_ / "gone");
  int ok_presses = 0;
  view().set_script([&](SettingsDialogState& d, SettingsDialogEvents& events) {
    ChangeEverything(d);
    ++ok_presses;
    EXPECT_FALSE(events.OkClicked(d));  // the dialog stays open
    // A failed OK does not end the dialog, so the script leaves it by cancelling.
    return DialogResult::kCancel;
  });
  ASSERT_TRUE(RunSettingsDialog(context_));
  EXPECT_EQ(ok_presses, 1);
  ASSERT_EQ(view().errors().size(), 1u);
  EXPECT_NE(view().errors()[0].find("could not be saved"), std::string::npos);
  EXPECT_NE(view().errors()[0].find("Holiday.002"), std::string::npos);
  // The failed save must not have brought the folder back.
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(ConfigFormTest, FailedSaveLeavesTheOldFileWhole) {
  Load("[Set]\nImageInterval=7\n");
  const std::string before = SettingsFileBytes();
  // A folder in the way of the temporary file's rename makes the save fail.
  const fs::path file = files::U8Path(context_.paths.SettingsFile);
  // The old file moves aside to "kept", and a folder that is not empty takes its name; a file
  // cannot be renamed over such a folder.
  fs::rename(file, dir_ / "kept");
  fs::create_directories(file / "blocker");
  Show();
  EXPECT_EQ(form_._BtnOKClick(), StoreResult::kSettingsFileFailed);
  EXPECT_EQ(files::ReadWholeFile(files::PathToU8(dir_ / "kept")), before);
}

TEST_F(ConfigFormTest, UnwritableUserStoreIsReported) {
  Load("");
  context_.run.PackageFound = true;
  // Only the user store refuses writing; the settings file can still be saved, so the result names
  // the store that failed.
  user_store().set_read_only(true);
  Show();
  EXPECT_EQ(form_._BtnOKClick(), StoreResult::kUserStoreFailed);
  EXPECT_FALSE(form_.OkClicked(form_.state()));
  // Both calls above fail, yet the view gets a single message, so they must not each report one.
  ASSERT_EQ(view().errors().size(), 1u);
  EXPECT_NE(view().errors()[0].find("user settings store"), std::string::npos);
}

// The banner: shown when its picture loads, opened with "http://" when it has no scheme.
// A 2 x 1 BMP of 24 bits: a red and a blue pixel.
const std::string kTinyBmp(
    "BM\x3E\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0"
    "\0\0\0\0\x08\0\0\0\x13\x0B\0\0\x13\x0B\0\0\0\0\0\0\0\0\0\0"
    "\0\0\xFF\xFF\0\0\0\0",
    62);

TEST_F(ConfigFormTest, BannerShowsALoadablePictureAndOpensItsAddress) {
  const std::string picture = folder_ + "banner.bmp";
  WriteFile(picture, kTinyBmp);
  Load(
      "[Set]\nBuild_UseBanner=1\nBuild_HideTitle=1\nBuild_BannerTips=Visit us\n"
      "Build_BannerURL=shop.example/sale\nBuild_BannerImage=" +
      picture + "\n");
  SettingsDialogState d = Show();
  ASSERT_TRUE(d.banner_visible);
  ASSERT_EQ(d.banner.width, 2);
  ASSERT_EQ(d.banner.height, 1);
  // Blue, green, red: the red pixel, then the blue one.
  EXPECT_EQ(d.banner.pixels[2], 0xFF);
  // A pixel takes three bytes: index 2 is the red byte of the first pixel, and index 3 the blue
  // byte of the second.
  EXPECT_EQ(d.banner.pixels[3], 0xFF);
  // Measured by stride, because a row may be longer than the 6 bytes its two pixels need.
  EXPECT_EQ(d.banner.pixels.size(), static_cast<std::size_t>(d.banner.stride * d.banner.height));
  EXPECT_TRUE(d.banner_on_top);
  EXPECT_TRUE(d.banner_clickable);
  EXPECT_EQ(d.banner_tip, "Visit us");
  form_.BannerClicked();
  EXPECT_EQ(view().opened(), (std::vector<std::string>{"http://shop.example/sale"}));
}

// Collects the diagnostics log's lines while a test runs.
class LogCapture final : public platform::LogSink {
 public:
  // Keeps a reference only: the vector belongs to the fixture and must outlive the sink.
  explicit LogCapture(std::vector<std::string>& lines) : lines_(lines) {}
  // Copies the text, as the view need not stay valid after the call.
  void Write(std::string_view line) override { lines_.emplace_back(line); }

 private:
  std::vector<std::string>& lines_;
};

class LoggedConfigFormTest : public ConfigFormTest {
 protected:
  void SetUp() override { platform::SetLogSink(std::make_unique<LogCapture>(lines_)); }
  // The sink is shared by the whole program and writes into lines_, so it must be gone before the
  // fixture is destroyed.
  void TearDown() override { platform::SetLogSink(nullptr); }
  // The lines that name `subject` in the dialog's area.
  std::vector<std::string> LinesAbout(const std::string& subject) const {
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
      // The colon after the subject keeps a path from matching a longer one that begins with it.
      if (line.find("[dialog] " + subject + ":") != std::string::npos) found.push_back(line);
    }
    return found;
  }
  std::vector<std::string> lines_;
};

// A banner that is off shows nothing and reports nothing; one that cannot be found or
// decoded stays hidden and says why in the log, once.
TEST_F(LoggedConfigFormTest, BannerStaysHiddenWhenOffMissingOrNotAPicture) {
  const std::string not_picture = folder_ + "banner.jpg";
  WriteFile(not_picture, "this is not a picture");
  const std::string picture = folder_ + "banner.bmp";
  WriteFile(picture, kTinyBmp);
  const std::string missing = folder_ + "missing.bmp";
  struct Case {
    std::string ini;
    std::string subject;  // what the log names; empty: nothing is logged
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"[Set]\nBuild_UseBanner=0\nBuild_BannerImage=" + picture, "", ""},
           {"[Set]\nBuild_UseBanner=1\nBuild_BannerImage=" + missing, missing, "not found"},
           {"[Set]\nBuild_UseBanner=1\nBuild_BannerURL=http://x.example\nBuild_BannerImage=" +
                not_picture,
            not_picture, ""}}) {
    // The second turn meets the same broken banner again and must not add another line to the log.
    for (int turn = 0; turn < 2; ++turn) {
      settings() = {};
      Load(c.ini + "\nScrName=Holiday\n");
      const SettingsDialogState& d = Show();
      EXPECT_FALSE(d.banner_visible) << c.ini;
      EXPECT_EQ(d.title, "Holiday");
      // A click on a hidden banner must do nothing, even where Build_BannerURL is set; the check
      // for opened addresses follows after the loop.
      form_.BannerClicked();
    }
    if (c.subject.empty()) continue;
    const std::vector<std::string> lines = LinesAbout(c.subject);
    ASSERT_EQ(lines.size(), 1u) << c.ini;
    EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
  }
  EXPECT_TRUE(view().opened().empty());
  EXPECT_TRUE(LinesAbout(picture).empty());
  // One line for the missing file and one for the file that is no picture, although the form was
  // shown six times.
  EXPECT_EQ(lines_.size(), 2u);
}

// An address the system cannot open is reported; one it opens is not.
TEST_F(LoggedConfigFormTest, LinkTheSystemCannotOpenIsLogged) {
  const std::string picture = folder_ + "banner.bmp";
  WriteFile(picture, kTinyBmp);
  Load("[Set]\nBuild_UseBanner=1\nBuild_BannerURL=shop.example/sale\nBuild_BannerImage=" + picture +
       "\n");
  ASSERT_TRUE(Show().banner_visible);
  form_.BannerClicked();
  // The first click succeeds, and success leaves no trace in the log.
  EXPECT_TRUE(lines_.empty());
  view().set_open_fails(true);
  form_.BannerClicked();
  // The view counts the failed attempt too, which proves that the second click got as far as the
  // system.
  ASSERT_EQ(view().opened().size(), 2u);
  const std::vector<std::string> lines = LinesAbout("http://shop.example/sale");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("could not open"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace velora::config
