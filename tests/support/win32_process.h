// Running a built program from a Windows test program, as a user would: a process with a
// command line, optionally an environment of its own and its output collected.
#pragma once
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>

namespace velora::testing {

inline std::wstring Quoted(const std::filesystem::path& p) {
  return L"\"" + p.wstring() + L"\"";
}

// How a program is started: variables added to (or replacing) ours, whether what it
// prints is collected, the folder it starts in (ours when empty).
struct ChildOptions {
  std::map<std::wstring, std::wstring> environment;
  bool capture = false;
  std::filesystem::path folder;
};

// A started program: its process handle and, when asked for, the read end of a pipe that
// carries its standard output and standard error.
class ChildProcess {
 public:
  explicit ChildProcess(const std::wstring& command_line, const ChildOptions& options = {}) {
    const bool capture = options.capture;
    const auto& extra_environment = options.environment;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    HANDLE write_end = nullptr;
    if (capture) {
      SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
      if (!CreatePipe(&output_, &write_end, &sa, 0)) return;
      SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      si.hStdOutput = si.hStdError = write_end;
    }
    std::wstring environment = Environment(extra_environment);
    std::wstring line = command_line;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, capture ? TRUE : FALSE,
                       CREATE_UNICODE_ENVIRONMENT,
                       extra_environment.empty() ? nullptr : environment.data(),
                       options.folder.empty() ? nullptr : options.folder.c_str(), &si, &pi)) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
    }
    // Only the child holds the write end now: reading ends when the child has ended.
    if (write_end != nullptr) CloseHandle(write_end);
  }
  ~ChildProcess() {
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    if (output_ != nullptr) CloseHandle(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  HANDLE Handle() const { return process_; }

  // Waits for the program to end; its exit code, or -1 when it did not end in time.
  long WaitExit(DWORD ms) {
    if (process_ == nullptr || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
  }

  // What the program printed, read until it closes its end (so after it has ended).
  std::string Output() {
    std::string text;
    if (output_ == nullptr) return text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    return text;
  }

 private:
  // This process's environment with the extra variables set, as CreateProcessW takes it.
  static std::wstring Environment(const std::map<std::wstring, std::wstring>& extra) {
    std::map<std::wstring, std::wstring> variables;
    if (wchar_t* block = GetEnvironmentStringsW()) {
      for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        const std::size_t equals = entry.find(L'=', 1);
        if (equals != std::wstring::npos)
          variables[entry.substr(0, equals)] = entry.substr(equals + 1);
      }
      FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) variables[name] = value;
    std::wstring result;
    for (const auto& [name, value] : variables) result += name + L"=" + value + L'\0';
    result += L'\0';
    return result;
  }

  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
};

}  // namespace velora::testing
