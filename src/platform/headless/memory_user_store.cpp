// The user store held in memory, for tests.
#include "platform/headless/memory_user_store.h"

#include "common/text.h"

namespace velora::platform::headless {

// Keeps the store as a flat list of keys in which the tree exists only through path prefixes.
// OpenKey hands out an object that holds the store and a normalized path, not a pointer to the
// key, so every read and write looks the key up again and still works after the list has grown and
// moved. Writes pass through PrepareWrite, change the value in memory and then call Commit, whose
// result they return. The store must outlive the objects it hands out.
class MemoryUserStore::OpenedKey : public UserStoreKey {
 public:
  OpenedKey(MemoryUserStore* store, std::string path) : store_(store), path_(std::move(path)) {}

  std::optional<ValueKind> ValueType(std::string_view name) override {
    const Value* v = FindValue(name);
    if (!v) return std::nullopt;
    return v->kind;
  }
  // A value of another kind gives nullopt just as a missing one does, with no conversion;
  // ValueType tells the two apart.
  std::optional<std::uint32_t> ReadDword(std::string_view name) override {
    const Value* v = FindValue(name);
    if (!v || v->kind != ValueKind::kDword) return std::nullopt;
    return v->dword;
  }
  std::optional<std::string> ReadString(std::string_view name) override {
    const Value* v = FindValue(name);
    if (!v || v->kind != ValueKind::kString) return std::nullopt;
    return v->text;
  }
  bool WriteDword(std::string_view name, std::uint32_t value) override {
    Value* v = PrepareWrite(name);
    if (!v) return false;
    v->kind = ValueKind::kDword;
    v->dword = value;
    // Drops the old text, so a string overwritten by a number leaves none behind.
    v->text.clear();
    return store_->Commit();
  }
  bool WriteString(std::string_view name, std::string_view value) override {
    Value* v = PrepareWrite(name);
    if (!v) return false;
    v->kind = ValueKind::kString;
    v->dword = 0;
    v->text = std::string(value);
    return store_->Commit();
  }

 private:
  Value* FindValue(std::string_view name) {
    Key* key = store_->Find(path_);
    if (!key) return nullptr;
    for (Value& v : key->values)
      if (text::EqualsNoCase(v.name, name)) return &v;
    return nullptr;
  }
  // The pointer leads into the key's value list and holds only until that list grows, so callers
  // fill it at once. A new value starts as an empty string.
  Value* PrepareWrite(std::string_view name) {
    if (store_->read_only_) return nullptr;
    Key* key = store_->Find(path_);
    if (!key) return nullptr;  // deleted underneath us
    if (Value* v = FindValue(name)) return v;
    key->values.push_back(Value{std::string(name), ValueKind::kString, 0, {}});
    return &key->values.back();
  }

  MemoryUserStore* store_;
  std::string path_;
};

MemoryUserStore::MemoryUserStore() : keys_(std::make_shared<std::vector<Key>>()) {}
MemoryUserStore::~MemoryUserStore() = default;

// For example, "\A//B\" becomes "A\B": the first separator is skipped, the doubled one collapses,
// and the last is removed at the end.
std::string MemoryUserStore::NormalizePath(std::string_view path) {
  std::string r;
  bool last_was_delim = true;  // drops leading and doubled "\"
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!last_was_delim) r += '\\';
      last_was_delim = true;
    } else {
      r += c;
      last_was_delim = false;
    }
  }
  // Runs were collapsed above, so at most one separator can be left here.
  if (!r.empty() && r.back() == '\\') r.pop_back();
  return r;
}

MemoryUserStore::Key* MemoryUserStore::Find(std::string_view path) {
  const std::string normalized = NormalizePath(path);
  for (Key& k : *keys_)
    if (text::EqualsNoCase(k.path, normalized)) return &k;
  return nullptr;
}

// Expects a normalized path. For "A", the key "A\B" counts because a separator follows the prefix,
// while "AB" does not.
bool MemoryUserStore::HasSubkeys(std::string_view path) const {
  for (const Key& k : *keys_) {
    if (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
        text::EqualsNoCase(std::string_view(k.path).substr(0, path.size()), path))
      return true;
  }
  return false;
}

std::unique_ptr<UserStoreKey> MemoryUserStore::OpenKey(std::string_view path, bool create) {
  const std::string normalized = NormalizePath(path);
  if (normalized.empty()) return nullptr;
  if (!Find(normalized)) {
    // A key with subkeys exists, as in the registry, even without values of its own: it
    // gets its entry here, written by nobody.
    if (HasSubkeys(normalized)) {
      // Reached even with create false or a read-only store, and nothing is committed.
      keys_->push_back(Key{normalized, {}});
    } else {
      if (!create || read_only_) return nullptr;
      keys_->push_back(Key{normalized, {}});
      if (!Commit()) {
        // The new key is still the last one; if it stayed, the next OpenKey would find it and
        // succeed.
        keys_->pop_back();
        return nullptr;
      }
    }
  }
  return std::make_unique<OpenedKey>(this, normalized);
}

// Does not consult read_only_, so it also plants values in a store that refuses writes.
void MemoryUserStore::PutOtherValue(std::string_view key_path, std::string_view name,
                                    std::string_view bytes) {
  const std::string normalized = NormalizePath(key_path);
  Key* key = Find(normalized);
  if (!key) {
    keys_->push_back(Key{normalized, {}});
    key = &keys_->back();
  }
  for (Value& v : key->values) {
    if (text::EqualsNoCase(v.name, name)) {
      v.kind = ValueKind::kOther;
      v.text = std::string(bytes);
      Commit();
      return;
    }
  }
  key->values.push_back(Value{std::string(name), ValueKind::kOther, 0, std::string(bytes)});
  Commit();
}

}  // namespace velora::platform::headless
