// The null services: what a backend holds for a service its system does not have, so
// that a Platform never holds a null pointer. Each answers "none" in its interface's own
// terms.
#pragma once

#include <memory>

#include "platform/audio.h"
#include "platform/dialog.h"
#include "platform/html.h"
#include "platform/libraries.h"
#include "platform/network.h"
#include "platform/windows.h"

namespace velora::platform {

// No screen-saver password: the check answers kNoService (the show may close) and a
// change does nothing.
std::unique_ptr<PasswordServices> CreateNoPasswordServices();

// No library can be loaded: Load answers nullptr.
std::unique_ptr<LibraryLoader> CreateNoLibraries();

// No media player and no web player: both are answered with nullptr.
std::unique_ptr<AudioPlayers> CreateNoAudioPlayers();

// No settings dialog: Available is false, Run shows nothing and answers kCancel, an error
// is not shown and no link opens.
std::unique_ptr<DialogView> CreateNoDialogView();

// No downloads: Available is false, and a Get fails (kFailed, with the reason) on a thread
// of its own, as a real transfer would.
std::unique_ptr<Network> CreateNoNetwork();

// No HTML engine: every page is answered with nullopt, so the caller draws it another way.
std::unique_ptr<HtmlPages> CreateNoHtmlPages();

}  // namespace velora::platform
