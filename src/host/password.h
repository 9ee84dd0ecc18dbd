// The screen-saver password: the user store flag and the check.
#pragma once

#include "host/saver_context.h"
#include "platform/types.h"

namespace velora::host {

// The user store key and value that say whether the screen saver asks for a password.
inline constexpr std::string_view kPasswordKey = "Control Panel\\desktop";
inline constexpr std::string_view kPasswordValue = "ScreenSaveUsePassword";

// Asks whether the running show may close. Without a password set (no key, no value, a
// value 0, a value that is not a DWORD) it may close at once and the cursor is left
// alone. With one, the system's password dialog owned by `window` decides; where the
// system has no such service the show may close. With `show_cursor` the cursor is shown
// around the dialog and hidden again afterwards.
//
// A show started with a parent window handle on its command line (a stand-alone show
// started with a preview switch) may always close: the password belongs to the screen
// saver the system runs, not to such a show, and refusing would leave it no way to end.
bool VerifySaverPassword(SaverContext& context, platform::WindowHandle window, bool show_cursor);

// Lets the user change the screen-saver password in the system's dialog, owned by the
// parent window of the command line. Does nothing where the system has no such service;
// every error is swallowed.
void ChangeSaverPassword(SaverContext& context);

}  // namespace velora::host
