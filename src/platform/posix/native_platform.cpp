// The Linux backend's services put together.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/common/null_services.h"
#include "platform/log.h"
#include "platform/platform.h"
#include "platform/posix/audio/gst_audio.h"
#include "platform/posix/desktop/posix_system.h"
#include "platform/posix/desktop/sdl_event_loop.h"
#include "platform/posix/desktop/sdl_session.h"
#include "platform/posix/desktop/sdl_windows.h"
#include "platform/posix/desktop/stop_signals.h"
#include "platform/posix/desktop/x11_screen.h"
#include "platform/posix/gtk/gtk_dialog.h"
#include "platform/posix/libraries/posix_libraries.h"
#include "platform/posix/network/curl_network.h"
#include "platform/posix/pictures/posix_pictures.h"
#include "platform/posix/text/posix_text.h"
#include "platform/posix/user_store/file_user_store.h"

namespace velora::platform {

namespace {

// Frames and decoder buffers of megabytes come and go with every picture. By default
// glibc raises its threshold for mapping a block of its own after the first such block
// is freed, so later ones come from the heap, where freed space stays resident and
// fragments. A fixed threshold keeps every large block in a mapping of its own that is
// returned to the system when it is freed. Such a block is faulted in page by page when
// first written, so the show reserves and touches its transition frames ahead, while the
// interval runs, never as a transition starts.
void KeepLargeBlocksOutOfTheHeap() {
#if defined(__GLIBC__)
  constexpr int kLargeBlock = 256 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#endif
}

}  // namespace

Platform CreateNativePlatform(int argc, char** argv) {
  KeepLargeBlocksOutOfTheHeap();
  // Before any other X call: the preview's animation thread wakes the event loop through
  // SDL's second X connection while the main thread uses it too.
  posix::PrepareXlibForThreads();
  posix::EndCleanlyWhenTheDisplayIsLost();
  // SIGTERM or SIGINT before the event loop runs makes start-up give up, not the
  // program die with its package unpacked.
  posix::CatchStopSignals();
  Platform p;
  p.conventions = LinuxConventions();
  p.system = std::make_unique<posix::PosixSystem>(argc, argv);
  p.user_store = std::make_unique<posix::FileUserStore>(posix::FileUserStore::DefaultFile());
  p.pictures = posix::CreatePosixPictureDecoder();
  p.text = posix::CreatePosixTextRenderer();
  // SDL starts on first use of the loop or a window, not here.
  auto sdl = std::make_shared<posix::SdlSession>();
  p.event_loop = posix::CreateSdlEventLoop(sdl);
  p.windows = posix::CreateSdlWindowSystem(sdl);
  // Linux has no screen-saver password services.
  p.passwords = CreateNoPasswordServices();
  {
    const std::vector<std::string> args = p.system->Arguments();
    std::string program_folder = args.empty() ? std::string() : args[0];
    program_folder.erase(program_folder.find_last_of('/') + 1);
    p.libraries = posix::CreatePosixLibraryLoader(posix::ProgramLibraryFolders(
        program_folder, p.conventions.program_library_folder, p.system->SystemFolder()));
  }
  p.dialog = posix::CreateGtkDialogView();
  p.network = posix::CreateCurlNetwork();
  p.audio = posix::CreateGstAudioPlayers();
  // The news overlay lays out its article pages itself (litehtml), not in a system engine.
  p.html = CreateNoHtmlPages();
  if (LogRequested(std::getenv(kLogVariable))) {
    // The log lies in the program's own temporary folder, never anywhere else.
    const std::string folder = p.system->TempFolder();
    if (!folder.empty()) {
      SetLogSink(CreateFileLogSink(std::fopen((folder + kLogFileName).c_str(), "ae")));
    }
  }
  return p;
}

}  // namespace velora::platform
