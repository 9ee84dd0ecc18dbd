// The Linux user store: one plain-text file in the form of an exported registry file.
#include "platform/posix/user_store/file_user_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>

#include "common/text.h"

namespace velora::platform::posix {
namespace {

constexpr std::string_view kHeader =
    "; Velora user store: settings the user chose, by saver. Edit with care.";

// Key paths: "\" between levels, no leading, trailing or doubled delimiter.
std::string NormalizePath(std::string_view path) {
  std::string r;
  bool last_was_delim = true;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!last_was_delim) r += '\\';
      last_was_delim = true;
    } else {
      r += c;
      last_was_delim = false;
    }
  }
  if (!r.empty() && r.back() == '\\') r.pop_back();
  return r;
}

// A section header may name the root as an exported registry file does.
std::string SectionPath(std::string_view header) {
  std::string path = NormalizePath(header);
  for (std::string_view root : {"HKEY_CURRENT_USER", "HKCU"}) {
    if (text::EqualsNoCase(path, root)) return {};
    if (path.size() > root.size() && path[root.size()] == '\\' &&
        text::EqualsNoCase(std::string_view(path).substr(0, root.size()), root))
      return path.substr(root.size() + 1);
  }
  return path;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Quote(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    switch (c) {
      case '\\':
        r += "\\\\";
        break;
      case '"':
        r += "\\\"";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      default:
        r += c;
    }
  }
  r += '"';
  return r;
}

// Reads a quoted string at s[pos] (the opening quote); on success `pos` is past the
// closing quote.
std::optional<std::string> Unquote(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string r;
  for (std::size_t i = pos + 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return r;
    }
    if (c != '\\') {
      r += c;
      continue;
    }
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\':
        r += '\\';
        break;
      case '"':
        r += '"';
        break;
      case 'n':
        r += '\n';
        break;
      case 'r':
        r += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::size_t SkipBlanks(std::string_view s, std::size_t pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  return pos;
}

// The type prefix of a value this store keeps but does not read: a word, optionally
// with a hexadecimal type number in parentheses, then ":" (hex:, hex(2):, ...).
bool IsOtherTypePrefix(std::string_view rhs) {
  std::size_t i = 0;
  while (i < rhs.size() && ((rhs[i] >= 'a' && rhs[i] <= 'z') || (rhs[i] >= 'A' && rhs[i] <= 'Z')))
    ++i;
  if (i == 0) return false;
  if (i < rhs.size() && rhs[i] == '(') {
    const std::size_t start = ++i;
    while (i < rhs.size() && HexDigit(rhs[i]) >= 0) ++i;
    if (i == start || i >= rhs.size() || rhs[i] != ')') return false;
    ++i;
  }
  return i < rhs.size() && rhs[i] == ':';
}

// One value line; nullopt when the line is not one.
std::optional<FileUserStore::Entry> ParseValueLine(std::string_view line) {
  FileUserStore::Entry e;
  std::size_t pos = SkipBlanks(line, 0);
  if (pos < line.size() && line[pos] == '@') {
    ++pos;
  } else {
    auto name = Unquote(line, pos);
    if (!name) return std::nullopt;
    e.name = std::move(*name);
  }
  pos = SkipBlanks(line, pos);
  if (pos >= line.size() || line[pos] != '=') return std::nullopt;
  pos = SkipBlanks(line, pos + 1);
  std::string_view rhs = line.substr(pos);
  while (!rhs.empty() && IsBlank(rhs.back())) rhs.remove_suffix(1);

  if (!rhs.empty() && rhs.front() == '"') {
    std::size_t end = 0;
    auto value = Unquote(rhs, end);
    if (!value || end != rhs.size()) return std::nullopt;
    e.kind = ValueKind::kString;
    e.text = std::move(*value);
    return e;
  }
  if (StartsWithNoCase(rhs, "dword:")) {
    const std::string_view digits = rhs.substr(6);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : digits) {
      const int d = HexDigit(c);
      if (d < 0) return std::nullopt;
      v = v << 4 | static_cast<std::uint32_t>(d);
    }
    e.kind = ValueKind::kDword;
    e.dword = v;
    return e;
  }
  if (IsOtherTypePrefix(rhs)) {
    e.kind = ValueKind::kOther;
    e.text = std::string(rhs);
    return e;
  }
  return std::nullopt;
}

FileUserStore::Section* FindSection(FileUserStore::Document& doc, std::string_view path) {
  for (auto& s : doc.sections)
    if (text::EqualsNoCase(s.path, path)) return &s;
  return nullptr;
}

// True when the key exists: its own section, or a section below it (a key with
// subkeys exists even when it holds no value of its own).
bool KeyExists(const FileUserStore::Document& doc, std::string_view path) {
  for (const auto& s : doc.sections) {
    if (text::EqualsNoCase(s.path, path)) return true;
    if (s.path.size() > path.size() && s.path[path.size()] == '\\' &&
        text::EqualsNoCase(std::string_view(s.path).substr(0, path.size()), path))
      return true;
  }
  return false;
}

FileUserStore::Entry* FindValue(FileUserStore::Section& section, std::string_view name) {
  for (auto& e : section.entries)
    if (!e.verbatim && text::EqualsNoCase(e.name, name)) return &e;
  return nullptr;
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Reads the store's file. A missing file is an empty store; false when the file
// exists but cannot be read (then nothing may overwrite it).
bool Load(FileUserStore::State& state) {
  state.document = {};
  if (state.file.empty()) return false;
  const int fd = ::open(state.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string data;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  state.document = FileUserStore::Parse(data);
  return true;
}

// Creates a folder and its missing parents with mode 0700.
bool MakePrivateFolders(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t cut = folder.find_last_of('/');
  if (cut != std::string::npos && cut > 0 && !MakePrivateFolders(folder.substr(0, cut)))
    return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the file through a temporary file beside it that replaces it once its bytes
// are on disk, so a crash leaves either the old or the new store.
bool Save(const FileUserStore::State& state) {
  if (state.file.empty()) return false;
  std::string target = state.file;
  // A store file that is a symbolic link (dot files kept elsewhere) is written where
  // the link points, and the link stays.
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(target.c_str(), resolved)) target = resolved;
  }
  const std::size_t cut = target.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : target.substr(0, cut);
  if (cut != std::string::npos && cut > 0 && !MakePrivateFolders(folder)) return false;

  std::string temp = target + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       WriteAll(fd, FileUserStore::Serialize(state.document)) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Reloads the file, applies a change to the key's section (made when missing) and
// saves; the memory copy goes back to what was read when the save fails.
bool Update(FileUserStore::State& state, const std::string& path,
            const std::function<void(FileUserStore::Section&)>& change) {
  if (!Load(state)) return false;
  FileUserStore::Document before = state.document;
  FileUserStore::Section* section = FindSection(state.document, path);
  if (!section) {
    state.document.sections.push_back({path, {}});
    section = &state.document.sections.back();
  }
  change(*section);
  if (Save(state)) return true;
  state.document = std::move(before);
  return false;
}

}  // namespace

class FileUserStore::OpenedKey : public UserStoreKey {
 public:
  OpenedKey(std::shared_ptr<State> state, std::string path)
      : state_(std::move(state)), path_(std::move(path)) {}

  std::optional<ValueKind> ValueType(std::string_view name) override {
    const Entry* e = Find(name);
    if (!e) return std::nullopt;
    return e->kind;
  }
  std::optional<std::uint32_t> ReadDword(std::string_view name) override {
    const Entry* e = Find(name);
    if (!e || e->kind != ValueKind::kDword) return std::nullopt;
    return e->dword;
  }
  std::optional<std::string> ReadString(std::string_view name) override {
    const Entry* e = Find(name);
    if (!e || e->kind != ValueKind::kString) return std::nullopt;
    return e->text;
  }
  bool WriteDword(std::string_view name, std::uint32_t value) override {
    return Write(name, [value](Entry& e) {
      e.kind = ValueKind::kDword;
      e.dword = value;
      e.text.clear();
    });
  }
  bool WriteString(std::string_view name, std::string_view value) override {
    return Write(name, [value](Entry& e) {
      e.kind = ValueKind::kString;
      e.dword = 0;
      e.text = std::string(value);
    });
  }

 private:
  const Entry* Find(std::string_view name) {
    Section* s = FindSection(state_->document, path_);
    return s ? FindValue(*s, name) : nullptr;
  }
  bool Write(std::string_view name, const std::function<void(Entry&)>& set) {
    return Update(*state_, path_, [&](Section& section) {
      Entry* e = FindValue(section, name);
      if (!e) {
        section.entries.push_back(Entry{});
        e = &section.entries.back();
        e->name = std::string(name);
      }
      set(*e);
    });
  }

  std::shared_ptr<State> state_;
  std::string path_;
};

FileUserStore::FileUserStore(std::string file) : state_(std::make_shared<State>()) {
  state_->file = std::move(file);
}

FileUserStore::~FileUserStore() = default;

std::unique_ptr<UserStoreKey> FileUserStore::OpenKey(std::string_view path, bool create) {
  const std::string normalized = NormalizePath(path);
  if (normalized.empty()) return nullptr;
  const bool loaded = Load(*state_);
  if (!KeyExists(state_->document, normalized)) {
    if (!create || !loaded) return nullptr;
    if (!Update(*state_, normalized, [](Section&) {})) return nullptr;
  }
  return std::make_unique<OpenedKey>(state_, normalized);
}

FileUserStore::Document FileUserStore::Parse(std::string_view data) {
  Document doc;
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!data.empty()) {
    const std::size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl);
    data = nl == std::string_view::npos ? std::string_view() : data.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }

  Section* current = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view trimmed = text::Trim(line);
    if (trimmed.empty()) continue;
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      const std::string path = SectionPath(trimmed.substr(1, trimmed.size() - 2));
      if (!path.empty()) {
        current = FindSection(doc, path);
        if (!current) {
          doc.sections.push_back({path, {}});
          current = &doc.sections.back();
        }
        continue;
      }
    }
    if (!current) {
      if (trimmed != kHeader) doc.preamble.emplace_back(line);
      continue;
    }
    std::optional<Entry> value = ParseValueLine(line);
    if (!value) {
      current->entries.push_back(Entry{true, {}, ValueKind::kOther, 0, std::string(line)});
      continue;
    }
    if (value->kind == ValueKind::kOther) {
      // Binary values run on over the following lines while a line ends with "\".
      while (!text::Trim(lines[i]).empty() && text::Trim(lines[i]).back() == '\\' &&
             i + 1 < lines.size()) {
        value->text += '\n';
        value->text += lines[++i];
      }
    }
    if (Entry* same = FindValue(*current, value->name)) {
      *same = std::move(*value);  // the later line wins, as on import
    } else {
      current->entries.push_back(std::move(*value));
    }
  }
  return doc;
}

std::string FileUserStore::Serialize(const Document& document) {
  std::string out(kHeader);
  out += '\n';
  for (const std::string& line : document.preamble) out += line + '\n';
  for (const Section& s : document.sections) {
    out += "\n[" + s.path + "]\n";
    for (const Entry& e : s.entries) {
      if (e.verbatim) {
        out += e.text;
      } else {
        out += e.name.empty() ? std::string("@") : Quote(e.name);
        out += '=';
        switch (e.kind) {
          case ValueKind::kString:
            out += Quote(e.text);
            break;
          case ValueKind::kDword: {
            static constexpr char kDigits[] = "0123456789abcdef";
            out += "dword:";
            for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(e.dword >> shift) & 0xF];
            break;
          }
          case ValueKind::kOther:
            out += e.text;
            break;
        }
      }
      out += '\n';
    }
  }
  return out;
}

std::string FileUserStore::DefaultFile() {
  std::string config = Getenv("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    std::string home = Getenv("HOME");
    if (home.empty()) {
      struct passwd pw;
      struct passwd* found = nullptr;
      char buffer[4096];
      if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found &&
          found->pw_dir)
        home = found->pw_dir;
    }
    if (home.empty()) return {};
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    config = (home == "/" ? std::string() : home) + "/.config";
  }
  while (config.size() > 1 && config.back() == '/') config.pop_back();
  return config + "/velora/userstore.reg";
}

}  // namespace velora::platform::posix
