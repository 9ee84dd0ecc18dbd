// velora install-saver: registers a packed saver with the screen-saver daemons of the
// desktop (XScreenSaver's list of programs, the screensaver entries that mate- and
// xfce4-screensaver read, the wrapper xsecurelock runs), and takes it out again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace velora::tools {

// velora install-saver SAVER [--user] [--name NAME] [--remove]
int InstallSaverCommand(platform::Platform& platform, const std::vector<std::string>& args);

// The program line of a saver in XScreenSaver's list: its name in quotes, then the
// command (`command` already quoted for the shell).
std::string XscreensaverEntry(std::string_view name, std::string_view command);

// `file` (the text of ~/.xscreensaver, "" when there is none) with `entry` first in its
// "programs:" list. Without a list of its own the file takes the list of `defaults` (the
// daemon's app-defaults text, "" when there is none) with the entry first. nullopt when
// the entry is in the list already.
std::optional<std::string> AddXscreensaverProgram(std::string_view file, std::string_view entry,
                                                  std::string_view defaults);

// `file` without the lines of its "programs:" list that hold `entry` (whatever spacing
// the daemon's own settings program gave them, enabled or not). nullopt when there is
// none.
std::optional<std::string> RemoveXscreensaverProgram(std::string_view file, std::string_view entry);

// `text` as one word of a shell command line: as it is when it is safe so, else in
// single quotes.
std::string ShellWord(std::string_view text);

}  // namespace velora::tools
