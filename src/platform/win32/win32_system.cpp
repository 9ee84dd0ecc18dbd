// The System of a Windows process: kernel mutexes, the command line, folders and names.
#include "platform/win32/win32_system.h"

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/wide_text.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <shellapi.h>

namespace velora::platform::win32 {
namespace {

// Owns the handle of the single-instance mutex; an empty lock (no handle) stands for a
// mutex that could not be created at all, which must not stop the program.
class MutexLock : public InstanceLock {
 public:
  explicit MutexLock(HANDLE handle) : handle_(handle) {}
  ~MutexLock() override {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;
  bool Holds() const override { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

bool IsDelimiter(wchar_t c) {
  return c == L'\\' || c == L'/';
}

std::wstring WithTrailingDelimiter(std::wstring folder) {
  if (folder.empty() || !IsDelimiter(folder.back())) folder.push_back(L'\\');
  return folder;
}

// Calls `fill(buffer, capacity)`, which answers like the Win32 string getters: the
// length copied when it fits, otherwise the capacity it needs (with or without the
// terminator), 0 on failure.
template <typename Fill>
std::optional<std::wstring> GetWideString(Fill fill) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD capacity = static_cast<DWORD>(buffer.size());
    const DWORD length = fill(buffer.data(), capacity);
    if (length == 0) return std::nullopt;
    if (length < capacity) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(static_cast<std::size_t>(length) + 1, L'\0');
  }
  return std::nullopt;
}

std::wstring ModuleFileName() {
  // GetModuleFileNameW truncates silently and returns the capacity when the path does
  // not fit, so grow until it returns less than the capacity.
  std::wstring buffer(MAX_PATH, L'\0');
  while (buffer.size() <= 32768 * 2) {
    const DWORD capacity = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), capacity);
    if (length == 0) return std::wstring();
    if (length < capacity) {
      buffer.resize(length);
      return buffer;
    }
    buffer.assign(buffer.size() * 2, L'\0');
  }
  return std::wstring();
}

class Win32System : public System {
 public:
  std::unique_ptr<InstanceLock> AcquireInstanceLock(std::string_view name) override {
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    if (!wide) return std::make_unique<MutexLock>(nullptr);
    HANDLE handle = CreateMutexW(nullptr, FALSE, wide->c_str());
    const DWORD error = GetLastError();
    if (handle != nullptr && error == ERROR_ALREADY_EXISTS) {
      CloseHandle(handle);
      return nullptr;
    }
    // A mutex of this name that another user's process created with narrower rights
    // exists too; it is denied to us rather than handed over.
    if (handle == nullptr && error == ERROR_ACCESS_DENIED) return nullptr;
    return std::make_unique<MutexLock>(handle);
  }

  std::uint32_t ProcessId() override { return GetCurrentProcessId(); }

  std::vector<std::string> Arguments() override {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv != nullptr) {
      for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(argv[i]));
      LocalFree(argv);
    }
    // The command line may name the program in any form (relative, without the
    // extension, or not at all); element 0 is the program file as loaded.
    const std::wstring program = ModuleFileName();
    if (arguments.empty()) {
      arguments.push_back(WideToUtf8(program));
    } else if (!program.empty()) {
      arguments[0] = WideToUtf8(program);
    }
    return arguments;
  }

  WindowHandle ForegroundWindow() override {
    return static_cast<WindowHandle>(reinterpret_cast<std::intptr_t>(GetForegroundWindow()));
  }

  void SetForegroundWindow(WindowHandle window) override {
    ::SetForegroundWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(window)));
  }

  std::string TempFolder() override {
    const std::optional<std::wstring> folder = GetWideString(
        [](wchar_t* buffer, DWORD capacity) { return GetTempPathW(capacity, buffer); });
    return folder ? WideToUtf8(WithTrailingDelimiter(*folder)) : std::string();
  }

  std::string SystemFolder() override {
    const std::optional<std::wstring> folder = GetWideString([](wchar_t* buffer, DWORD capacity) {
      return static_cast<DWORD>(GetSystemDirectoryW(buffer, capacity));
    });
    return folder ? WideToUtf8(WithTrailingDelimiter(*folder)) : std::string();
  }

  std::optional<std::string> LongDisplayName(std::string_view path) override {
    const std::optional<std::wstring> wide = Utf8ToWide(path);
    if (!wide || wide->empty()) return std::nullopt;
    const std::optional<std::wstring> full =
        GetWideString([&wide](wchar_t* buffer, DWORD capacity) {
          return GetFullPathNameW(wide->c_str(), capacity, buffer, nullptr);
        });
    if (!full) return std::nullopt;
    const std::optional<std::wstring> long_name =
        GetWideString([&full](wchar_t* buffer, DWORD capacity) {
          return GetLongPathNameW(full->c_str(), buffer, capacity);
        });
    if (!long_name) return std::nullopt;
    return WideToUtf8(*long_name);
  }

  std::string AnsiToUtf8(std::string_view bytes) override {
    if (bytes.empty() || bytes.size() > INT_MAX) return std::string();
    const int in_size = static_cast<int>(bytes.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), in_size, nullptr, 0);
    if (size <= 0) return std::string();
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), in_size, wide.data(), size);
    return WideToUtf8(wide);
  }

  std::optional<std::string> Utf8ToAnsi(std::string_view utf8) override {
    const std::optional<std::wstring> wide = Utf8ToWide(utf8);
    if (!wide) return std::nullopt;
    if (wide->empty()) return std::string();
    // With UTF-8 as the system's code page every character has a form, and the
    // conversion refuses the used-default flag.
    if (GetACP() == CP_UTF8) return std::string(utf8);
    const int in_size = static_cast<int>(wide->size());
    BOOL used_default = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), in_size,
                                         nullptr, 0, nullptr, &used_default);
    if (size <= 0 || used_default) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide->data(), in_size, bytes.data(), size,
                            nullptr, &used_default) != size ||
        used_default) {
      return std::nullopt;
    }
    return bytes;
  }
};

}  // namespace

std::unique_ptr<System> CreateWin32System() {
  return std::make_unique<Win32System>();
}

}  // namespace velora::platform::win32
