// Libraries loaded at run time: load one by path or by bare name and look up its
// functions.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace velora::platform {

// A loaded library. It stays loaded when this object goes, so that functions taken
// from it (and threads running inside it) outlive their owner; Unload releases it.
class SharedLibrary {
 public:
  virtual ~SharedLibrary() = default;
  // The address of an exported function, nullptr when the library has none of that name.
  virtual void* Symbol(std::string_view name) = 0;
  // Releases the library; no function taken from it may be called afterwards.
  virtual void Unload() = 0;
};

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Loads a library by its path, or a bare file name through the system's ordinary
  // search (which takes in the program's folder and the system folder). nullptr when it
  // cannot be loaded.
  virtual std::unique_ptr<SharedLibrary> Load(const std::string& name) = 0;
};

}  // namespace velora::platform
