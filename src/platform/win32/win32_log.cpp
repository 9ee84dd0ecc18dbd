// The diagnostics log on Windows: each line to the debugger's output and to the log file
// in the program's temporary folder.
#include "platform/win32/win32_log.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/log.h"
#include "platform/win32/wide_text.h"

namespace velora::platform::win32 {
namespace {

class DebuggerAndFileSink final : public LogSink {
 public:
  explicit DebuggerAndFileSink(std::unique_ptr<LogSink> file) : file_(std::move(file)) {}
  void Write(std::string_view line) override {
    const std::wstring wide = (Utf8ToWide(line).value_or(L"?")) + L"\n";
    OutputDebugStringW(wide.c_str());
    if (file_) file_->Write(line);
  }

 private:
  std::unique_ptr<LogSink> file_;
};

// The log file opened with the right to append only: every write then lands at the end
// of the file as one piece, also when other copies of the program append to it (the C
// library's own append mode seeks to the end and then writes, two steps another process
// can come between). nullptr when it cannot be opened.
std::FILE* OpenForAppending(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "ab");
  if (file == nullptr) _close(fd);  // closes the handle too
  return file;
}

}  // namespace

void InstallLogWhenRequested(System& system) {
  if (!LogRequested(std::getenv(kLogVariable))) return;
  std::unique_ptr<LogSink> file;
  const std::string folder = system.TempFolder();
  if (!folder.empty()) {
    if (const std::optional<std::wstring> path = Utf8ToWide(folder + kLogFileName)) {
      file = CreateFileLogSink(OpenForAppending(*path));
    }
  }
  SetLogSink(std::make_unique<DebuggerAndFileSink>(std::move(file)));
}

}  // namespace velora::platform::win32
