// The screen-saver password: whether one is asked for, and checking it.
#include "host/password.h"

#include "common/paths.h"

namespace velora::host {
namespace {

std::string SystemFolderOf(SaverContext& context) {
  return paths::IncludeTrailingDelimiter(context.system().SystemFolder());
}

// True when the user store says the screen saver is password-protected. A value of
// another type than DWORD counts as an error, and errors never block the exit.
bool PasswordConfigured(SaverContext& context) {
  if (!context.platform.user_store) return false;
  const auto key = context.user_store().OpenKey(kPasswordKey, false);
  if (!key || !key->ValueExists(kPasswordValue)) return false;
  const auto value = key->ReadDword(kPasswordValue);
  return value && *value != 0;
}

void ShowCursor(SaverContext& context, bool visible) {
  if (context.platform.windows) context.platform.windows->ShowCursor(visible);
}

}  // namespace

bool VerifySaverPassword(SaverContext& context, platform::WindowHandle window, bool show_cursor) {
  if (context.run.ParentWindow != 0) return true;
  try {
    if (!PasswordConfigured(context)) return true;
    if (show_cursor) ShowCursor(context, true);
    bool may_close = true;
    try {
      if (context.platform.passwords) {
        may_close =
            context.platform.passwords->VerifyScreenSavePassword(SystemFolderOf(context), window) !=
            platform::PasswordServices::Verdict::kMayNotClose;
      }
    } catch (...) {
      may_close = true;
    }
    if (show_cursor) ShowCursor(context, false);
    return may_close;
  } catch (...) {
    return true;
  }
}

void ChangeSaverPassword(SaverContext& context) {
  try {
    if (context.platform.passwords)
      context.platform.passwords->ChangeScreenSavePassword(SystemFolderOf(context),
                                                           context.run.ParentWindow);
  } catch (...) {
  }
}

}  // namespace velora::host
