// Run-time libraries on Linux through dlopen, then from the program's own folders and the
// system's.
#include "platform/posix/libraries/posix_libraries.h"

#include <dlfcn.h>

namespace velora::platform::posix {
namespace {

// Opens shared libraries by name and hands each back as an object that looks up its functions. The
// loader asks dlopen first and walks its folder list only when a bare name fails, stopping at the
// first hit. Destroying a library object does not close the library; only Unload does.
class PosixLibrary final : public SharedLibrary {
 public:
  explicit PosixLibrary(void* handle) : handle_(handle) {}
  void* Symbol(std::string_view name) override {
    // The copy supplies the terminating null that dlsym needs and a string_view may lack.
    return handle_ == nullptr ? nullptr : dlsym(handle_, std::string(name).c_str());
  }
  void Unload() override {
    if (handle_ != nullptr) dlclose(handle_);
    // A second Unload then does nothing and later Symbol calls return nullptr.
    handle_ = nullptr;
  }

 private:
  void* handle_;
};

class PosixLibraryLoader final : public LibraryLoader {
 public:
  explicit PosixLibraryLoader(std::vector<std::string> folders) : folders_(std::move(folders)) {}

  std::unique_ptr<SharedLibrary> Load(const std::string& name) override {
    if (name.empty()) return nullptr;
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A name with a slash is already a path to dlopen, so the folders are not tried.
    if (handle == nullptr && name.find('/') == std::string::npos) {
      for (const std::string& folder : folders_) {
        if (folder.empty()) continue;
        handle = dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) break;
      }
    }
    if (handle == nullptr) return nullptr;
    return std::make_unique<PosixLibrary>(handle);
  }

 private:
  std::vector<std::string> folders_;
};

}  // namespace

std::unique_ptr<LibraryLoader> CreatePosixLibraryLoader(std::vector<std::string> folders) {
  return std::make_unique<PosixLibraryLoader>(std::move(folders));
}

std::unique_ptr<LibraryLoader> CreatePosixLibraryLoader(std::string program_folder,
                                                        std::string system_folder) {
  return CreatePosixLibraryLoader(
      std::vector<std::string>{std::move(program_folder), std::move(system_folder)});
}

std::vector<std::string> ProgramLibraryFolders(const std::string& program_folder,
                                               const std::string& library_folder,
                                               const std::string& system_folder) {
  std::vector<std::string> folders{program_folder};
  // "/opt/v/bin/" and "../lib/v/" give "/opt/v/bin/../lib/v/". Without a program folder the
  // relative path would resolve against the current directory, so it is left out.
  if (!program_folder.empty() && !library_folder.empty())
    folders.push_back(program_folder + library_folder);
  folders.push_back(system_folder);
  return folders;
}

}  // namespace velora::platform::posix
