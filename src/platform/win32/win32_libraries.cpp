// Run-time libraries on Windows through LoadLibraryW.
#include "platform/win32/win32_libraries.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace velora::platform::win32 {
namespace {

class Win32Library final : public SharedLibrary {
 public:
  explicit Win32Library(HMODULE module) : module_(module) {}
  void* Symbol(std::string_view name) override {
    // After Unload every lookup gives null; pointers handed out earlier must not be used once the
    // module is gone.
    if (module_ == nullptr) return nullptr;
    // GetProcAddress needs a terminated string, which a view does not promise, hence the copy.
    return reinterpret_cast<void*>(GetProcAddress(module_, std::string(name).c_str()));
  }
  void Unload() override {
    if (module_ != nullptr) FreeLibrary(module_);
    // Cleared so that a second Unload does not release the module twice.
    module_ = nullptr;
  }

 private:
  HMODULE module_;
};

class Win32LibraryLoader final : public LibraryLoader {
 public:
  std::unique_ptr<SharedLibrary> Load(const std::string& name) override {
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    // A name that does not convert fails like a missing library, with null.
    if (!wide || wide->empty()) return nullptr;
    HMODULE module = LoadLibraryW(wide->c_str());
    if (module == nullptr) return nullptr;
    // Windows counts loads per module, so two objects for the same library each release their own
    // reference.
    return std::make_unique<Win32Library>(module);
  }
};

}  // namespace

std::unique_ptr<LibraryLoader> CreateWin32LibraryLoader() {
  return std::make_unique<Win32LibraryLoader>();
}

}  // namespace velora::platform::win32
