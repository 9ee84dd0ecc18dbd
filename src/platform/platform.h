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

// The services of one backend. Later subsystems add their groups here (event loop,
// windows, text, pictures, network, audio) as they come.
struct Platform {
  // The rules of the operating system this backend stands for.
  Conventions conventions;
  std::unique_ptr<System> system;
  std::unique_ptr<UserStore> user_store;
  // Null where the backend has none yet; users then treat every picture as unreadable
  // and draw no text.
  std::unique_ptr<PictureDecoder> pictures;
  std::unique_ptr<TextRenderer> text;
  std::unique_ptr<EventLoop> event_loop;
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<PasswordServices> passwords;
  std::unique_ptr<LibraryLoader> libraries;
  // Null where the backend has no media or web player; such tracks are then skipped.
  std::unique_ptr<AudioPlayers> audio;
  // The settings dialog's native controls; null where the backend has none.
  std::unique_ptr<DialogView> dialog;
  // HTTP downloads; null where the backend has none (then no feed is fetched).
  std::unique_ptr<Network> network;
  // The system's own HTML engine; null where the backend has none (the news overlay then
  // draws its article pages itself).
  std::unique_ptr<HtmlPages> html;
};

// The backend of the running operating system (posix or win32, chosen at build time).
Platform CreateNativePlatform(int argc, char** argv);

}  // namespace velora::platform
