// The settings dialog's view on Windows: standard controls at the dialog's places,
// scaled to the monitor's DPI, links opened with ShellExecuteW.
#pragma once

#include <memory>

#include "platform/dialog.h"

namespace velora::platform::win32 {

std::unique_ptr<DialogView> CreateWin32DialogView();

// Control identifiers, for tests that drive the dialog with messages.
enum DialogControlId : int {
  kIdOk = 1,      // IDOK
  kIdCancel = 2,  // IDCANCEL
  kIdTabs = 100,
  kIdSize,
  kIdSequence,
  kIdSpeed,
  kIdInterval,
  kIdPlayMusic,
  kIdRss,
  kIdCaption,
  kIdMouseMove,
  kIdMousePress,
  kIdKeyboard,
  kIdShowCursor,
  kIdEscKey,
  kIdReadme,
  kIdTitle,
  kIdAuthor,
  kIdWebsite,
  kIdPoweredBy,
  kIdMakerSite,
};

}  // namespace velora::platform::win32
