// The settings record: its field table, reading and writing it, and the user's overrides.
#include "host/saver_settings.h"

#include <array>
#include <cstdlib>
#include <variant>

#include "common/paths.h"
#include "common/text.h"
#include "host/settings_store.h"
#include "platform/user_store.h"

namespace velora::host {

// Moves the settings record between memory, a keyed store, per-user override values and a
// printable text, driven by one table that gives each field its name, section, member pointer and
// default. Loading and printing walk that whole table, while saving and the overrides name fields
// in tables of their own and look them up in it. Overrides lie on top of loaded settings:
// ReadSaverSettings assigns every field that has a section, so ReadUserOverrides has to run after
// it or its values are lost. Numbers, bytes and booleans pass through one pair of helpers,
// NumericValue and SetNumeric.
const std::string_view kDefaultEffectList =
    "59,58,70,69,82,83,81,80,84,85,6,5,23,22,7,8,14,15,31,32,113,112,111,110,114,115,116,65,66,"
    "76,77,100,102,101,103,106,107,104,105,67,68,78,79,108,109,86,88,87,89,93,91,92,90,96,97,94,"
    "95,98,99,16,17,33,34,123,124,125,126,60,61,71,72,63,62,73,74,75,64,11,12,28,29,53,54,55,57,"
    "24,25,45,44,46,43,117,118,127,129,128,133,132,131,130,135,134,142,143,144,";

namespace {

using S = TSaverSetting;
using Member = std::variant<bool S::*, std::int32_t S::*, std::uint8_t S::*, std::string S::*,
                            StringList S::*, EffectSet S::*>;

constexpr std::string_view kSet = "Set";
constexpr std::string_view kCaption = "Caption";

// One field of the record: its name (the key's name), its section ("" when it is not
// read from a key) and its default.
struct Field {
  // Serves as key name, as lookup name for FieldNamed and as the label in the printout, so the
  // spelling must stay the same in all three uses.
  std::string_view name;
  std::string_view section;
  // The alternative held here decides how the field is read, written and printed; a new member
  // type needs a branch in each of those functions.
  Member member;
  // Used for booleans and bytes too: SetNumeric converts it, so 1 means true for a boolean.
  std::int32_t int_default = 0;
  // Read for string fields alone. Their table rows pass a 0 first just to reach this position.
  std::string_view text_default = {};
};

// The member's own name becomes the key name, so renaming a member in the record also renames its
// key, and values stored under the old one are no longer found. A row without defaults leaves a
// trailing comma in the braces, which the language allows.
#define VELORA_FIELD(name, section, ...)  \
  Field {                                 \
#name, section, &S::name, __VA_ARGS__ \
  }

// Every field in declared order.
const std::array kFields = {
    VELORA_FIELD(FeedList, ""),
    VELORA_FIELD(UseFeed, kSet, 0),
    VELORA_FIELD(RandomFeed, kSet, 1),
    VELORA_FIELD(BlogInterval, kSet, 12),
    VELORA_FIELD(PictureList, ""),
    VELORA_FIELD(ImageSize, kSet, 0),
    VELORA_FIELD(AllowReverseTransition, kSet, 0),
    VELORA_FIELD(ClearOldImage, kSet, 0),
    VELORA_FIELD(ImageInterval, kSet, 3),
    VELORA_FIELD(BackgroundColor, kSet, 0),
    VELORA_FIELD(PicturePath, kSet, 0, ""),
    VELORA_FIELD(MusicList, ""),
    VELORA_FIELD(PlayMusic, kSet, 1),
    VELORA_FIELD(RandomMusic, kSet, 0),
    VELORA_FIELD(LoopMusic, kSet, 1),
    VELORA_FIELD(MusicPath, kSet, 0, ""),
    VELORA_FIELD(EffectSpeed2, kSet, 3),
    VELORA_FIELD(AllowedEffects, kSet),
    VELORA_FIELD(ForceHide, kCaption, 0),
    VELORA_FIELD(Position, kCaption, 0),
    VELORA_FIELD(X, kCaption, 10),
    VELORA_FIELD(Y, kCaption, 10),
    VELORA_FIELD(FontName, kCaption, 0, "MS Sans Serif"),
    VELORA_FIELD(FontSize, kCaption, 9),
    VELORA_FIELD(FontColor, kCaption, 16777215),
    VELORA_FIELD(FontBold, kCaption, 0),
    VELORA_FIELD(FontItalic, kCaption, 0),
    VELORA_FIELD(FontUnderline, kCaption, 0),
    VELORA_FIELD(FontStrikeout, kCaption, 0),
    VELORA_FIELD(MouseMove, kSet, 1),
    VELORA_FIELD(MousePress, kSet, 1),
    VELORA_FIELD(KeyboardPress, kSet, 1),
    VELORA_FIELD(ShowCursor, kSet, 0),
    VELORA_FIELD(OnlyEscKeyExit, kSet, 0),
    VELORA_FIELD(FlashList, ""),
    VELORA_FIELD(FlashSize, kSet, 0),
    VELORA_FIELD(FlashQuality, kSet, 1),
    VELORA_FIELD(FlashColor, kSet, 0),
    VELORA_FIELD(FlashMute, kSet, 0),
    VELORA_FIELD(FlashStopTime, kSet, 10),
    VELORA_FIELD(FlashDownloadTime, kSet, 20),
    VELORA_FIELD(FlashPreview, kSet, 1),
    VELORA_FIELD(VideoList, ""),
    VELORA_FIELD(VideoSize, kSet, 0),
    VELORA_FIELD(VideoMute, kSet, 0),
    VELORA_FIELD(VideoDownloadTime, kSet, 20),
    VELORA_FIELD(VideoShowStatus, kSet, 0),
    VELORA_FIELD(VideoPreview, kSet, 0),
    VELORA_FIELD(WebList, ""),
    VELORA_FIELD(WebImage, kSet, 1),
    VELORA_FIELD(WebSound, kSet, 1),
    VELORA_FIELD(WebVideo, kSet, 1),
    VELORA_FIELD(WebScript, kSet, 1),
    VELORA_FIELD(WebActiveX, kSet, 1),
    VELORA_FIELD(WebOffline, kSet, 0),
    VELORA_FIELD(WebOnline, kSet, 0),
    VELORA_FIELD(WebHideScrollBar, kSet, 1),
    VELORA_FIELD(WebFlatBorder, kSet, 1),
    VELORA_FIELD(WebStopPopup, kSet, 1),
    VELORA_FIELD(WebInterval, kSet, 10),
    VELORA_FIELD(WebMaxInterval, kSet, 20),
    VELORA_FIELD(WebShowStatus, kSet, 1),
    VELORA_FIELD(WebLastPage, kSet, 0),
    VELORA_FIELD(ScrName, kSet, 0, "Screensaver Setting"),
    VELORA_FIELD(RandomPosition, kSet, 0),
    VELORA_FIELD(resell, kSet, 0),
    VELORA_FIELD(BuildName, kSet, 0, ""),
    VELORA_FIELD(BuildAuthor, kSet, 0, ""),
    VELORA_FIELD(BuildWebsite, kSet, 0, ""),
    VELORA_FIELD(BuildEmail, kSet, 0, ""),
    VELORA_FIELD(IconFile, kSet, 0, ""),
    VELORA_FIELD(ImageEncrypt, kSet, 0),
    VELORA_FIELD(HideVeloraText, kSet, 0),
    VELORA_FIELD(Build_NotCreateIcons, kSet, 0),
    VELORA_FIELD(Build_DisableSetupPrompt, kSet, 0),
    VELORA_FIELD(NoUserSetting, kSet, 0),
    VELORA_FIELD(ScrambledPictureTemp, ""),
    VELORA_FIELD(Back_Mode_UseColor, kSet, 1),
    VELORA_FIELD(Back_Image_UseTiled, kSet, 1),
    VELORA_FIELD(Back_Image_Filename, kSet, 0, ""),
    VELORA_FIELD(Back_Image_Path, kSet, 0, ""),  // default: the install folder's "background"
    VELORA_FIELD(Author, kSet, 0, ""),
    VELORA_FIELD(Website, kSet, 0, ""),
    VELORA_FIELD(ScrEmail, kSet, 0, ""),
    VELORA_FIELD(MediaPlayerMp3, kSet, 0),
    VELORA_FIELD(TransparentMode, kSet, 0),
    VELORA_FIELD(TransparentModeColor, kSet, 0),
    VELORA_FIELD(ShowSplash, kSet, 0),
    VELORA_FIELD(SplashImage, kSet, 0, ""),
    VELORA_FIELD(ImageSameMonitor, kSet, 1),
    VELORA_FIELD(FlashSameMonitor, kSet, 1),
    VELORA_FIELD(VideoSameMonitor, kSet, 1),
    VELORA_FIELD(WebSameMonitor, kSet, 1),
    VELORA_FIELD(ImageSequence, kSet, 1),
    VELORA_FIELD(FlashSequence, kSet, 0),
    VELORA_FIELD(VideoSequence, kSet, 0),
    VELORA_FIELD(WebSequence, kSet, 0),
    VELORA_FIELD(Build_UseBanner, kSet, 0),
    VELORA_FIELD(Build_HideTitle, kSet, 0),
    VELORA_FIELD(Build_BannerTips, kSet, 0, ""),
    VELORA_FIELD(Build_BannerURL, kSet, 0, ""),
    VELORA_FIELD(Build_BannerImage, kSet, 0, "velorabanner.jpg"),
    VELORA_FIELD(Build_UseStaticPreview, kSet, 0),
    VELORA_FIELD(Build_StaticImage, kSet, 0, ""),
    VELORA_FIELD(Build_ReadmeText, kSet, 0, ""),
    VELORA_FIELD(Build_AddPassword, kSet, 0),
    VELORA_FIELD(InstallPassword, kSet, 0, ""),
    VELORA_FIELD(PictureSubfolders, kSet, 1),
    VELORA_FIELD(NavigationKeys, kSet, 0),
    VELORA_FIELD(PanZoom, kSet, 0),
    VELORA_FIELD(PanZoomScale, kSet, 115),
    VELORA_FIELD(CaptionOutline, kSet, 0),
    VELORA_FIELD(CaptionText, kSet, 0),
    VELORA_FIELD(ImageEnlarge, kSet, 0),
};
#undef VELORA_FIELD

// A linear search that returns a reference into the table, valid for the whole run. An unknown
// name ends the program instead of returning something a caller would have to check.
const Field& FieldNamed(std::string_view name) {
  for (const Field& f : kFields)
    if (f.name == name) return f;
  // The tables below name only fields of kFields; a typo is a programming error.
  std::abort();
}

// The keys WriteSaverSettings writes, in its order; each field's section comes from
// the field table.
constexpr std::string_view kWriteOrder[] = {
    "BlogInterval", "RandomFeed", "UseFeed", "ImageSize", "ImageSequence", "FlashSequence",
    "VideoSequence", "WebSequence", "AllowReverseTransition", "ClearOldImage", "PlayMusic",
    "RandomMusic", "LoopMusic", "ImageInterval", "BackgroundColor", "EffectSpeed2", "PicturePath",
    "MusicPath",
    // section "Caption"
    "ForceHide", "Position", "X", "Y", "FontName", "FontSize", "FontColor", "FontBold",
    "FontItalic", "FontUnderline", "FontStrikeout",
    // back in "Set"
    "MouseMove", "MousePress", "KeyboardPress", "ShowCursor", "OnlyEscKeyExit", "FlashMute",
    "FlashSize", "FlashQuality", "FlashColor", "FlashStopTime", "FlashDownloadTime", "VideoMute",
    "VideoSize", "VideoDownloadTime", "VideoShowStatus", "VideoPreview", "FlashPreview", "WebImage",
    "WebSound", "WebVideo", "WebScript", "WebActiveX", "WebOffline", "WebOnline",
    "WebHideScrollBar", "WebFlatBorder", "WebStopPopup", "WebInterval", "WebMaxInterval",
    "WebShowStatus", "WebLastPage", "RandomPosition", "ScrName", "BuildName", "BuildAuthor",
    "BuildWebsite", "BuildEmail", "IconFile", "ImageEncrypt", "HideVeloraText",
    "Build_NotCreateIcons", "Build_DisableSetupPrompt", "Build_AddPassword", "NoUserSetting",
    "InstallPassword", "Build_ReadmeText", "Back_Mode_UseColor", "Back_Image_UseTiled",
    "Back_Image_Filename", "Back_Image_Path", "MediaPlayerMp3", "TransparentMode",
    "TransparentModeColor", "ShowSplash", "SplashImage", "ImageSameMonitor", "FlashSameMonitor",
    "VideoSameMonitor", "WebSameMonitor", "PictureSubfolders", "NavigationKeys", "PanZoom",
    "PanZoomScale", "CaptionOutline", "CaptionText", "ImageEnlarge"};

// Which overrides are read for which kind of saver.
enum class Group { kAlways, kPicture, kPictureOrWeb, kFlash, kVideo, kWeb };

// Links a value in the user store to a field of the record. The two names may differ:
// "MouseMoveExit" sets MouseMove.
struct Override {
  std::string_view value_name;
  std::string_view field;
  Group group;
  bool inverted = false;  // "CaptionForceHide" holds "show captions"
};

constexpr Override kOverrides[] = {
    {"UseFeed", "UseFeed", Group::kAlways},
    {"RandomFeed", "RandomFeed", Group::kAlways},
    {"BlogInterval", "BlogInterval", Group::kAlways},
    {"MouseMoveExit", "MouseMove", Group::kAlways},
    {"MousePressExit", "MousePress", Group::kAlways},
    {"KeyboardPressExit", "KeyboardPress", Group::kAlways},
    {"ShowCursor", "ShowCursor", Group::kAlways},
    {"OnlyEscKeyExit", "OnlyEscKeyExit", Group::kAlways},
    {"BackgroundColor", "BackgroundColor", Group::kPicture},
    {"ImageInterval", "ImageInterval", Group::kPicture},
    {"ImageSize", "ImageSize", Group::kPicture},
    {"ImageSequence", "ImageSequence", Group::kPicture},
    {"EffectSpeed2", "EffectSpeed2", Group::kPicture},
    {"PlayMusic", "PlayMusic", Group::kPictureOrWeb},
    {"CaptionForceHide", "ForceHide", Group::kPicture, true},
    {"FlashSequence", "FlashSequence", Group::kFlash},
    {"FlashSize", "FlashSize", Group::kFlash},
    {"FlashQuality", "FlashQuality", Group::kFlash},
    {"FlashColor", "FlashColor", Group::kFlash},
    {"FlashDownloadTime", "FlashDownloadTime", Group::kFlash},
    {"FlashMute", "FlashMute", Group::kFlash},
    {"VideoSequence", "VideoSequence", Group::kVideo},
    {"VideoSize", "VideoSize", Group::kVideo},
    {"VideoMute", "VideoMute", Group::kVideo},
    {"VideoDownloadTime", "VideoDownloadTime", Group::kVideo},
    {"VideoShowStatus", "VideoShowStatus", Group::kVideo},
    {"WebSequence", "WebSequence", Group::kWeb},
    {"WebInterval", "WebInterval", Group::kWeb},
    {"WebOffline", "WebOffline", Group::kWeb},
    {"WebOnline", "WebOnline", Group::kWeb},
    {"WebHideScrollBar", "WebHideScrollBar", Group::kWeb},
    {"WebFlatBorder", "WebFlatBorder", Group::kWeb},
    {"WebStopPopup", "WebStopPopup", Group::kWeb},
    {"WebShowStatus", "WebShowStatus", Group::kWeb},
    {"WebLastPage", "WebLastPage", Group::kWeb},
    {"PictureSubfolders", "PictureSubfolders", Group::kPicture},
    {"NavigationKeys", "NavigationKeys", Group::kPicture},
    {"PanZoom", "PanZoom", Group::kPicture},
    {"PanZoomScale", "PanZoomScale", Group::kPicture},
    {"CaptionOutline", "CaptionOutline", Group::kPicture},
    {"CaptionText", "CaptionText", Group::kPicture},
    {"ImageEnlarge", "ImageEnlarge", Group::kPicture},
};

// Keeps values left by one kind of saver from changing another: a web saver takes PlayMusic, which
// it shares with picture savers, but not ImageSize.
bool GroupApplies(Group group, SaverMedia kind) {
  switch (group) {
    case Group::kAlways:
      return true;
    case Group::kPicture:
      return kind == SaverMedia::kPictures;
    case Group::kPictureOrWeb:
      return kind == SaverMedia::kPictures || kind == SaverMedia::kWeb;
    case Group::kFlash:
      return kind == SaverMedia::kFlash;
    case Group::kVideo:
      return kind == SaverMedia::kVideo;
    case Group::kWeb:
      return kind == SaverMedia::kWeb;
  }
  // Reached only with a value that is none of the enumerators. The switch has no default, so
  // compilers can warn when a new group is added without a case.
  return false;
}

// The values WriteUserOverrides stores, in its order.
constexpr std::string_view kOverrideWriteOrder[] = {
    "MouseMoveExit",  "MousePressExit",    "KeyboardPressExit", "ShowCursor",
    "OnlyEscKeyExit", "BackgroundColor",   "ImageInterval",     "ImageSize",
    "ImageSequence",  "EffectSpeed2",      "PlayMusic",         "CaptionForceHide",
    "UseFeed",        "PictureSubfolders", "NavigationKeys",    "PanZoom",
    "PanZoomScale",   "CaptionOutline",    "CaptionText",       "ImageEnlarge"};

// Looks up by the name in the user store, not by the field's name, so "CaptionForceHide" is found
// and "ForceHide" is not.
const Override& OverrideNamed(std::string_view value_name) {
  for (const Override& o : kOverrides)
    if (o.value_name == value_name) return o;
  // Reached when kOverrideWriteOrder names a value that has no row in kOverrides.
  std::abort();
}

// A field's value as a number (booleans 0 or 1), for the registry and the printout.
std::int64_t NumericValue(const TSaverSetting& s, const Member& m) {
  // The variant holds a pointer to member, and get_if returns a pointer to that, hence the double
  // step: *p is the member pointer, s.*(*p) the value in this record.
  if (auto p = std::get_if<bool S::*>(&m)) return (s.*(*p)) ? 1 : 0;
  if (auto p = std::get_if<std::int32_t S::*>(&m)) return s.*(*p);
  if (auto p = std::get_if<std::uint8_t S::*>(&m)) return s.*(*p);
  // Strings, lists and effect sets have no number. An effect set named in kWriteOrder would
  // therefore be saved as 0; AllowedEffects is not listed there.
  return 0;
}

// The counterpart of NumericValue. At most one of the three tests matches, and for a string, list
// or effect set nothing changes.
void SetNumeric(TSaverSetting& s, const Member& m, std::int32_t v) {
  // Any value other than 0 counts as true, so a stored 2 or -1 is written back as 1.
  if (auto p = std::get_if<bool S::*>(&m)) s.*(*p) = v != 0;
  if (auto p = std::get_if<std::int32_t S::*>(&m)) s.*(*p) = v;
  // Keeps the low eight bits without clamping: 258 becomes 2 and -1 becomes 255. A field that
  // needs a range check must get it on the full integer, as Position does.
  if (auto p = std::get_if<std::uint8_t S::*>(&m)) s.*(*p) = static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace

// A number counts only when a comma follows it: "5,6," gives 5 and 6, but "5,6" gives 5 alone.
// That is why the default list ends in a comma. Repeated numbers do no harm, and an empty list
// gives an empty set.
EffectSet ParseEffectList(std::string_view list) {
  EffectSet set;
  std::size_t comma;
  while ((comma = list.find(',')) != std::string_view::npos) {
    const auto number = text::ParseDecimalInt32(text::Trim(list.substr(0, comma)));
    // Drops the entry together with its comma, so the view shrinks on each pass and the loop ends
    // even when entries are empty or not numbers.
    list.remove_prefix(comma + 1);
    // An entry that is no number or lies outside 0 to 175 is skipped and the rest still count. The
    // sign is tested before the cast, which would turn a negative number into a huge index.
    if (number && *number >= 0 && *number <= 175) set.set(static_cast<std::size_t>(*number));
  }
  return set;
}

// Reduces a picture's path to its file name without square brackets: "a[1].jpg" becomes "a1.jpg".
// Names that differ only in brackets or folder share one key.
std::string PictureKey(std::string_view path) {
  std::string key;
  for (char c : paths::EntryFileName(path))
    if (c != '[' && c != ']') key += c;
  return key;
}

void ReadSaverSettings(const SettingsStore& store, std::string_view install_folder, char delimiter,
                       TSaverSetting& settings) {
  for (const Field& f : kFields) {
    if (f.section.empty()) continue;
    const Member& m = f.member;
    if (auto p = std::get_if<std::string S::*>(&m)) {
      std::string fallback(f.text_default);
      if (f.name == "Back_Image_Path")
        fallback = std::string(install_folder) + "background" + delimiter;
      settings.*(*p) = store.ReadString(f.section, f.name, fallback);
    } else if (auto e = std::get_if<EffectSet S::*>(&m)) {
      settings.*(*e) = ParseEffectList(store.ReadString(kSet, "useeffects", kDefaultEffectList));
    } else if (!std::holds_alternative<StringList S::*>(m)) {
      SetNumeric(settings, m, store.ReadInteger(f.section, f.name, f.int_default));
    }
  }
  // Caption positions other than 1 to 5 mean no caption; judged on the full integer.
  const std::int32_t position = store.ReadInteger(kCaption, "Position", 0);
  settings.Position = (position >= 1 && position <= 5) ? static_cast<std::uint8_t>(position) : 0;
}

// Puts the values into the store in the order of kWriteOrder, then saves once. Fields not listed
// there, such as AllowedEffects and Author, are not written, so changing them in the record does
// not reach the store.
bool WriteSaverSettings(const TSaverSetting& settings, SettingsStore& store) {
  for (std::string_view name : kWriteOrder) {
    const Field& f = FieldNamed(name);
    if (auto p = std::get_if<std::string S::*>(&f.member)) {
      store.WriteString(f.section, f.name, settings.*(*p));
    } else {
      // Booleans go out as 0 or 1, the form ReadSaverSettings reads back.
      store.WriteInteger(f.section, f.name, NumericValue(settings, f.member));
    }
  }
  return store.Save();
}

// Reader and writer both build the key here, so they meet at the same place. It depends on the
// program's file name: a renamed saver starts with a separate set of overrides.
std::string UserOverridesKey(std::string_view program_file_name) {
  return "\\Software\\Quenmark\\" + std::string(program_file_name);
}

// Changes just the fields whose values exist and whose group fits the saver's kind; the others
// keep what the settings file gave them. Without the key the record stays as it is.
void ReadUserOverrides(platform::UserStore& user_store, std::string_view program_file_name,
                       SaverMedia saver_kind, TSaverSetting& settings) {
  const auto key = user_store.OpenKey(UserOverridesKey(program_file_name), false);
  if (!key) return;
  // The always-read values come first in the table, then the groups in table order.
  for (const Override& o : kOverrides) {
    if (!GroupApplies(o.group, saver_kind)) continue;
    if (!key->ValueExists(o.value_name)) continue;
    const auto value = key->ReadDword(o.value_name);
    // A value that exists but cannot be read as a DWORD ends the whole pass. Overrides applied so
    // far stay in the record.
    if (!value) return;
    // The store holds unsigned numbers, the record signed ones: 4294967295 comes back as -1,
    // matching the cast in WriteUserOverrides.
    auto v = static_cast<std::int32_t>(*value);
    // A stored 0 (do not show captions) sets ForceHide to 1; any other value sets it to 0.
    if (o.inverted) v = v == 0 ? 1 : 0;
    SetNumeric(settings, FieldNamed(o.field).member, v);
  }
}

// Stores the values of kOverrideWriteOrder whatever the saver's kind, since the choice by group is
// made when reading.
bool WriteUserOverrides(platform::UserStore& user_store, std::string_view program_file_name,
                        const TSaverSetting& settings) {
  const auto key = user_store.OpenKey(UserOverridesKey(program_file_name), true);
  if (!key) return false;
  bool ok = true;
  for (std::string_view value_name : kOverrideWriteOrder) {
    const Override& o = OverrideNamed(value_name);
    auto v = NumericValue(settings, FieldNamed(o.field).member);
    // Must mirror the inversion in ReadUserOverrides, or captions would switch between shown and
    // hidden on each save and load.
    if (o.inverted) v = v == 0 ? 1 : 0;
    // The write stands before "&& ok" so that it is still carried out after an earlier one failed.
    // The result is true only when each write succeeded.
    ok = key->WriteDword(value_name, static_cast<std::uint32_t>(v)) && ok;
  }
  return ok;
}

// Gives one "name=value" line per field in table order, leaving out the media lists and
// ScrambledPictureTemp.
std::string FormatSettingsRecord(const TSaverSetting& settings) {
  std::string out;
  for (const Field& f : kFields) {
    const Member& m = f.member;
    if (std::holds_alternative<StringList S::*>(m) || f.name == "ScrambledPictureTemp") continue;
    out += f.name;
    out += '=';
    if (auto p = std::get_if<std::string S::*>(&m)) {
      const std::string& value = settings.*(*p);
      // A password is never shown in the clear.
      if (f.name == "InstallPassword" && !value.empty()) {
        // The mask has a fixed length, so it does not tell how long the password is. An empty
        // password prints as nothing, which shows that none is set.
        out += "********";
      } else {
        out += value;
      }
    } else if (auto e = std::get_if<EffectSet S::*>(&m)) {
      const EffectSet& set = settings.*(*e);
      // Prints the numbers in rising order, each followed by a comma: effects 12 and 5 give
      // "5,12,". ParseEffectList can read this form back in full.
      for (std::size_t n = 0; n < set.size(); ++n)
        if (set[n]) out += std::to_string(n) + ",";
    } else {
      out += std::to_string(NumericValue(settings, m));
    }
    out += '\n';
  }
  return out;
}

}  // namespace velora::host
