// Run-time libraries on Linux through dlopen, then from the program's and the system's folders.
#include "platform/posix/libraries/posix_libraries.h"

#include <dlfcn.h>

namespace velora::platform::posix {
namespace {

class PosixLibrary final : public SharedLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  void* Symbol(std::string_view name) override {
    return handle_ == nullptr ? nullptr : dlsym(handle_, std::string(name).c_str());
  }
  void Unload() override {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  void* handle_;
};

class PosixLibraryLoader final : public LibraryLoader {
 public:
  PosixLibraryLoader(std::string program_folder, std::string system_folder)
      : program_folder_(std::move(program_folder)), system_folder_(std::move(system_folder)) {}

  std::unique_ptr<SharedLibrary> Load(const std::string& name) override {
    if (name.empty()) return nullptr;
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && name.find('/') == std::string::npos) {
      for (const std::string* folder : {&program_folder_, &system_folder_}) {
        if (folder->empty()) continue;
        handle = dlopen((*folder + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) break;
      }
    }
    if (handle == nullptr) return nullptr;
    return std::make_unique<PosixLibrary>(handle);
  }

 private:
  std::string program_folder_;
  std::string system_folder_;
};

}  // namespace

std::unique_ptr<LibraryLoader> CreatePosixLibraryLoader(std::string program_folder,
                                                        std::string system_folder) {
  return std::make_unique<PosixLibraryLoader>(std::move(program_folder), std::move(system_folder));
}

}  // namespace velora::platform::posix
