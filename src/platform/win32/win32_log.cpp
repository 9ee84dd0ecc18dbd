// The diagnostics log on Windows: each line to the debugger's output and to the log file
// in the program's temporary folder.
#include "platform/win32/win32_log.h"

#include <windows.h>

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

}  // namespace

void InstallLogWhenRequested(System& system) {
  if (!LogRequested(std::getenv(kLogVariable))) return;
  std::unique_ptr<LogSink> file;
  const std::string folder = system.TempFolder();
  if (!folder.empty()) {
    if (const std::optional<std::wstring> path = Utf8ToWide(folder + kLogFileName)) {
      file = CreateFileLogSink(_wfopen(path->c_str(), L"ab"));
    }
  }
  SetLogSink(std::make_unique<DebuggerAndFileSink>(std::move(file)));
}

}  // namespace velora::platform::win32
