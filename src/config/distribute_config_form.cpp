// The settings dialog's model: filling the controls from the settings, the enabling rule
// of the exit conditions, storing on OK and the addresses the labels open.
#include "config/distribute_config_form.h"

#include <algorithm>
#include <cstdio>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "host/media_lists.h"
#include "host/saver_settings.h"
#include "platform/log.h"

namespace velora::config {

namespace {

using platform::DialogLinkId;
using platform::DialogTab;

constexpr std::string_view kHttp = "http://";
constexpr std::string_view kMailto = "mailto:";

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string_view CutUtf8(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// The first `count` characters of UTF-8 text.
std::string FirstCharacters(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < s.size() && n < count; ++n) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit =
        static_cast<unsigned char>(bytes[i]) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const std::uint32_t low =
          static_cast<unsigned char>(bytes[i + 2]) |
          (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 3])) << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    text::AppendUtf8(out, unit);
  }
  return out;
}

// Mail addresses keep letters, digits and the characters an address is made of; the
// rest (spaces, "?", "&", "%", controls) is escaped so that the text cannot add headers,
// attachments or further recipients.
std::string EscapeMailAddress(std::string_view address) {
  static constexpr std::string_view kKept = "@.-_+~!$'*=/^`{|}#";
  std::string out;
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
        kKept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", u);
      out += escaped;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> OpenableAddress(std::string_view raw) {
  const std::string_view address = text::Trim(raw);
  if (address.empty()) return std::nullopt;
  for (const char c : address)
    if (static_cast<unsigned char>(c) < ' ') return std::nullopt;
  if (StartsWithNoCase(address, kMailto)) {
    const std::string_view to = address.substr(kMailto.size());
    if (to.empty()) return std::nullopt;
    return std::string(kMailto) + EscapeMailAddress(to);
  }
  if (StartsWithNoCase(address, kHttp) || StartsWithNoCase(address, "https://")) {
    if (address.find(' ') != std::string_view::npos) return std::nullopt;
    return std::string(address);
  }
  // Any other scheme (file:, a program's own handler, ...) is not opened.
  if (address.find("://") != std::string_view::npos || address.find(':') != std::string_view::npos)
    return std::nullopt;
  // Nor is anything that looks like a path on this machine.
  if (address.find(' ') != std::string_view::npos || address.front() == '/' ||
      address.front() == '\\' || address.front() == '.')
    return std::nullopt;
  return std::string(kHttp) + std::string(address);
}

std::string ReadmeText(std::string_view bytes,
                       const std::function<std::string(std::string_view)>& ansi_to_utf8) {
  std::string utf8;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    utf8 = Utf16LeToUtf8(bytes.substr(2, std::min(bytes.size() - 2, 2 * kReadmeLimit)));
  } else {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // A NUL byte in text is a sign of a binary file: show nothing rather than noise.
    if (bytes.substr(0, 4096).find('\0') != std::string_view::npos) return {};
    const std::string_view head = bytes.substr(0, kReadmeLimit + 4);
    utf8 = text::IsValidUtf8(CutUtf8(head, kReadmeLimit)) ? std::string(head) : ansi_to_utf8(head);
  }
  if (utf8.find('\0') != std::string::npos) return {};
  const bool cut = utf8.size() > kReadmeLimit || bytes.size() > kReadmeLimit + 4;
  std::string shown(CutUtf8(utf8, kReadmeLimit));
  if (cut) shown += "\n\n[The rest of this text is too long to show here.]";
  return shown;
}

TDistributeConfigForm::TDistributeConfigForm(host::SaverContext& context) : context_(context) {}

void TDistributeConfigForm::FormShow() {
  host::TSaverSetting& s = context_.settings;
  platform::SettingsDialogState& d = state_;
  d = {};
  d.caption = std::string(kDialogCaption);

  // 1, 2: the first tab, the title area's labels.
  d.active_tab = DialogTab::kOptions;
  d.author = {.text = s.Author, .top = 36};
  d.website = {.text = s.Website, .link_style = true, .top = 51};
  d.title = s.ScrName;

  // 3: the read-me.
  LoadReadme();

  // 4: the option values. A fit mode or order without an item in its list shows no
  // selection; the spin boxes hold their values within their limits.
  d.size_items = {"Optimization", "Original", "Stretch"};
  d.size_index = s.ImageSize < d.size_items.size() ? s.ImageSize : -1;
  d.sequence_items = {"In order", "Shuffle", "Intelligent Random"};
  d.sequence_index = s.ImageSequence < d.sequence_items.size() ? s.ImageSequence : -1;
  d.interval = std::clamp(s.ImageInterval, d.interval_min, d.interval_max);
  d.speed = std::clamp(s.EffectSpeed2, d.speed_min, d.speed_max);

  // 5-7: the right column of the options.
  d.play_music = {.left = 296, .top = 125};
  d.rss = {.left = 296, .top = 141};
  d.caption_check = {.left = 296, .top = 157};
  d.caption_check.visible = s.Position != 0 || !context_.store.SectionKeys("captions").empty();
  if (d.caption_check.visible) {
    if (s.Position == 0) s.Position = 3;  // bottom of the screen
    d.caption_check.checked = !s.ForceHide;
  }
  d.play_music.visible = !s.MusicList.empty();
  d.play_music.checked = s.PlayMusic;
  d.rss.visible = !s.FeedList.empty();
  d.rss.checked = s.UseFeed;
  if (!d.rss.visible && d.caption_check.visible && d.play_music.visible) d.caption_check.top -= 10;

  // 8: the exit conditions.
  d.mouse_move = {.checked = s.MouseMove, .left = 20, .top = 21};
  d.mouse_press = {.checked = s.MousePress, .left = 20, .top = 45};
  d.keyboard = {.checked = s.KeyboardPress, .left = 20, .top = 69};
  d.show_cursor = {.checked = s.ShowCursor, .left = 32, .top = 123};
  d.esc_key = {.checked = s.OnlyEscKeyExit, .left = 32, .top = 148};
  ShowCursorCheckClick();

  // 9: the maker's line.
  const bool maker_line = !s.HideVeloraText && !s.resell;
  d.powered_by = {.text = "- Powered by", .visible = maker_line};
  d.maker_site = {.text = std::string(kMakerSite),
                  .target = std::string(kMakerSite),
                  .visible = maker_line,
                  .link_style = true};

  // 10: a saver whose maker allows no user settings shows only its read-me.
  if (s.NoUserSetting) {
    d.options_tab = false;
    d.exit_tab = false;
    d.readme_tab = !d.readme.empty();
    d.active_tab = DialogTab::kReadme;
  }

  // 12-15: the web-site and e-mail labels.
  d.website.target = d.website.text;
  if (StartsWithNoCase(d.website.text, kHttp))
    d.website.text = FirstCharacters(std::string_view(d.website.text).substr(kHttp.size()), 100);
  if (!s.ScrEmail.empty() && !s.Website.empty()) {
    d.author.link_style = true;
    d.author.target = std::string(kMailto) + s.ScrEmail;
  }
  if (!s.ScrEmail.empty() && s.Website.empty()) {
    d.website.target = std::string(kMailto) + s.ScrEmail;
    d.website.text = s.ScrEmail;
  }
  if (s.ScrEmail.empty() && s.Website.empty()) d.author.top = d.website.top;

  // 16: the banner.
  LoadBanner();
}

void TDistributeConfigForm::LoadReadme() {
  std::string path;
  bool available = false;
  if (!context_.run.PackageFound) {
    path = context_.paths.InstallFolder + "readme.txt";
    available = files::FileExists(path);
  } else {
    path = "readme.txt";
    available = host::ResolveMediaPath(context_, path);
  }
  if (!available) return;
  // Read at most a little more than is shown: a huge file costs no memory.
  const auto bytes = files::ReadFilePrefix(path, kReadmeLimit + 8);
  if (!bytes)
    return platform::LogError(platform::LogArea::kDialog, path, "the read-me cannot be read");
  platform::System& system = context_.system();
  state_.readme =
      ReadmeText(*bytes, [&system](std::string_view b) { return system.AnsiToUtf8(b); });
}

void TDistributeConfigForm::LoadBanner() {
  const host::TSaverSetting& s = context_.settings;
  platform::SettingsDialogState& d = state_;
  std::string path = s.Build_BannerImage;
  if (path.empty() || !s.Build_UseBanner) return;
  if (!host::ResolveMediaPath(context_, path))
    return platform::LogError(platform::LogArea::kDialog, path, "the banner picture is not found");
  // The banner area is 468 x 60; a large picture may decode at a reduced scale.
  platform::DecodeLimits limits;
  limits.want_width = 468 * 2;
  limits.want_height = 60 * 2;
  limits.max_pixels = std::int64_t{40} * 1000 * 1000;
  platform::DecodeResult decoded = context_.platform.pictures->Decode(path, limits);
  if (!decoded.ok) return platform::LogError(platform::LogArea::kDialog, path, decoded.error);
  if (decoded.picture.width <= 0 || decoded.picture.height <= 0)
    return platform::LogError(platform::LogArea::kDialog, path, "the banner picture is empty");
  const platform::DecodedPicture& p = decoded.picture;
  d.banner = {.width = p.width,
              .height = p.height,
              .stride = p.stride,
              .pixels = std::vector<std::uint8_t>(p.pixels.begin(), p.pixels.end())};
  d.banner_on_top = s.Build_HideTitle;
  d.banner_tip = s.Build_BannerTips;
  d.banner_visible = true;
  d.banner_clickable = !s.Build_BannerURL.empty();
}

void TDistributeConfigForm::ShowCursorCheckClick() {
  platform::SettingsDialogState& d = state_;
  const bool enabled = !d.show_cursor.checked && !d.esc_key.checked;
  d.mouse_move.enabled = enabled;
  d.mouse_press.enabled = enabled;
  d.keyboard.enabled = enabled;
}

StoreResult TDistributeConfigForm::_BtnOKClick() {
  const platform::SettingsDialogState& d = state_;
  host::TSaverSetting& s = context_.settings;
  s.MouseMove = d.mouse_move.checked;
  s.MousePress = d.mouse_press.checked;
  s.KeyboardPress = d.keyboard.checked;
  s.ShowCursor = d.show_cursor.checked;
  s.OnlyEscKeyExit = d.esc_key.checked;
  s.ImageInterval = d.interval;
  // No selection (a fit mode or order the lists do not offer): the stored value stays.
  if (d.size_index >= 0) s.ImageSize = static_cast<std::uint8_t>(d.size_index);
  if (d.sequence_index >= 0) s.ImageSequence = static_cast<std::uint8_t>(d.sequence_index);
  s.EffectSpeed2 = d.speed;
  s.PlayMusic = d.play_music.checked;
  s.UseFeed = d.rss.checked;
  s.ForceHide = !d.caption_check.checked;

  const bool file_saved = host::WriteSaverSettings(s, context_.store);
  bool user_saved = true;
  if (context_.run.PackageFound) {
    user_saved = host::WriteUserOverrides(
        context_.user_store(),
        paths::ExtractFileName(context_.paths.ProgramFile, context_.conventions().path_delimiter),
        s);
  }
  // With a package the settings file is a temporary copy: the user store is what keeps
  // the choices, so its failure is the one to report first.
  if (!user_saved) return StoreResult::kUserStoreFailed;
  if (!file_saved) return StoreResult::kSettingsFileFailed;
  return StoreResult::kStored;
}

std::optional<std::string> TDistributeConfigForm::LinkAddress(DialogLinkId link) const {
  const platform::DialogLink& label = link == DialogLinkId::kAuthor    ? state_.author
                                      : link == DialogLinkId::kWebsite ? state_.website
                                                                       : state_.maker_site;
  if (!label.visible || !label.link_style) return std::nullopt;
  return OpenableAddress(label.target);
}

std::optional<std::string> TDistributeConfigForm::BannerAddress() const {
  const std::string& url = context_.settings.Build_BannerURL;
  if (!state_.banner_visible || url.empty()) return std::nullopt;
  if (url.find("://") == std::string::npos) return OpenableAddress(std::string(kHttp) + url);
  return OpenableAddress(url);
}

void TDistributeConfigForm::ExitCheckClicked(platform::SettingsDialogState& state) {
  state_ = state;
  ShowCursorCheckClick();
  state = state_;
}

void TDistributeConfigForm::LinkClicked(DialogLinkId link) {
  Open(LinkAddress(link));
}

void TDistributeConfigForm::BannerClicked() {
  Open(BannerAddress());
}

void TDistributeConfigForm::Open(const std::optional<std::string>& address) {
  if (!address) return;
  if (!context_.platform.dialog->OpenLink(*address))
    platform::LogError(platform::LogArea::kDialog, *address,
                       "the system could not open the address");
}

bool TDistributeConfigForm::OkClicked(platform::SettingsDialogState& state) {
  state_ = state;
  const StoreResult result = _BtnOKClick();
  if (result == StoreResult::kStored) return true;
  // Nothing is lost: the old file stays whole (it is replaced only by a complete new
  // one), and the dialog stays open so the user can try again or cancel.
  const std::string message =
      result == StoreResult::kUserStoreFailed
          ? "Your settings could not be saved: the user settings store could not be "
            "written.\n\nThe previous settings are unchanged. Close other programs that may "
            "use it, or check that your configuration folder is writable, and press OK again."
          : "Your settings could not be saved to the settings file\n\"" +
                context_.store.file_name() +
                "\".\n\nThe file may be read-only, its folder may be missing or the disk "
                "full. The previous settings file is unchanged. Fix the cause and press OK "
                "again, or press Cancel.";
  context_.platform.dialog->ShowError(state_.caption, message);
  return false;
}

bool RunSettingsDialog(host::SaverContext& context) {
  if (!context.platform.dialog->Available()) return false;
  TDistributeConfigForm form(context);
  form.FormShow();
  context.platform.dialog->Run(form.state(), form);
  return true;
}

}  // namespace velora::config
