// The diagnostics log: one channel, off by default, to which every error that the show
// swallows (a picture that does not load, a piece that cannot be extracted, a track or a
// feed that fails) reports why, and RunOrLog, the one way a step's exception is swallowed.
// Callers never pass a secret (a password, typed text) to it.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

namespace velora::platform {

// Where the log's lines go: a file, the debugger's output. Write is called under the
// log's lock, one whole line (without its line feed) at a time.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(std::string_view line) = 0;
};

// The environment variable that turns the log on ("1"); backends read it at start.
inline constexpr const char* kLogVariable = "VELORA_LOG";
// The log file's name in the program's temporary folder.
inline constexpr const char* kLogFileName = "velora.log";

// True when the variable asks for the log: set, not empty and not "0".
bool LogRequested(const char* variable_value);

// Installs the process's sink; nullptr turns the log off. Safe from any thread.
void SetLogSink(std::unique_ptr<LogSink> sink);
bool LogEnabled();

// The part of the program a report comes from; its name opens the line ("[picture]").
enum class LogArea {
  kPicture,   // loading, fitting and showing a picture
  kPackage,   // the package appended to the program and its pieces
  kMusic,     // the play list and its players
  kNews,      // feeds, their download and the news overlay
  kDialog,    // the settings dialog
  kDisplay,   // the screen, its windows and presentation
  kMonitor,   // the extra monitors
  kPreview,   // the preview inside a foreign window
  kSession,   // the desktop session (the foreground window, the screen-saver flag)
  kShow,      // the show's own steps: its timers, the runner, the transition control
  kPassword,  // the password check
};

// The name written for an area: "picture", "package", ...
std::string_view LogAreaName(LogArea area);

// Reports an error that was swallowed: `area` names the part of the program, `subject`
// what failed (a file name, an address) and `reason` why. The same area, subject and
// reason are written once per run, so a picture that fails at every turn of a day-long
// show is one line. The user name and password of an address ("http://user:pw@host/")
// are left out of the line. Never throws: a report that cannot be written for want of
// memory, or because the sink failed, is counted, and the count goes out with the next
// line that can be written. Safe from any thread.
void LogError(LogArea area, std::string_view subject, std::string_view reason) noexcept;

// Reports the exception being handled; call it only inside a catch block. The reason is
// the exception's what(), or a fixed text for one that is not a std::exception.
void LogCurrentException(LogArea area, std::string_view subject) noexcept;

// The reason written for an exception that is not a std::exception.
inline constexpr std::string_view kUnknownExceptionReason =
    "an exception of unknown type (not a standard exception)";

// Runs `step`; when it throws, reports the exception under `area` and `subject` and goes
// on. True when the step finished, false when it threw. `subject` (a string or a string
// literal) is read only when there is an error to report, so a step may change it, as
// when it resolves the path of the picture it loads.
template <typename Subject, typename Step>
bool RunOrLog(LogArea area, const Subject& subject, Step&& step) noexcept {
  try {
    std::forward<Step>(step)();
    return true;
  } catch (...) {
    LogCurrentException(area, std::string_view(subject));
    return false;
  }
}

// A sink writing to a file the backend opened for appending, so that every write lands
// at the file's end whatever other processes append meanwhile; it owns and closes the
// file, and writes each line with its line feed at once. nullptr for a null file.
std::unique_ptr<LogSink> CreateFileLogSink(std::FILE* file);

}  // namespace velora::platform
