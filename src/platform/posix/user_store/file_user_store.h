// The Linux user store: one plain-text file in the form of an exported registry file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_store.h"

namespace velora::platform::posix {

// The user store as one plain-text file in the form of an exported registry file:
// "[Key\Path]" sections holding "name"=value lines. The file is read again whenever a
// key is opened and before every write, so hand edits between runs are seen; every
// write saves the whole file atomically with mode 0600. Lines the parser does not
// understand stay in their section, verbatim.
class FileUserStore : public UserStore {
 public:
  // One line of a section: a value, or a line kept as it was read.
  struct Entry {
    bool verbatim = false;  // the text is a line (or lines) kept as read
    std::string name;       // value name; "" is the default value
    ValueKind kind = ValueKind::kString;
    std::uint32_t dword = 0;
    std::string text;  // string value; the right-hand side of kOther; the verbatim line
  };
  struct Section {
    std::string path;  // as first written, without a leading "\"
    std::vector<Entry> entries;
  };
  struct Document {
    std::vector<std::string> preamble;  // lines before the first section
    std::vector<Section> sections;
  };

  // `file` is the store's file; "" makes a store that has no key and takes no write.
  explicit FileUserStore(std::string file);
  ~FileUserStore() override;

  std::unique_ptr<UserStoreKey> OpenKey(std::string_view path, bool create) override;

  const std::string& file() const { return state_->file; }

  // The file's text as a document and back. Parsing never fails: what it does not
  // understand is kept verbatim.
  static Document Parse(std::string_view data);
  static std::string Serialize(const Document& document);

  // $XDG_CONFIG_HOME/velora/userstore.reg, with ~/.config when XDG_CONFIG_HOME is not
  // set (or not absolute); "" when there is no home folder either.
  static std::string DefaultFile();

  struct State {
    std::string file;
    Document document;
  };

 private:
  class OpenedKey;
  std::shared_ptr<State> state_;
};

}  // namespace velora::platform::posix
