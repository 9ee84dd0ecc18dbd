// The services of one backend, gathered in one object, and the factories of the backends.
#pragma once

#include <memory>

#include "platform/audio.h"
#include "platform/conventions.h"
#include "platform/dialog.h"
#include "platform/event_loop.h"
#include "platform/html.h"
#include "platform/libraries.h"
#include "platform/network.h"
#include "platform/pictures.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/user_store.h"
#include "platform/windows.h"

namespace velora::platform {

// The services of one backend. No member is ever null: a backend whose system lacks a
// service holds that service's null object (platform/common/null_services.h), which
// answers "none" in the interface's own terms; where the core does something else
// without the service, it asks the service (Network::Available, DialogView::Available).
struct Platform {
  // The rules of the operating system this backend stands for.
  Conventions conventions;
  std::unique_ptr<System> system;
  std::unique_ptr<UserStore> user_store;
  std::unique_ptr<PictureDecoder> pictures;
  std::unique_ptr<TextRenderer> text;
  std::unique_ptr<EventLoop> event_loop;
  std::unique_ptr<WindowSystem> windows;
  // The screen-saver password dialogs; without them the check lets the show close.
  std::unique_ptr<PasswordServices> passwords;
  std::unique_ptr<LibraryLoader> libraries;
  // The media and web players; a backend without one answers nullptr for it, and such
  // tracks are skipped.
  std::unique_ptr<AudioPlayers> audio;
  // The settings dialog's native controls.
  std::unique_ptr<DialogView> dialog;
  // HTTP downloads; without them no feed is fetched.
  std::unique_ptr<Network> network;
  // The system's own HTML engine; without one the news overlay draws its article pages
  // itself.
  std::unique_ptr<HtmlPages> html;
};

// The backend of the running operating system (posix or win32, chosen at build time).
Platform CreateNativePlatform(int argc, char** argv);

}  // namespace velora::platform
