// The user store service: keys and typed values (the registry on Windows).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velora::platform {

enum class ValueKind { kDword, kString, kOther };

// One open key of the user store. Value names compare without regard to case; the
// empty name is the key's default value.
class UserStoreKey {
 public:
  virtual ~UserStoreKey() = default;
  virtual std::optional<ValueKind> ValueType(std::string_view name) = 0;
  bool ValueExists(std::string_view name) { return ValueType(name).has_value(); }
  // nullopt when the value is missing or of another type.
  virtual std::optional<std::uint32_t> ReadDword(std::string_view name) = 0;
  virtual std::optional<std::string> ReadString(std::string_view name) = 0;
  // False when the value could not be written.
  virtual bool WriteDword(std::string_view name, std::uint32_t value) = 0;
  virtual bool WriteString(std::string_view name, std::string_view value) = 0;
};

// The current user's store of keys and values: the registry under HKEY_CURRENT_USER on
// Windows. Key paths use "\" between levels; a leading "\" is the root.
class UserStore {
 public:
  virtual ~UserStore() = default;
  // nullptr when the key does not exist (and `create` is false) or cannot be opened.
  virtual std::unique_ptr<UserStoreKey> OpenKey(std::string_view path, bool create) = 0;
};

}  // namespace velora::platform
