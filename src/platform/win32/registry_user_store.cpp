// The Windows user store: the registry under HKEY_CURRENT_USER.
#include "platform/win32/registry_user_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/win32/wide_text.h"

#include <windows.h>

namespace velora::platform::win32 {
namespace {

// Reads and writes settings as values of registry keys. CreateRegistryUserStore hands out a store
// whose OpenKey turns a UTF-8 path into an open key, and the returned key object owns the handle
// and closes it when it is destroyed. Names and strings cross to UTF-16 on the way in and back to
// UTF-8 on the way out; input that does not convert ends the call before the registry is touched.
// Failures reach the caller as nullopt, false or a null pointer, without the system's error code.
struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;

class RegistryKey : public UserStoreKey {
 public:
  explicit RegistryKey(KeyHandle key) : key_(std::move(key)) {}

  std::optional<ValueKind> ValueType(std::string_view name) override {
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    if (!wide) return std::nullopt;
    DWORD type = 0;
    // With no data buffer the call reports the type alone, so a value of any size succeeds here.
    if (RegQueryValueExW(key_.get(), wide->c_str(), nullptr, &type, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    switch (type) {
      case REG_DWORD:
        return ValueKind::kDword;
      case REG_SZ:
      case REG_EXPAND_SZ:
        return ValueKind::kString;
      default:
        return ValueKind::kOther;
    }
  }

  std::optional<std::uint32_t> ReadDword(std::string_view name) override {
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    if (!wide) return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    // `size` goes in as the room in `value`, 4 bytes, and comes back as the bytes stored. A longer
    // value fails the call, a REG_DWORD holding only 2 bytes fails the size check, and 4 bytes of
    // REG_BINARY fail the type check.
    if (RegQueryValueExW(key_.get(), wide->c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value)) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
  }

  std::optional<std::string> ReadString(std::string_view name) override {
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    if (!wide) return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_.get(), wide->c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The value may change between the size query and the read; grow and retry then.
    for (int attempt = 0; attempt < 4; ++attempt) {
      // Tested before the buffer is made, so a large value of another type costs no allocation.
      if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
      // Stored strings need not end with a NUL, nor have an even size; the extra
      // element keeps the text terminated either way.
      std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
      // Only the stored byte count is offered, and the buffer holds at least that: for 5 bytes,
      // `text` has 5 / 2 + 1 = 3 elements, or 6 bytes.
      DWORD read = size;
      const LSTATUS status = RegQueryValueExW(key_.get(), wide->c_str(), nullptr, &type,
                                              reinterpret_cast<BYTE*>(text.data()), &read);
      if (status == ERROR_MORE_DATA) {
        // On ERROR_MORE_DATA the call leaves the needed byte count in `read`, which sizes the next
        // attempt. A value that has grown at all four reads gives nullopt.
        size = read;
        continue;
      }
      if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
      }
      // The string ends at its first NUL, as every reader of the value sees it.
      text.resize(read / sizeof(wchar_t));
      // "abc" stored with its NUL is 8 bytes, so 4 elements, and is cut at index 3.
      const std::size_t end = text.find(L'\0');
      if (end != std::wstring::npos) text.resize(end);
      return WideToUtf8(text);
    }
    return std::nullopt;
  }

  bool WriteDword(std::string_view name, std::uint32_t value) override {
    const std::optional<std::wstring> wide = Utf8ToWide(name);
    if (!wide) return false;
    const DWORD data = value;
    return RegSetValueExW(key_.get(), wide->c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof(data)) == ERROR_SUCCESS;
  }

  // The value becomes REG_SZ even if it was REG_EXPAND_SZ before. A NUL inside the text is stored
  // with the rest, but ReadString returns only what precedes it.
  bool WriteString(std::string_view name, std::string_view value) override {
    const std::optional<std::wstring> wide_name = Utf8ToWide(name);
    const std::optional<std::wstring> wide_value = Utf8ToWide(value);
    if (!wide_name || !wide_value) return false;
    // The stored size counts the terminating NUL.
    const std::size_t bytes = (wide_value->size() + 1) * sizeof(wchar_t);
    // The API takes the byte count as a DWORD, so a longer text is refused instead of being cut
    // down by the cast below. "abc" needs (3 + 1) * 2 = 8.
    if (bytes > MAXDWORD) return false;
    return RegSetValueExW(key_.get(), wide_name->c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide_value->c_str()),
                          static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
  }

 private:
  KeyHandle key_;
};

// The subkey path below HKEY_CURRENT_USER: without the leading and trailing "\".
std::optional<std::wstring> SubkeyPath(std::string_view path) {
  while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return Utf8ToWide(path);
}

class RegistryUserStore : public UserStore {
 public:
  std::unique_ptr<UserStoreKey> OpenKey(std::string_view path, bool create) override {
    const std::optional<std::wstring> subkey = SubkeyPath(path);
    if (!subkey) return nullptr;
    HKEY key = nullptr;
    LSTATUS status = ERROR_ACCESS_DENIED;
    if (create) {
      // An existing key is simply opened, and missing parent keys are made on the way.
      status =
          RegCreateKeyExW(HKEY_CURRENT_USER, subkey->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    } else {
      status = RegOpenKeyExW(HKEY_CURRENT_USER, subkey->c_str(), 0, KEY_READ | KEY_WRITE, &key);
    }
    // A key the user may read but not change still gives its values.
    if (status == ERROR_ACCESS_DENIED) {
      // With this handle the reads work, while WriteDword and WriteString return false.
      status = RegOpenKeyExW(HKEY_CURRENT_USER, subkey->c_str(), 0, KEY_READ, &key);
    }
    if (status != ERROR_SUCCESS) return nullptr;
    return std::make_unique<RegistryKey>(KeyHandle(key));
  }
};

}  // namespace

std::unique_ptr<UserStore> CreateRegistryUserStore() {
  return std::make_unique<RegistryUserStore>();
}

}  // namespace velora::platform::win32
