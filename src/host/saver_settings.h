// The program-wide settings record, how it is read from and written to the settings file,
// and the user's overrides.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/color.h"

namespace velora::platform {
class UserStore;
}

namespace velora::host {

class SettingsStore;

// What kind of saver a program is, by the media it is made for; it selects which of the
// user's overrides are read.
enum class SaverMedia : std::uint8_t { kPictures = 0, kFlash = 1, kVideo = 2, kWeb = 3 };
// A set of the effect numbers 0 to 175.
using EffectSet = std::bitset<176>;
using StringList = std::vector<std::string>;

// The program-wide settings record, fields in their declared order. A field read from
// a key bears the key's name.
struct TSaverSetting {
  StringList FeedList;
  bool UseFeed = false;
  bool RandomFeed = false;
  std::int32_t BlogInterval = 0;

  StringList PictureList;
  std::uint8_t ImageSize = 0;
  bool AllowReverseTransition = false;
  bool ClearOldImage = false;
  std::int32_t ImageInterval = 0;
  TColor BackgroundColor = 0;
  std::string PicturePath;

  StringList MusicList;
  bool PlayMusic = false;
  bool RandomMusic = false;
  bool LoopMusic = false;
  std::string MusicPath;
  std::int32_t EffectSpeed2 = 0;

  EffectSet AllowedEffects;

  // Caption style (section "Caption").
  bool ForceHide = false;
  std::uint8_t Position = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::string FontName;
  std::int32_t FontSize = 0;
  TColor FontColor = 0;
  bool FontBold = false;
  bool FontItalic = false;
  bool FontUnderline = false;
  bool FontStrikeout = false;

  // Exit conditions.
  bool MouseMove = false;
  bool MousePress = false;
  bool KeyboardPress = false;
  bool ShowCursor = false;
  bool OnlyEscKeyExit = false;

  StringList FlashList;
  std::int32_t FlashSize = 0;
  std::int32_t FlashQuality = 0;
  std::int32_t FlashColor = 0;
  bool FlashMute = false;
  std::int32_t FlashStopTime = 0;
  std::int32_t FlashDownloadTime = 0;
  bool FlashPreview = false;

  StringList VideoList;
  std::int32_t VideoSize = 0;
  bool VideoMute = false;
  std::int32_t VideoDownloadTime = 0;
  bool VideoShowStatus = false;
  bool VideoPreview = false;

  StringList WebList;
  bool WebImage = false;
  bool WebSound = false;
  bool WebVideo = false;
  bool WebScript = false;
  bool WebActiveX = false;
  bool WebOffline = false;
  bool WebOnline = false;
  bool WebHideScrollBar = false;
  bool WebFlatBorder = false;
  bool WebStopPopup = false;
  std::int32_t WebInterval = 0;
  std::int32_t WebMaxInterval = 0;
  bool WebShowStatus = false;
  bool WebLastPage = false;

  std::string ScrName;
  bool RandomPosition = false;
  bool resell = false;

  std::string BuildName;
  std::string BuildAuthor;
  std::string BuildWebsite;
  std::string BuildEmail;
  std::string IconFile;

  bool ImageEncrypt = false;
  bool HideVeloraText = false;
  bool Build_NotCreateIcons = false;
  bool Build_DisableSetupPrompt = false;
  bool NoUserSetting = false;

  // Not a key: the base path of the temporary copy of a scrambled picture.
  std::string ScrambledPictureTemp;

  bool Back_Mode_UseColor = false;
  bool Back_Image_UseTiled = false;
  std::string Back_Image_Filename;
  std::string Back_Image_Path;

  std::string Author;
  std::string Website;
  std::string ScrEmail;

  bool MediaPlayerMp3 = false;
  bool TransparentMode = false;
  TColor TransparentModeColor = 0;

  bool ShowSplash = false;
  std::string SplashImage;

  bool ImageSameMonitor = false;
  bool FlashSameMonitor = false;
  bool VideoSameMonitor = false;
  bool WebSameMonitor = false;

  std::uint8_t ImageSequence = 0;
  std::uint8_t FlashSequence = 0;
  std::uint8_t VideoSequence = 0;
  std::uint8_t WebSequence = 0;

  bool Build_UseBanner = false;
  bool Build_HideTitle = false;
  std::string Build_BannerTips;
  std::string Build_BannerURL;
  std::string Build_BannerImage;

  bool Build_UseStaticPreview = false;
  std::string Build_StaticImage;

  std::string Build_ReadmeText;
  bool Build_AddPassword = false;
  std::string InstallPassword;

  // Choices beyond the classic settings, each off by default, so that a saver that does
  // not set them shows as before.
  bool PictureSubfolders = false;   // a folder entry takes its sub-folders too
  bool NavigationKeys = false;      // Space pauses, Right / Left the next / previous picture
  std::int32_t PanZoom = 0;         // the share of pictures (0..100) that move while they rest
  std::int32_t PanZoomScale = 0;    // the largest zoom of the move, in percent
  std::uint8_t CaptionOutline = 0;  // 0 none, 1 shadow, 2 outline
  std::uint8_t CaptionText = 0;     // a caption from the picture itself (see docs/settings.md)
  bool ImageEnlarge = false;        // the fitting modes enlarge pictures smaller than the screen
};

// The default effect list of "useeffects".
extern const std::string_view kDefaultEffectList;

// Parses a comma-terminated list of effect numbers; numbers outside 0..175, text that
// is not a number, and text after the last comma are skipped.
EffectSet ParseEffectList(std::string_view list);

// A picture's key in the sections "effects" and "intervals": its file name with every
// "[" and "]" removed.
std::string PictureKey(std::string_view path);

// Fills the record from the store, every absent key taking its default. The caller
// reads the feed list first. `install_folder` gives the default of Back_Image_Path, its
// "background" folder ending in `delimiter`.
void ReadSaverSettings(const SettingsStore& store, std::string_view install_folder, char delimiter,
                       TSaverSetting& settings);

// Writes the keys the settings dialog may change (and the carried keys) back into the
// store and saves the file. Errors are swallowed; the answer tells whether it saved.
bool WriteSaverSettings(const TSaverSetting& settings, SettingsStore& store);

// The registry key of the user's overrides for a program file name ("Holiday.scr").
std::string UserOverridesKey(std::string_view program_file_name);

// Applies the user's overrides: the always-read values, then the group of `saver_kind`.
// Stops at the first value that exists but cannot be read.
void ReadUserOverrides(platform::UserStore& user_store, std::string_view program_file_name,
                       SaverMedia saver_kind, TSaverSetting& settings);

// Writes the values the settings dialog stores for the user; false when the key could
// not be opened or a value not written.
bool WriteUserOverrides(platform::UserStore& user_store, std::string_view program_file_name,
                        const TSaverSetting& settings);

// One line "Field=value" per field in declared order, as `velora settings` prints it:
// all but the media lists, FeedList and ScrambledPictureTemp.
std::string FormatSettingsRecord(const TSaverSetting& settings);

}  // namespace velora::host
