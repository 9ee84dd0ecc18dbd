// Tests of the settings record: defaults, reading, writing and the user's overrides.
#include "host/saver_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "host/settings_store.h"
#include "platform/headless/memory_user_store.h"

namespace velora::host {
namespace {

TSaverSetting ReadFrom(std::string_view file_text, std::string_view install = "/inst/",
                       char delimiter = '/') {
  SettingsStore store;
  store.LoadBytes(file_text);
  TSaverSetting s;
  ReadSaverSettings(store, install, delimiter, s);
  return s;
}

// Turns the set into its member numbers. Walking the bits from zero gives ascending order without
// repeats, so expected lists must be sorted too.
std::vector<int> Members(const EffectSet& set) {
  std::vector<int> v;
  for (std::size_t i = 0; i < set.size(); ++i)
    if (set[i]) v.push_back(static_cast<int>(i));
  return v;
}

// The 105 default effects, parsed here independently of the code under test.
std::vector<int> DefaultEffects() {
  // Unlike ParseEffectList, getline also returns a last item that has no comma after it. If the
  // default list lost its final comma, the two readings would differ and the comparison with
  // AllowedEffects would fail.
  std::vector<int> v;
  std::stringstream in{std::string(kDefaultEffectList)};
  std::string item;
  while (std::getline(in, item, ',')) v.push_back(std::stoi(item));
  // Members() reports in ascending order, so the list must be sorted before the two vectors can be
  // equal. A number listed twice would stay twice here and break the match.
  std::sort(v.begin(), v.end());
  return v;
}

// No section or key is present, so each value checked here is the fallback that the reader
// supplies. Other tests rely on these numbers to tell a changed field from an untouched one.
TEST(SaverSettingsTest, AnEmptyFileGivesTheDefaults) {
  const TSaverSetting s = ReadFrom("");
  EXPECT_EQ(s.ImageInterval, 3);
  EXPECT_EQ(s.EffectSpeed2, 3);
  EXPECT_EQ(s.ImageSequence, 1);
  EXPECT_EQ(s.ImageSize, 0);
  EXPECT_TRUE(s.PlayMusic);
  EXPECT_TRUE(s.LoopMusic);
  EXPECT_TRUE(s.MouseMove && s.MousePress && s.KeyboardPress);
  EXPECT_EQ(s.Position, 0);
  EXPECT_EQ(s.FontColor, 16777215);
  EXPECT_EQ(s.FontSize, 9);
  EXPECT_EQ(s.FontName, "MS Sans Serif");
  EXPECT_EQ(s.X, 10);
  EXPECT_EQ(s.Y, 10);
  EXPECT_EQ(s.BackgroundColor, 0);
  // Pins the count separately: without it, an effect lost from the default list would vanish from
  // both sides of the next comparison and go unnoticed.
  EXPECT_EQ(DefaultEffects().size(), 105u);
  EXPECT_EQ(Members(s.AllowedEffects), DefaultEffects());
  EXPECT_TRUE(s.PictureList.empty());
}

// One file text and the three fields expected from it. A field that the text doesn't set must keep
// its default: 3 for the interval, 0 for the other two.
struct KeyCase {
  const char* file;
  std::int32_t image_interval;
  std::uint8_t position;
  std::uint8_t image_size;
};

class KeyValueTest : public ::testing::TestWithParam<KeyCase> {};

// Checks the three fields in each case, so a key that spills into a neighbouring field fails as
// well.
TEST_P(KeyValueTest, ReadsKeysByTheFileRules) {
  const TSaverSetting s = ReadFrom(GetParam().file);
  EXPECT_EQ(s.ImageInterval, GetParam().image_interval);
  EXPECT_EQ(s.Position, GetParam().position);
  EXPECT_EQ(s.ImageSize, GetParam().image_size);
}

// Hexadecimal is accepted, text that is no number falls back to the default, and section and key
// names ignore case. Position is checked as a whole number before it is narrowed: 257 gives 0,
// though its low byte is 1. ImageSize has no such check, so 258 becomes 258 - 256 = 2 and -1
// becomes 255.
INSTANTIATE_TEST_SUITE_P(Cases, KeyValueTest,
                         ::testing::Values(KeyCase{"[Set]\nImageInterval=0x10\n", 16, 0, 0},
                                           KeyCase{"[Set]\nImageInterval=abc\n", 3, 0, 0},
                                           KeyCase{"[SET]\nimageinterval=8\n", 8, 0, 0},
                                           KeyCase{"[Caption]\nPosition=7\n", 3, 0, 0},
                                           KeyCase{"[Caption]\nPosition=-1\n", 3, 0, 0},
                                           KeyCase{"[Caption]\nPosition=5\n", 3, 5, 0},
                                           KeyCase{"[Caption]\nPosition=257\n", 3, 0, 0},
                                           // Byte fields keep the low eight bits.
                                           KeyCase{"[Set]\nImageSize=258\n", 3, 0, 2},
                                           KeyCase{"[Set]\nImageSize=-1\n", 3, 0, 255}));

struct EffectCase {
  const char* list;
  std::vector<int> members;
};

class EffectListTest : public ::testing::TestWithParam<EffectCase> {};

// A number counts only once the comma after it is reached. The list is printed on failure because
// the cases have no names.
TEST_P(EffectListTest, EachNumberNeedsItsComma) {
  EXPECT_EQ(Members(ParseEffectList(GetParam().list)), GetParam().members) << GetParam().list;
}

// In "1,2,3" the 3 is dropped for want of a comma. Items that are empty, not numeric or out of
// range are skipped without ending the parse, so "1,x,200,4," still yields 4. The highest member
// accepted is 175; 176 and -1 are left out. A repeated number sets the same bit again.
INSTANTIATE_TEST_SUITE_P(
    Cases, EffectListTest,
    ::testing::Values(EffectCase{"1,2,3", {1, 2}}, EffectCase{"1,2,3,", {1, 2, 3}},
                      EffectCase{"", {}}, EffectCase{"1,x,200,4,", {1, 4}},
                      EffectCase{"0,175,176,-1,", {0, 175}}, EffectCase{",,5,", {5}},
                      EffectCase{"173,174,", {173, 174}}, EffectCase{"3,3,", {3}}));

// A key that is present but empty means no effects at all, while a missing key means the default
// list. The reader must keep these two apart.
TEST(SaverSettingsTest, UseEffectsFromTheFile) {
  EXPECT_EQ(Members(ReadFrom("[set]\nuseeffects=1,2,3\n").AllowedEffects),
            (std::vector<int>{1, 2}));
  EXPECT_TRUE(ReadFrom("[Set]\nuseeffects=\n").AllowedEffects.none());
}

// The key is what follows the last backslash, slash or colon, with square brackets removed
// wherever they stand. Both kinds of slash count, whatever the platform running the test.
TEST(PictureKeyTest, FileNameWithoutBrackets) {
  EXPECT_EQ(PictureKey("C:\\Pics\\[Summer] beach.jpg"), "Summer beach.jpg");
  EXPECT_EQ(PictureKey("/home/u/a]b[c.png"), "abc.png");
  EXPECT_EQ(PictureKey("plain.jpg"), "plain.jpg");
  EXPECT_EQ(PictureKey("D:x.jpg"), "x.jpg");
}

TEST(SaverSettingsTest, BackgroundPathDefaultsBelowTheInstallFolder) {
  EXPECT_EQ(ReadFrom("", "INSTALL/", '/').Back_Image_Path, "INSTALL/background/");
  EXPECT_EQ(ReadFrom("", "C:\\Install\\", '\\').Back_Image_Path, "C:\\Install\\background\\");
  EXPECT_EQ(ReadFrom("[Set]\nBack_Image_Path=elsewhere\n").Back_Image_Path, "elsewhere");
}

// Every value the user store may hold, each set to a value that differs from the
// default so that a change shows.
void PutAllOverrides(platform::UserStore& store, const std::string& key) {
  // A failed ASSERT returns from this helper only, and needs it to return void; the calling test
  // would carry on.
  auto k = store.OpenKey(key, true);
  ASSERT_NE(k, nullptr);
  for (const char* name :
       {"UseFeed", "RandomFeed", "MouseMoveExit", "MousePressExit", "KeyboardPressExit",
        "ShowCursor", "OnlyEscKeyExit", "PlayMusic", "FlashMute", "VideoMute", "VideoShowStatus",
        "WebOffline", "WebOnline", "WebHideScrollBar", "WebFlatBorder", "WebStopPopup",
        "WebShowStatus", "WebLastPage"}) {
    // Booleans flip: true ones to 0, false ones to 1.
    const bool default_on =
        std::string(name).find("Exit") != std::string::npos || std::string(name) == "RandomFeed" ||
        std::string(name) == "PlayMusic" || std::string(name) == "WebHideScrollBar" ||
        std::string(name) == "WebFlatBorder" || std::string(name) == "WebStopPopup" ||
        std::string(name) == "WebShowStatus";
    // OnlyEscKeyExit is off by default but matches the "Exit" search above, so it is excluded here
    // and gets 1. The conditional applies to the whole && expression: 0 for flags that default to
    // on, 1 for the rest.
    k->WriteDword(name, default_on && std::string(name) != "OnlyEscKeyExit" ? 0 : 1);
  }
  // 77 differs from the defaults compared below (0, 1, 3, 10, 12 and 20), so a field holding 77
  // must have come from the user store.
  for (const char* name : {"BlogInterval", "BackgroundColor", "ImageInterval", "ImageSize",
                           "ImageSequence", "EffectSpeed2", "FlashSequence", "FlashSize",
                           "FlashQuality", "FlashColor", "FlashDownloadTime", "VideoSequence",
                           "VideoSize", "VideoDownloadTime", "WebSequence", "WebInterval"})
    k->WriteDword(name, 77);
  k->WriteDword("CaptionForceHide", 1);  // 1: captions shown
}

// Tells which groups of overrides a media kind reads. Groups marked false must keep the values
// from the settings file, even though the store holds values for them.
struct KindCase {
  std::uint8_t kind;
  bool picture_group;  // BackgroundColor, ImageInterval, ImageSize, ImageSequence, ...
  bool music;          // PlayMusic: kinds 0 and 3
  bool flash, video, web;
};

class OverridesTest : public ::testing::TestWithParam<KindCase> {};

// The store holds overrides for the four kinds at once, so a wrong group would show up as a
// changed field. ForceHide starts as 1 because the stored CaptionForceHide of 1 turns it off;
// starting from 0, reading it would change nothing.
TEST_P(OverridesTest, ReadsTheAlwaysGroupAndTheGroupOfTheKind) {
  platform::headless::MemoryUserStore store;
  PutAllOverrides(store, "\\Software\\Quenmark\\Holiday.scr");
  TSaverSetting s = ReadFrom("[Caption]\nForceHide=1\n");
  ReadUserOverrides(store, "Holiday.scr", static_cast<SaverMedia>(GetParam().kind), s);

  // Always read.
  EXPECT_FALSE(s.MouseMove);
  EXPECT_FALSE(s.MousePress);
  EXPECT_FALSE(s.KeyboardPress);
  EXPECT_TRUE(s.ShowCursor);
  EXPECT_TRUE(s.OnlyEscKeyExit);
  EXPECT_TRUE(s.UseFeed);
  EXPECT_FALSE(s.RandomFeed);
  EXPECT_EQ(s.BlogInterval, 77);

  const bool p = GetParam().picture_group;
  EXPECT_EQ(s.ImageInterval, p ? 77 : 3);
  EXPECT_EQ(s.BackgroundColor, p ? 77 : 0);
  EXPECT_EQ(s.ImageSize, p ? 77 : 0);
  EXPECT_EQ(s.ImageSequence, p ? 77 : 1);
  EXPECT_EQ(s.EffectSpeed2, p ? 77 : 3);
  EXPECT_EQ(s.ForceHide, !p);  // "CaptionForceHide" 1 shows captions
  // The store holds 0 and the default is on, so music stays on exactly for the kinds that don't
  // read this value.
  EXPECT_EQ(s.PlayMusic, !GetParam().music);

  EXPECT_EQ(s.FlashSize, GetParam().flash ? 77 : 0);
  EXPECT_EQ(s.FlashMute, GetParam().flash);
  EXPECT_EQ(s.VideoDownloadTime, GetParam().video ? 77 : 20);
  EXPECT_EQ(s.VideoShowStatus, GetParam().video);
  EXPECT_EQ(s.WebInterval, GetParam().web ? 77 : 10);
  EXPECT_EQ(s.WebLastPage, GetParam().web);
}

// Music is separate from the picture group because kind 3 reads PlayMusic along with the web
// values but none of the picture values.
INSTANTIATE_TEST_SUITE_P(Kinds, OverridesTest,
                         ::testing::Values(KindCase{0, true, true, false, false, false},
                                           KindCase{1, false, false, true, false, false},
                                           KindCase{2, false, false, false, true, false},
                                           KindCase{3, false, true, false, false, true}));

// The outcome depends on the reading order: UseFeed, then RandomFeed, then BlogInterval. The type
// error ends the reading, but what was already applied is kept and the caller sees no exception.
TEST(OverridesTest, StopsAtTheFirstUnreadableValue) {
  platform::headless::MemoryUserStore store;
  auto k = store.OpenKey("Software\\Quenmark\\Holiday.scr", true);
  k->WriteDword("UseFeed", 1);
  k->WriteString("RandomFeed", "not a number");  // a string where a DWORD belongs
  k->WriteDword("BlogInterval", 50);
  TSaverSetting s = ReadFrom("");
  ReadUserOverrides(store, "Holiday.scr", SaverMedia::kPictures, s);
  EXPECT_TRUE(s.UseFeed);         // applied before the error
  EXPECT_EQ(s.BlogInterval, 12);  // not reached
}

// Reading must open the key without creating it, or merely running a show would leave an empty key
// behind.
TEST(OverridesTest, MissingKeyChangesNothing) {
  platform::headless::MemoryUserStore store;
  TSaverSetting s = ReadFrom("");
  ReadUserOverrides(store, "Holiday.scr", SaverMedia::kPictures, s);
  EXPECT_EQ(s.ImageInterval, 3);
  EXPECT_EQ(store.keys().size(), 0u);  // not created by reading
}

TEST(OverridesTest, WriteStoresThePictureGroupAndReadsBack) {
  platform::headless::MemoryUserStore store;
  TSaverSetting s = ReadFrom("");
  s.ImageInterval = 9;
  s.ForceHide = true;
  s.MouseMove = false;
  ASSERT_TRUE(WriteUserOverrides(store, "Holiday.scr", s));
  auto k = store.OpenKey("\\Software\\Quenmark\\Holiday.scr", false);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->ReadDword("ImageInterval"), 9u);
  EXPECT_EQ(k->ReadDword("CaptionForceHide"), 0u);
  EXPECT_EQ(k->ReadDword("MouseMoveExit"), 0u);
  EXPECT_EQ(k->ReadDword("UseFeed"), 0u);
  EXPECT_FALSE(k->ValueExists("RandomFeed"));  // not written by the dialog
  std::vector<std::string> names;
  for (const auto& v : store.keys()[0].values) names.push_back(v.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "MouseMoveExit",  "MousePressExit",    "KeyboardPressExit", "ShowCursor",
                "OnlyEscKeyExit", "BackgroundColor",   "ImageInterval",     "ImageSize",
                "ImageSequence",  "EffectSpeed2",      "PlayMusic",         "CaptionForceHide",
                "UseFeed",        "PictureSubfolders", "NavigationKeys",    "PanZoom",
                "PanZoomScale",   "CaptionOutline",    "CaptionText",       "ImageEnlarge"}));

  store.set_read_only(true);
  EXPECT_FALSE(WriteUserOverrides(store, "Other.scr", s));
}

// The engine's own keys: defaults, read from the file, overridden by the user's choices in
// a picture saver.
TEST(OverridesTest, TheEngineKeysReadFromTheFileAndTheUserStore) {
  TSaverSetting s = ReadFrom("");
  EXPECT_TRUE(s.PictureSubfolders);
  EXPECT_FALSE(s.NavigationKeys);
  EXPECT_EQ(s.PanZoom, 0);
  EXPECT_EQ(s.PanZoomScale, 115);
  EXPECT_EQ(s.CaptionOutline, 0);
  EXPECT_EQ(s.CaptionText, 0);
  EXPECT_FALSE(s.ImageEnlarge);

  s = ReadFrom(
      "[Set]\nPictureSubfolders=0\nNavigationKeys=1\nPanZoom=40\nPanZoomScale=130\n"
      "CaptionOutline=2\nCaptionText=4\nImageEnlarge=1\n");
  EXPECT_FALSE(s.PictureSubfolders);
  EXPECT_TRUE(s.NavigationKeys);
  EXPECT_EQ(s.PanZoom, 40);
  EXPECT_EQ(s.PanZoomScale, 130);
  EXPECT_EQ(s.CaptionOutline, 2);
  EXPECT_EQ(s.CaptionText, 4);
  EXPECT_TRUE(s.ImageEnlarge);

  platform::headless::MemoryUserStore store;
  TSaverSetting mine = s;
  mine.NavigationKeys = false;
  mine.PanZoom = 75;
  mine.CaptionOutline = 1;
  ASSERT_TRUE(WriteUserOverrides(store, "Holiday.scr", mine));
  TSaverSetting read = s;
  ReadUserOverrides(store, "Holiday.scr", SaverMedia::kPictures, read);
  EXPECT_FALSE(read.NavigationKeys);
  EXPECT_EQ(read.PanZoom, 75);
  EXPECT_EQ(read.CaptionOutline, 1);
  EXPECT_EQ(read.PanZoomScale, 130);
}

TEST(WriteSettingsTest, WritesEveryKeyOfTheListAndKeepsTheRest) {
  const std::string file_text =
      "; comment\n[Set]\nImageInterval=5\nuseeffects=1,2,\nresell=1\nFutureKey=kept\n"
      "[captions]\na.jpg=Hello\n";
  SettingsStore store;
  store.LoadBytes(file_text);
  TSaverSetting s;
  ReadSaverSettings(store, "/inst/", '/', s);
  s.ImageInterval = 6;
  s.Position = 3;
  WriteSaverSettings(s, store);  // no file name: the save fails silently
  const std::string out = store.SaveBytes();
  EXPECT_EQ(out.find("; comment"), std::string::npos);
  EXPECT_NE(out.find("ImageInterval=6\n"), std::string::npos);
  EXPECT_NE(out.find("useeffects=1,2,\n"), std::string::npos);
  EXPECT_NE(out.find("resell=1\n"), std::string::npos);
  EXPECT_NE(out.find("FutureKey=kept\n"), std::string::npos);
  EXPECT_NE(out.find("[captions]\na.jpg=Hello\n"), std::string::npos);
  EXPECT_NE(out.find("[Caption]\nForceHide=0\nPosition=3\nX=10\nY=10\nFontName=MS Sans Serif\n"),
            std::string::npos);
  // The "Set" keys appear in the write order after the ones that were there.
  EXPECT_NE(out.find("FutureKey=kept\nBlogInterval=12\nRandomFeed=1\nUseFeed=0\nImageSize=0\n"),
            std::string::npos);
  EXPECT_NE(out.find("WebSameMonitor=1\n"), std::string::npos);
  for (const char* not_written : {"\nAuthor=", "\nBuild_BannerImage=", "\nBuild_UseStaticPreview="})
    EXPECT_EQ(out.find(not_written), std::string::npos) << not_written;

  // And the record reads back as it was written.
  SettingsStore again;
  again.LoadBytes(out);
  TSaverSetting t;
  ReadSaverSettings(again, "/inst/", '/', t);
  EXPECT_EQ(FormatSettingsRecord(t), FormatSettingsRecord(s));
}

TEST(FormatRecordTest, PrintsEveryFieldInDeclaredOrder) {
  TSaverSetting s = ReadFrom("[Set]\nuseeffects=12,3,\nInstallPassword=secret\n", "I/");
  std::string expected =
      "UseFeed=0\nRandomFeed=1\nBlogInterval=12\nImageSize=0\nAllowReverseTransition=0\n"
      "ClearOldImage=0\nImageInterval=3\nBackgroundColor=0\nPicturePath=\nPlayMusic=1\n"
      "RandomMusic=0\nLoopMusic=1\nMusicPath=\nEffectSpeed2=3\nAllowedEffects=3,12,\n"
      "ForceHide=0\nPosition=0\nX=10\nY=10\nFontName=MS Sans Serif\nFontSize=9\n"
      "FontColor=16777215\nFontBold=0\nFontItalic=0\nFontUnderline=0\nFontStrikeout=0\n"
      "MouseMove=1\nMousePress=1\nKeyboardPress=1\nShowCursor=0\nOnlyEscKeyExit=0\n"
      "FlashSize=0\nFlashQuality=1\nFlashColor=0\nFlashMute=0\nFlashStopTime=10\n"
      "FlashDownloadTime=20\nFlashPreview=1\nVideoSize=0\nVideoMute=0\nVideoDownloadTime=20\n"
      "VideoShowStatus=0\nVideoPreview=0\nWebImage=1\nWebSound=1\nWebVideo=1\nWebScript=1\n"
      "WebActiveX=1\nWebOffline=0\nWebOnline=0\nWebHideScrollBar=1\nWebFlatBorder=1\n"
      "WebStopPopup=1\nWebInterval=10\nWebMaxInterval=20\nWebShowStatus=1\nWebLastPage=0\n"
      "ScrName=Screensaver Setting\nRandomPosition=0\nresell=0\nBuildName=\nBuildAuthor=\n"
      "BuildWebsite=\nBuildEmail=\nIconFile=\nImageEncrypt=0\nHideVeloraText=0\n"
      "Build_NotCreateIcons=0\nBuild_DisableSetupPrompt=0\nNoUserSetting=0\n"
      "Back_Mode_UseColor=1\nBack_Image_UseTiled=1\nBack_Image_Filename=\n"
      "Back_Image_Path=" +
      s.Back_Image_Path +
      "\nAuthor=\nWebsite=\nScrEmail=\n"
      "MediaPlayerMp3=0\nTransparentMode=0\nTransparentModeColor=0\nShowSplash=0\n"
      "SplashImage=\nImageSameMonitor=1\nFlashSameMonitor=1\nVideoSameMonitor=1\n"
      "WebSameMonitor=1\nImageSequence=1\nFlashSequence=0\nVideoSequence=0\nWebSequence=0\n"
      "Build_UseBanner=0\nBuild_HideTitle=0\nBuild_BannerTips=\nBuild_BannerURL=\n"
      "Build_BannerImage=velorabanner.jpg\nBuild_UseStaticPreview=0\nBuild_StaticImage=\n"
      "Build_ReadmeText=\nBuild_AddPassword=0\nInstallPassword=********\n"
      "PictureSubfolders=1\nNavigationKeys=0\nPanZoom=0\nPanZoomScale=115\nCaptionOutline=0\n"
      "CaptionText=0\nImageEnlarge=0\n";
  EXPECT_EQ(FormatSettingsRecord(s), expected);
}

}  // namespace
}  // namespace velora::host
