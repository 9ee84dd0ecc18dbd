// The windowless settings dialog view of the tests.
#include "platform/headless/headless_dialog.h"

namespace velora::platform::headless {

// Plays the settings dialog without a window: Run counts the call and copies the state before the
// script can change it, then returns the script's result; error messages and addresses are just
// recorded.
DialogResult HeadlessDialogView::Run(SettingsDialogState& state, SettingsDialogEvents& events) {
  ++runs_;
  shown_ = state;
  return script_ ? script_(state, events) : DialogResult::kCancel;
}

void HeadlessDialogView::ShowError(const std::string& title, const std::string& message) {
  errors_.push_back(title + ": " + message);
}

bool HeadlessDialogView::OpenLink(const std::string& address) {
  opened_.push_back(address);
  return !open_fails_;
}

}  // namespace velora::platform::headless
