// A settings dialog view without a window: a test script plays the user, and the view
// records the message boxes and the addresses it was asked to open.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace velora::platform::headless {

class HeadlessDialogView : public DialogView {
 public:
  // Plays the user on the open dialog; without a script the user cancels at once.
  using Script = std::function<DialogResult(SettingsDialogState&, SettingsDialogEvents&)>;

  DialogResult Run(SettingsDialogState& state, SettingsDialogEvents& events) override;
  void ShowError(const std::string& title, const std::string& message) override;
  bool OpenLink(const std::string& address) override;

  void set_script(Script script) { script_ = std::move(script); }
  // Makes OpenLink answer that the system could not open the address (still recorded).
  void set_open_fails(bool fails) { open_fails_ = fails; }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& opened() const { return opened_; }
  // The state as the dialog opened, before the script changed it.
  const SettingsDialogState& shown() const { return shown_; }
  int runs() const { return runs_; }

 private:
  Script script_;
  std::vector<std::string> errors_;
  std::vector<std::string> opened_;
  SettingsDialogState shown_;
  int runs_ = 0;
  bool open_fails_ = false;
};

}  // namespace velora::platform::headless
