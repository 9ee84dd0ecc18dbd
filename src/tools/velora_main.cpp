// velora: the tool for people who make savers.
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "host/saver_settings.h"
#include "host/settings_store.h"
#include "host/startup.h"
#include "platform/platform.h"
#include "tools/feed_command.h"
#include "tools/install_saver.h"
#include "tools/pack.h"
#include "tools/render_command.h"

namespace {

using velora::platform::Platform;
using Args = std::vector<std::string>;

// Its 1 serves as the exit status of a command; main drops it for an unknown command, where Usage
// supplies the status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "velora: %s\n", message.c_str());
  return 1;
}

// velora settings FILE: the record the saver would read from that settings file.
int SettingsCommand(Platform& platform, const Args& args) {
  if (args.size() != 1) return Fail("usage: velora settings FILE");
  const std::string& file = args[0];
  // Only for messages. The file is opened by its name as given, since Printable may escape or
  // shorten it.
  const std::string quoted = "'" + velora::tools::Printable(file) + "'";
  // Asked before loading, so a folder or a missing file gets its own reason. The answer is the end
  // of a sentence: "the settings file 'a' does not exist".
  if (const auto problem = velora::tools::NotARegularFile(file))
    return Fail("the settings file " + quoted + " " + *problem);
  const velora::platform::Conventions& conventions = platform.conventions;
  // The store gets its conversions between ANSI and UTF-8 as two functions that call the
  // platform's system object. They capture `platform` by reference, so the store must not outlive
  // it; here both end with the command.
  velora::host::SettingsStore store(
      velora::host::SettingsStore::AnsiCodec{
          [&](std::string_view b) { return platform.system->AnsiToUtf8(b); },
          [&](std::string_view u) { return platform.system->Utf8ToAnsi(u); }},
      conventions.line_end);
  if (!store.LoadFile(file)) return Fail("cannot read the settings file " + quoted);

  // The saver of this settings file bears its name without the extension.
  const std::string saver_name = velora::host::SaverNameOf(file, *platform.system, conventions);
  // The install folder is looked up in the user's store under the saver's name, so it has to be
  // known before the settings are read: ReadSaverSettings takes it along with the file's content.
  const std::string install =
      velora::host::LookupInstallFolder(*platform.user_store, conventions, saver_name);
  velora::host::TSaverSetting settings;
  velora::host::ReadSaverSettings(store, install, conventions.path_delimiter, settings);
  // fputs prints the text as it is; as a printf format, a percent sign in a setting would be taken
  // for a conversion.
  std::fputs(velora::host::FormatSettingsRecord(settings).c_str(), stdout);
  return 0;
}

// `name` is compared with the word typed. `summary` is printed right after "velora ", so it must
// begin with the command's name, and its further lines carry their own indentation. `run` gets the
// arguments after the name and returns the exit status.
struct Command {
  std::string_view name;
  std::string_view summary;
  std::function<int(Platform&, const Args&)> run;
};

// Built at the first call and kept until the program ends, so the returned reference stays valid.
// Both the dispatch in main and the help texts read this list: a new entry is enough to add a
// command, and the order here is the order shown.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"settings", "settings FILE    print the settings record a saver reads from FILE",
       SettingsCommand},
      {"pack",
       "pack --template PROGRAM (--settings FILE | --pictures FOLDER) --out SAVER\n"
       "         [--name NAME] [--zip-all | --plain-all] [--keep-unshowable]\n"
       "         [--decoder LIBRARY]\n"
       "                   build a saver: the template program with its media and settings;\n"
       "                   pictures that would not show are refused (named in the settings)\n"
       "                   or left out (in the folder) unless --keep-unshowable; a saver\n"
       "                   with music carries the MP3 decoder library found beside the\n"
       "                   template or in its library folder (or the one --decoder names)",
       velora::tools::PackCommand},
      {"unpack",
       "unpack SAVER DIR [--force]\n"
       "                   write the settings and media files of a saver into DIR (an empty\n"
       "                   or new folder unless --force)",
       velora::tools::UnpackCommand},
      {"render",
       "render --style N --from OLD --to NEW (--progress P --out FRAME.png | --frames DIR)\n"
       "         [--size WxH] [--step K]\n"
       "                   compose one frame, or all frames, of an effect as the show does\n"
       "                   (style 0 is no effect; K is the progress step, default 4)",
       velora::tools::RenderCommand},
      {"sheet",
       "sheet --from OLD --to NEW --out SHEET.png [--progress 25,50,75] [--cell WxH]\n"
       "         [--columns C] [--step K]\n"
       "                   every effect at a few progress values on one page, with its name",
       velora::tools::SheetCommand},
      {"feed",
       "feed FILE-OR-URL [--json]\n"
       "                   print what a saver reads from a feed (JSON with --json)",
       velora::tools::FeedCommand},
      {"install-saver",
       "install-saver SAVER [--user] [--name NAME] [--remove]\n"
       "                   register a packed saver with the screen-saver daemons on the PATH:\n"
       "                   XScreenSaver's programs in ~/.xscreensaver, a screensaver entry\n"
       "                   for mate- and xfce4-screensaver (the user's with --user, else\n"
       "                   the system's), a wrapper for xsecurelock; --remove takes out\n"
       "                   what it put there",
       velora::tools::InstallSaverCommand},
  };
  return commands;
}

// The caller chooses stream and status together: stdout and 0 when help was asked for, stderr and
// 1 after a mistake, so that a script reading stdout does not take the help for a result.
int Usage(FILE* out, int code) {
  std::fputs(
      "Usage: velora COMMAND [ARGUMENTS]\n"
      "       velora --help | --version\n"
      "The tool for people who make savers.\n\n",
      out);
  // The summary is copied into a std::string because %s needs a terminating zero byte, which a
  // string_view does not promise.
  for (const Command& c : Commands())
    std::fprintf(out, "  velora %s\n", std::string(c.summary).c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  Platform platform = velora::platform::CreateNativePlatform(argc, argv);
  // Read from the platform and not from argv. The first entry is the program itself, so fewer than
  // two means that no command was given.
  Args args = platform.system->Arguments();
  if (args.size() < 2) return Usage(stderr, 1);
  // A copy, since the erase below removes this element from `args`.
  const std::string command = args[1];
  if (command == "--help" || command == "-h" || command == "help") return Usage(stdout, 0);
  if (command == "--version") {
    std::printf("velora %s\n", VELORA_VERSION);
    return 0;
  }
  // Drops the program and the command name: "velora settings a.ini" leaves {"a.ini"}, so commands
  // count their own arguments from 0.
  args.erase(args.begin(), args.begin() + 2);
  for (const Command& c : Commands()) {
    // The name must match exactly, including upper and lower case.
    if (c.name != command) continue;
    // Every command's help is its own line of the overview.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      // Help is recognised only directly after the command. Further on, the word goes to the
      // command itself: "velora render --style 5 --help" ends with "unknown argument '--help'".
      std::printf("Usage: velora %s\n", std::string(c.summary).c_str());
      return 0;
    }
    return c.run(platform, args);
  }
  // The typed word may hold control characters or bytes that are not UTF-8, so it is made
  // printable first. The message comes before the list of commands, both on stderr.
  Fail("unknown command '" + velora::tools::Printable(command) + "'");
  return Usage(stderr, 1);
}
