// The settings reader on any bytes: every encoding guess, every section and key read back
// as text, number and flag.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velora::host::SettingsStore store;
  store.LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& section : store.Sections()) {
    for (const std::string& key : store.SectionKeys(section)) {
      (void)store.ReadString(section, key, "");
      (void)store.ReadInteger(section, key, 0);
      (void)store.ReadBool(section, key, false);
    }
  }
  return 0;
}
