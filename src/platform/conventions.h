// The rules of an operating system that the portable code follows, as one value that
// each backend fills: how paths and lines are written, the switches of its desktops and
// screen-saver daemons, which packaged saver runs stand-alone, where programs lie.
#pragma once

#include <string>
#include <vector>

namespace velora::platform {

// How a window handle given on the command line is written.
enum class WindowIdSyntax {
  kSignedDecimal,  // a window handle as a signed decimal number
  kXWindowId,      // an X window id: decimal, or hexadecimal after "0x"
};

// Which packaged saver runs the show whatever switch it is given.
enum class StandAloneRule {
  kNamedExe,                     // a program file named "*.exe", always
  kNotNamedScrUnlessConfigured,  // one not named "*.scr", unless asked to configure
};

struct Conventions {
  // The delimiter that ends a folder. A system writing "\" (Windows) takes "/" as well
  // and names a drive with ":"; one writing "/" starts an absolute path at the root.
  char path_delimiter = '/';
  // Whether "~/" at the start of a path names the user's home folder ($HOME).
  bool home_folder_prefix = false;
  // The line end of a text file written from scratch.
  std::string line_end;

  // Switches beside the screen-saver letters, compared without regard to case: the
  // desktop's switches that open the settings dialog, and the screen-saver daemons'
  // that run the show inside the window the next argument names, or inside the window
  // that `daemon_window_variable` names (else on the root window).
  std::vector<std::string> configure_switches;
  std::vector<std::string> daemon_window_switches;
  std::vector<std::string> daemon_root_switches;
  std::string daemon_window_variable;
  // The window handle of the preview and password-change switches.
  WindowIdSyntax window_ids = WindowIdSyntax::kSignedDecimal;
  StandAloneRule stand_alone = StandAloneRule::kNamedExe;
  // Whether the system has a screen-saver password that the password-change switch
  // changes; where it has none, the switch does nothing and the help leaves it out.
  bool password_change = false;

  // The file name suffix of a shared library.
  std::string library_suffix;
  // Where an installed program's own libraries lie, relative to the program's folder, with
  // its trailing delimiter; "" where they lie beside the program only.
  std::string program_library_folder;
  // The folder installed programs go in, with its trailing delimiter.
  std::string programs_folder;
};

inline Conventions WindowsConventions() {
  return {
      .path_delimiter = '\\',
      .home_folder_prefix = false,
      .line_end = "\r\n",
      .configure_switches = {},
      .daemon_window_switches = {},
      .daemon_root_switches = {},
      .daemon_window_variable = {},
      .window_ids = WindowIdSyntax::kSignedDecimal,
      .stand_alone = StandAloneRule::kNamedExe,
      .password_change = true,
      .library_suffix = ".dll",
      .program_library_folder = {},
      .programs_folder = "C:\\Program Files\\",
  };
}

// A Linux desktop under X: the settings switches of its desktops ("-c" is the letter
// rule's own, listed so the help names it), and the switches and the window variable of
// its screen-saver daemons.
inline Conventions LinuxConventions() {
  return {
      .path_delimiter = '/',
      .home_folder_prefix = true,
      .line_end = "\n",
      .configure_switches = {"-c", "--configure"},
      .daemon_window_switches = {"-window-id", "--window-id"},
      .daemon_root_switches = {"-root", "--root"},
      .daemon_window_variable = "XSCREENSAVER_WINDOW",
      .window_ids = WindowIdSyntax::kXWindowId,
      .stand_alone = StandAloneRule::kNotNamedScrUnlessConfigured,
      .password_change = false,
      .library_suffix = ".so",
      .program_library_folder = "../lib/velora/",
      .programs_folder = "/opt/",
  };
}

}  // namespace velora::platform
