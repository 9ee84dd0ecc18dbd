// The settings dialog's model: what each control shows, where it sits, what it enables,
// and what OK stores. The native view (platform/dialog.h) only draws this state.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/saver_context.h"
#include "platform/dialog.h"

namespace velora::config {

// The dialog's caption and the address behind "- Powered by".
inline constexpr std::string_view kDialogCaption = "Image Saver Setting";
inline constexpr std::string_view kMakerSite = "https://velora.example/";

// Read-me files are shown up to this size; the rest is cut off with a note.
inline constexpr std::size_t kReadmeLimit = 1 << 20;

// The outcome of storing the dialog's values.
enum class StoreResult { kStored, kSettingsFileFailed, kUserStoreFailed };

// The address a click on a label or the banner may open: web and mail addresses only. A
// text without a scheme is a web address ("http://" goes in front); other schemes
// (files, programs) are refused with nullopt. Characters that could change what a mail
// address means are escaped.
std::optional<std::string> OpenableAddress(std::string_view text);

// The read-me text as the dialog shows it: UTF-8 or ANSI text (converted by
// `ansi_to_utf8`), cut at kReadmeLimit; empty for a file that is not text.
std::string ReadmeText(std::string_view bytes,
                       const std::function<std::string(std::string_view)>& ansi_to_utf8);

class TDistributeConfigForm : public platform::SettingsDialogEvents {
 public:
  explicit TDistributeConfigForm(host::SaverContext& context);

  // Fills the dialog from the settings record (and may set Position, see the caption
  // box).
  void FormShow();
  // The enabling rule of the exit conditions.
  void ShowCursorCheckClick();
  // Copies the controls into the record and stores it: the settings file, and with a
  // package the user store.
  StoreResult _BtnOKClick();
  // What a click on a label or the banner opens; nullopt when nothing.
  std::optional<std::string> LinkAddress(platform::DialogLinkId link) const;
  std::optional<std::string> BannerAddress() const;

  platform::SettingsDialogState& state() { return state_; }

  // The view's events.
  void ExitCheckClicked(platform::SettingsDialogState& state) override;
  void LinkClicked(platform::DialogLinkId link) override;
  void BannerClicked() override;
  bool OkClicked(platform::SettingsDialogState& state) override;

 private:
  void LoadReadme();
  void LoadBanner();
  void Open(const std::optional<std::string>& address);

  host::SaverContext& context_;
  platform::SettingsDialogState state_;
};

// The settings dialog of the run mode on the platform's view; returns when it closed.
// False when the platform has no dialog view.
bool RunSettingsDialog(host::SaverContext& context);

}  // namespace velora::config
