// The user store held in memory, for tests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_store.h"

namespace velora::platform::headless {

// A user store held in memory: keys by path, each with typed values. Names of keys and
// values compare without regard to case and keep the spelling of their first writer; a
// key with subkeys exists, as in the registry.
// The posix backend persists the same model to a file.
class MemoryUserStore : public UserStore {
 public:
  struct Value {
    std::string name;  // as first written; "" is the default value
    ValueKind kind = ValueKind::kString;
    std::uint32_t dword = 0;
    std::string text;  // string values; the raw bytes of kOther
  };
  struct Key {
    std::string path;  // as first written, without a leading "\"
    std::vector<Value> values;
  };

  MemoryUserStore();
  ~MemoryUserStore() override;

  std::unique_ptr<UserStoreKey> OpenKey(std::string_view path, bool create) override;

  // Test hooks: refuse every write, or every key creation.
  void set_read_only(bool read_only) { read_only_ = read_only; }
  // Puts a value of a type the program does not read (like REG_BINARY).
  void PutOtherValue(std::string_view key_path, std::string_view name, std::string_view bytes);

  // Every key in the order it was created.
  const std::vector<Key>& keys() const { return *keys_; }

 protected:
  // Called after every change; a persistent store saves here. False undoes nothing but
  // makes the write report failure.
  virtual bool Commit() { return true; }
  std::vector<Key>& mutable_keys() { return *keys_; }
  static std::string NormalizePath(std::string_view path);

 private:
  class OpenedKey;
  Key* Find(std::string_view path);
  bool HasSubkeys(std::string_view path) const;

  std::shared_ptr<std::vector<Key>> keys_;
  bool read_only_ = false;
};

}  // namespace velora::platform::headless
