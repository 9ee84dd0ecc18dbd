// The saver program: the template that a saver's package is appended to.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/paths.h"
#include "config/distribute_config_form.h"
#include "host/password.h"
#include "host/startup.h"
#include "music/music_set.h"
#include "news/news_show.h"
#include "platform/platform.h"
#include "slideshow/fullscreen_form.h"
#include "slideshow/multi_screen_form.h"
#include "slideshow/picture_loader.h"
#include "slideshow/preview_form.h"

namespace {
// Marks this program as the saver that packages are appended to: velora pack looks for
// these bytes before it takes a program as a saver's template.
const char kTemplateMark[] = "velora-saver-template/1";

// The saver's run; its platform is gone when it returns.
int Run(int argc, char** argv) {
  // The mark must stay in the program file: reading it through a volatile pointer keeps
  // the compiler and the linker from dropping it.
  const char* volatile mark = kTemplateMark;
  (void)mark;
  velora::platform::Platform platform = velora::platform::CreateNativePlatform(argc, argv);
  const auto arguments = platform.system->Arguments();
  if (arguments.size() >= 2 && arguments[1] == "--version") {
    std::printf("velora-saver %s\n", VELORA_VERSION);
    return 0;
  }
  if (arguments.size() >= 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    const velora::platform::Conventions& conventions = platform.conventions;
    const std::string name =
        velora::paths::ExtractFileName(arguments[0], conventions.path_delimiter);
    std::fputs(velora::host::SaverUsage(name, conventions).c_str(), stdout);
    return 0;
  }
  // The windows of the run modes.
  velora::host::ModeWindows windows;
  windows.show = [](velora::host::SaverContext& context) {
    velora::music::MusicPlayback music(context);
    velora::news::ShowNews news(context);
    velora::slideshow::TMonitorForms monitors(context);
    velora::slideshow::ShowHooks hooks;
    monitors.AddHooks(hooks);
    hooks.StartMusic = [&music] { music.StartMusic(); };
    hooks.StopMusic = [&music](bool free_player) { music.StopMusic(free_player); };
    news.AddHooks(hooks);
    velora::slideshow::RunShowWindow(context, hooks);
  };
  windows.live_preview = [](velora::host::SaverContext& context) {
    velora::slideshow::RunPreviewWindow(context);
  };
  windows.static_preview = [](velora::host::SaverContext& context) {
    velora::slideshow::RunStaticPreviewWindow(context);
  };
  windows.settings_dialog = [](velora::host::SaverContext& context) {
    if (!velora::config::RunSettingsDialog(context))
      std::fputs("The settings dialog is not available on this system.\n", stderr);
  };
  windows.password_change = [](velora::host::SaverContext& context) {
    velora::host::ChangeSaverPassword(context);
  };
  return velora::host::RunSaver(platform, windows);
}

}  // namespace

int main(int argc, char** argv) {
  // The platform is gone when Run returns: the settings are saved, the temporary folder
  // emptied, the windows closed.
  const int code = Run(argc, argv);
  // A picture still decoding on a worker thread (the show ended in the middle of a large
  // one) is not waited for, nor are the libraries' exit handlers run under it.
  if (velora::slideshow::PictureDecodesRunning()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}
