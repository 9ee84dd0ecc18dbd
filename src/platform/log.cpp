// The diagnostics log's channel: the process-wide sink, once-per-cause filtering, the
// reports of exceptions and the file sink every backend can use.
#include "platform/log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>

namespace velora::platform {
namespace {

// Distinct causes kept for the once-per-cause rule; past this a day-long show with ever
// new failures stops logging rather than grow.
constexpr std::size_t kMaxCauses = 10000;

struct LogState {
  std::mutex mutex;
  std::unique_ptr<LogSink> sink;
  std::unordered_set<std::string> causes;
  bool capped = false;
  std::size_t lost = 0;  // reports that could not be written since the last line
};

LogState& State() {
  // Built on first use, which C++ makes thread-safe, so code running during static initialisation
  // can already log.
  static LogState state;
  return state;
}

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(millis));
  return text;
}

bool IsControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

// Appends `text` with its control characters replaced (a line feed in a file name would
// split or garble a line) and without the user name and password of any address in it:
// what lies between "://" and the last "@" before the address's host ends.
void AppendClean(std::string& line, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i++];
    line += IsControl(c) ? '?' : c;
    if (c != '/' || i < 3 || text.substr(i - 3, 3) != "://") continue;
    std::size_t end = i;
    while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
           text[end] != ' ' && !IsControl(text[end]))
      ++end;
    const std::size_t at = text.substr(i, end - i).rfind('@');
    if (at != std::string_view::npos) i += at + 1;
  }
}

// Copies of the program running side by side (one per monitor) append to one log file:
// each line goes out with its line feed in one write on an unbuffered stream opened for
// appending, which the system places at the file's end whole, never between another
// copy's bytes. Through a buffer a long line would go out in pieces, one per buffer.
class FileLogSink final : public LogSink {
 public:
  explicit FileLogSink(std::FILE* file) : file_(file) { std::setvbuf(file_, nullptr, _IONBF, 0); }
  ~FileLogSink() override { std::fclose(file_); }
  void Write(std::string_view line) override {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line).push_back('\n');
    std::fwrite(whole.data(), 1, whole.size(), file_);
  }

 private:
  std::FILE* file_;
};

}  // namespace

bool LogRequested(const char* variable_value) {
  // Only the exact text "0" counts as off; "00" or "false" turns the log on.
  return variable_value != nullptr && variable_value[0] != '\0' &&
         std::string_view(variable_value) != "0";
}

void SetLogSink(std::unique_ptr<LogSink> sink) {
  LogState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  state.sink = std::move(sink);
  state.causes.clear();
  state.capped = false;
  state.lost = 0;
}

bool LogEnabled() {
  LogState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  return state.sink != nullptr;
}

std::string_view LogAreaName(LogArea area) {
  switch (area) {
    case LogArea::kPicture:
      return "picture";
    case LogArea::kPackage:
      return "package";
    case LogArea::kMusic:
      return "music";
    case LogArea::kNews:
      return "news";
    case LogArea::kDialog:
      return "dialog";
    case LogArea::kDisplay:
      return "display";
    case LogArea::kMonitor:
      return "monitor";
    case LogArea::kPreview:
      return "preview";
    case LogArea::kSession:
      return "session";
    case LogArea::kShow:
      return "show";
    case LogArea::kPassword:
      return "password";
  }
  return "?";
}

namespace {

// Writes one report under the log's lock; throws when memory runs out or the sink fails.
void Report(LogState& state, std::string_view area, std::string_view subject,
            std::string_view reason) {
  std::string cause;
  cause.reserve(area.size() + subject.size() + reason.size() + 2);
  cause.append(area).append(1, '\0').append(subject).append(1, '\0').append(reason);
  if (state.causes.size() >= kMaxCauses) {
    state.capped = true;
    state.sink->Write(TimeStamp() + " [log] too many different errors; no further reports");
    return;
  }
  const auto [known, inserted] = state.causes.insert(std::move(cause));
  if (!inserted) return;
  try {
    std::string line = TimeStamp();
    if (state.lost > 0) {
      state.sink->Write(line + " [log] " + std::to_string(state.lost) +
                        " report(s) lost: out of memory or the log's sink failed");
      state.lost = 0;
    }
    line += " [";
    AppendClean(line, area);
    line += "] ";
    if (!subject.empty()) {
      AppendClean(line, subject);
      line += ": ";
    }
    AppendClean(line, reason);
    state.sink->Write(line);
  } catch (...) {
    // Not written: the cause may be reported when it comes again.
    state.causes.erase(known);
    throw;
  }
}

}  // namespace

void LogError(LogArea area_id, std::string_view subject, std::string_view reason) noexcept {
  const std::string_view area = LogAreaName(area_id);
  LogState& state = State();
  const std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.sink || state.capped) return;
  try {
    Report(state, area, subject, reason);
  } catch (...) {
    // A report must never end the show, and the log has nowhere else to say this: the
    // loss is counted and written before the next line that can be.
    ++state.lost;
  }
}

void LogCurrentException(LogArea area, std::string_view subject) noexcept {
  if (!std::current_exception()) return LogError(area, subject, "no exception to report");
  try {
    throw;
  } catch (const std::exception& e) {
    LogError(area, subject, e.what());
  } catch (...) {
    LogError(area, subject, kUnknownExceptionReason);
  }
}

std::unique_ptr<LogSink> CreateFileLogSink(std::FILE* file) {
  if (!file) return nullptr;
  return std::make_unique<FileLogSink>(file);
}

}  // namespace velora::platform
