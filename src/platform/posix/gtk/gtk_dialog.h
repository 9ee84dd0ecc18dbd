// The settings dialog's view on Linux: GTK 3 controls laid out for the system font and
// scale, links opened with the desktop's default handler through GIO.
#pragma once

#include <memory>

#include "platform/dialog.h"

namespace velora::platform::posix {

std::unique_ptr<DialogView> CreateGtkDialogView();

}  // namespace velora::platform::posix
