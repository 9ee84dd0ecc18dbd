// The settings dialog's view: native controls that show a state the core fills in and
// report the user's clicks back to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velora::platform {

enum class DialogTab { kOptions, kExitConditions, kReadme };

// A check box. `left` and `top` are its place in its tab in dialog units (pixels at 96
// dots per inch); views that lay out by themselves only keep the order.
struct DialogCheck {
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  std::int32_t left = 0;
  std::int32_t top = 0;
};

// A label of the title area or the footer; a click on a clickable one opens `target`.
struct DialogLink {
  std::string text = {};
  std::string target = {};  // what a click opens; empty: not clickable
  bool visible = true;
  bool link_style = false;  // underlined blue with a hand cursor
  std::int32_t top = 0;
};

// A picture for the banner: 8-bit blue, green, red per pixel, rows padded to four bytes.
struct DialogPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::vector<std::uint8_t> pixels;
};

// Everything the dialog shows. The view reads it when it opens and after each event
// handler, and writes the user's values (choices, numbers, ticks) back into it.
struct SettingsDialogState {
  std::string caption;
  std::string title;
  DialogLink author;
  DialogLink website;
  DialogLink powered_by;  // "- Powered by"
  DialogLink maker_site;  // the maker's web site
  bool banner_visible = false;
  bool banner_on_top = false;  // covers the title and the author labels
  bool banner_clickable = false;
  std::string banner_tip;
  DialogPicture banner;
  std::string readme;

  bool options_tab = true;
  bool exit_tab = true;
  bool readme_tab = true;
  DialogTab active_tab = DialogTab::kOptions;

  std::vector<std::string> size_items;
  std::int32_t size_index = -1;  // -1: no item selected
  std::vector<std::string> sequence_items;
  std::int32_t sequence_index = -1;
  std::int32_t speed = 0;
  std::int32_t speed_min = 1;
  std::int32_t speed_max = 5;
  std::int32_t interval = 0;
  std::int32_t interval_min = 1;
  std::int32_t interval_max = 1000;

  DialogCheck play_music;
  DialogCheck rss;
  DialogCheck caption_check;
  DialogCheck mouse_move;
  DialogCheck mouse_press;
  DialogCheck keyboard;
  DialogCheck show_cursor;
  DialogCheck esc_key;
};

enum class DialogLinkId { kAuthor, kWebsite, kMakerSite };

// What the view calls while the dialog is open; each handler may change the state, which
// the view then shows again.
class SettingsDialogEvents {
 public:
  virtual ~SettingsDialogEvents() = default;
  // One of the five exit check boxes was clicked (its tick is already in the state).
  virtual void ExitCheckClicked(SettingsDialogState& state) = 0;
  virtual void LinkClicked(DialogLinkId link) = 0;
  virtual void BannerClicked() = 0;
  // OK: stores the values; true when the dialog may close.
  virtual bool OkClicked(SettingsDialogState& state) = 0;
};

enum class DialogResult { kOk, kCancel };

class DialogView {
 public:
  virtual ~DialogView() = default;
  // Shows the dialog and runs until OK succeeds, Cancel, Escape or the window's close.
  virtual DialogResult Run(SettingsDialogState& state, SettingsDialogEvents& events) = 0;
  // A message box over the dialog (or alone), waiting for the user.
  virtual void ShowError(const std::string& title, const std::string& message) = 0;
  // Opens a web or mail address with the desktop's default handler; false when the
  // platform could not.
  virtual bool OpenLink(const std::string& address) = 0;
  // False where the system has no settings dialog: Run then shows nothing and answers
  // kCancel, so the caller asks first rather than prepare a dialog nobody sees.
  virtual bool Available() { return true; }
};

}  // namespace velora::platform
