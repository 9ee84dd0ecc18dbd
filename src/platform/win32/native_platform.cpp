// The Windows backend's services put together.
#include "platform/platform.h"
#include "platform/win32/registry_user_store.h"
#include "platform/win32/win32_audio.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_event_loop.h"
#include "platform/win32/win32_html_page.h"
#include "platform/win32/win32_libraries.h"
#include "platform/win32/win32_log.h"
#include "platform/win32/win32_network.h"
#include "platform/win32/win32_pictures.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_windows.h"

namespace velora::platform {

// Windows splits its own command line (see System::Arguments), so argc and argv are not
// needed here.
Platform CreateNativePlatform(int /*argc*/, char** /*argv*/) {
  Platform platform;
  platform.conventions = WindowsConventions();
  platform.system = win32::CreateWin32System();
  platform.user_store = win32::CreateRegistryUserStore();
  platform.libraries = win32::CreateWin32LibraryLoader();
  platform.dialog = win32::CreateWin32DialogView();
  // The log setup dereferences platform.system, so the system service has to be created before
  // this line. Moved above CreateWin32System, the call would dereference an empty pointer.
  win32::InstallLogWhenRequested(*platform.system);
  platform.pictures = win32::CreateWicPictureDecoder();
  platform.text = win32::CreateGdiTextRenderer();
  platform.event_loop = win32::CreateWin32EventLoop();
  platform.windows = win32::CreateWin32WindowSystem();
  platform.passwords = win32::CreateWin32PasswordServices();
  platform.network = win32::CreateWinHttpNetwork();
  platform.html = win32::CreateSystemHtmlPages();
  // Called without an argument, so use_media_control takes its default of true: a web address goes
  // to the system's media player control first, and to MCI when that control is absent or does not
  // take the address. Local files go to MCI either way.
  platform.audio = win32::CreateWin32AudioPlayers();
  return platform;
}

}  // namespace velora::platform
