// Helpers for the libraries the program opens the first time it needs them rather than
// when it starts: each is a table of function pointers, filled once under a static
// initialiser (thread-safe), and nullptr when the library or one of its functions is
// missing.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace velora::platform::posix::lazy {

// Opens the first of the names that loads. The handle is never closed: the functions
// stay in use until the program ends.
inline void* Open(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return nullptr;
}

// Looks the function up into `slot`; false when it is missing.
template <class F>
bool Bind(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

}  // namespace velora::platform::posix::lazy
