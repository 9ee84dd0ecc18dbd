// The screen-saver password: whether one is asked for, and checking it. Wherever the check
// cannot be made it lets the show close, and says why on the diagnostics log; nothing
// the user types ever passes through here, so no line can hold it.
#include "host/password.h"

#include "common/paths.h"
#include "platform/log.h"

namespace velora::host {
namespace {

using platform::LogArea;
using Verdict = platform::PasswordServices::Verdict;

std::string SystemFolderOf(SaverContext& context) {
  return paths::IncludeTrailingDelimiter(context.system().SystemFolder(),
                                         context.conventions().path_delimiter);
}

// True when the user store says the screen saver is password-protected. A value of
// another type than DWORD counts as an error, and errors never block the exit.
bool PasswordConfigured(SaverContext& context) {
  const auto key = context.user_store().OpenKey(kPasswordKey, false);
  if (!key || !key->ValueExists(kPasswordValue)) return false;
  const auto value = key->ReadDword(kPasswordValue);
  if (!value) {
    platform::LogError(LogArea::kPassword, kPasswordValue,
                       "not a DWORD value: the show may close without a password");
    return false;
  }
  return *value != 0;
}

// The system's answer; where it has no password service the show may close.
bool AskPasswordService(SaverContext& context, platform::WindowHandle window) {
  const Verdict verdict =
      context.platform.passwords->VerifyScreenSavePassword(SystemFolderOf(context), window);
  if (verdict == Verdict::kNoService) {
    platform::LogError(LogArea::kPassword, "check",
                       "the system has no password dialog (its library or function is missing): "
                       "the show may close without a password");
  }
  return verdict != Verdict::kMayNotClose;
}

void ShowCursor(SaverContext& context, bool visible) {
  context.platform.windows->ShowCursor(visible);
}

}  // namespace

bool VerifySaverPassword(SaverContext& context, platform::WindowHandle window, bool show_cursor) {
  if (context.run.ParentWindow != 0) return true;
  bool may_close = true;
  // An error on the way lets the show close: the service's own error even once the
  // cursor was shown (it is hidden again), any other at once.
  const bool finished = platform::RunOrLog(LogArea::kPassword, "check", [&] {
    if (!PasswordConfigured(context)) return;
    if (show_cursor) ShowCursor(context, true);
    platform::RunOrLog(LogArea::kPassword, "check",
                       [&] { may_close = AskPasswordService(context, window); });
    if (show_cursor) ShowCursor(context, false);
  });
  return !finished || may_close;
}

void ChangeSaverPassword(SaverContext& context) {
  platform::RunOrLog(LogArea::kPassword, "change", [&] {
    context.platform.passwords->ChangeScreenSavePassword(SystemFolderOf(context),
                                                         context.run.ParentWindow);
  });
}

}  // namespace velora::host
