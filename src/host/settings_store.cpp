// The settings file held in memory: parsing, lookup and saving the INI text.
#include "host/settings_store.h"

#include <unordered_map>

#include "common/files.h"
#include "common/text.h"

namespace velora::host {

namespace {
// The way back to bytes may give no result, which SaveBytes answers by writing UTF-8.
SettingsStore::AnsiCodec DefaultCodec() {
  return {[](std::string_view b) { return text::Cp1252ToUtf8(b); },
          [](std::string_view u) { return text::Utf8ToCp1252(u); }};
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrlf = "\r\n";
}  // namespace

SettingsStore::SettingsStore() : SettingsStore(DefaultCodec(), kCrlf) {}

// Exactly "\r\n" selects CRLF; any other `line_end` selects a plain "\n". LoadBytes overrides the
// choice as soon as a text contains a newline.
SettingsStore::SettingsStore(AnsiCodec codec, std::string_view line_end)
    : codec_(std::move(codec)), crlf_(line_end == kCrlf) {}

// The name is kept even when reading fails, so a later Save can create the missing file.
bool SettingsStore::LoadFile(std::string_view file_name) {
  file_name_ = std::string(file_name);
  const auto bytes = files::ReadWholeFile(file_name);
  LoadBytes(bytes ? *bytes : std::string());
  return bytes.has_value();
}

void SettingsStore::LoadBytes(std::string_view bytes) {
  sections_.clear();
  std::string content;
  // The mark is tested first because its bytes are themselves valid UTF-8: left in the text, they
  // would stand before the first "[" and that section header would not be recognised.
  if (bytes.substr(0, kBom.size()) == kBom) {
    encoding_ = Encoding::kUtf8Bom;
    content = std::string(bytes.substr(kBom.size()));
  } else if (text::IsValidUtf8(bytes)) {
    encoding_ = Encoding::kUtf8;
    content = std::string(bytes);
  } else {
    encoding_ = Encoding::kAnsi;
    content = codec_.to_utf8(bytes);
  }
  // The first line's ending decides for the whole file, so mixed endings become uniform on saving.
  // A text without a newline leaves the earlier choice in place.
  const std::size_t first_newline = content.find('\n');
  if (first_newline != std::string::npos)
    crlf_ = first_newline > 0 && content[first_newline - 1] == '\r';

  // Points into `sections_`, whose growth can move the elements, so it is set again after each
  // push_back.
  Section* current = nullptr;
  std::size_t pos = 0;
  // A last line without a newline still counts: for "a=1" `end` is 3, `pos` becomes 4 and the loop
  // stops. A text ending in a newline gives one more, empty line, which is skipped.
  while (pos <= content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    const std::string_view line = text::Trim(std::string_view(content).substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      // A repeated section name gets its own entry: lookups reach the first, while saving writes
      // both.
      sections_.push_back(Section{std::string(text::Trim(line.substr(1, line.size() - 2))), {}});
      current = &sections_.back();
      continue;
    }
    if (!current) continue;
    // Only the first "=" separates, so "a=b=c" is the key "a" with the value "b=c".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      current->lines.push_back(Line{{}, {}, false, std::string(line)});
    } else {
      current->lines.push_back(Line{std::string(text::Trim(line.substr(0, eq))),
                                    std::string(text::Trim(line.substr(eq + 1))),
                                    true,
                                    {}});
    }
  }
}

// Writes the parsed parts, not the original text: "x = 1" comes out as "x=1", and an empty line
// follows each section.
std::string SettingsStore::SaveBytes() const {
  const std::string_view nl = crlf_ ? kCrlf : "\n";
  std::string out;
  for (const Section& s : sections_) {
    out += '[';
    out += s.name;
    out += ']';
    out += nl;
    for (const Line& l : s.lines) {
      if (l.has_equals) {
        out += l.name;
        out += '=';
        out += l.value;
      } else {
        out += l.raw;
      }
      out += nl;
    }
    out += nl;
  }
  switch (encoding_) {
    case Encoding::kUtf8:
      return out;
    case Encoding::kUtf8Bom:
      return std::string(kBom) + out;
    case Encoding::kAnsi:
      // A text the code page cannot hold is written as UTF-8 rather than lose characters.
      if (auto ansi = codec_.from_utf8(out)) return *ansi;
      // `encoding_` stays kAnsi, so a later save returns to the code page once the text fits it
      // again.
      return out;
  }
  return out;
}

bool SettingsStore::Save() const {
  return SaveAs(file_name_);
}

// A store that never loaded a file has no name, so Save fails here. Saving under another name
// leaves `file_name_` as it was.
bool SettingsStore::SaveAs(std::string_view file_name) const {
  if (file_name.empty()) return false;
  return files::WriteFileAtomic(file_name, SaveBytes());
}

const SettingsStore::Section* SettingsStore::FindSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (text::EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

// The pointer holds only until a section is appended to `sections_`.
SettingsStore::Section* SettingsStore::FindSection(std::string_view name) {
  for (Section& s : sections_)
    if (text::EqualsNoCase(s.name, name)) return &s;
  return nullptr;
}

const SettingsStore::Line* SettingsStore::FindLine(const Section& section, std::string_view key) {
  for (const Line& l : section.lines)
    if (text::EqualsNoCase(l.name, key)) return &l;
  return nullptr;
}

bool SettingsStore::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

// A key with an empty value ("x=") exists, so ReadString gives "" for it and not the default.
bool SettingsStore::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key).has_value();
}

std::optional<std::string> SettingsStore::Find(std::string_view section,
                                               std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return std::nullopt;
  const Line* l = FindLine(*s, key);
  if (!l) return std::nullopt;
  return l->value;
}

std::vector<std::string> SettingsStore::SectionKeys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section))
    for (const Line& l : s->lines) keys.push_back(l.name);
  return keys;
}

std::vector<std::pair<std::string, std::string>> SettingsStore::SectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  const Section* s = FindSection(section);
  if (!s) return entries;
  // The first occurrence of a name, by its folded form.
  std::unordered_map<std::string, const std::string*> first;
  first.reserve(s->lines.size());
  entries.reserve(s->lines.size());
  for (const Line& l : s->lines) {
    // emplace leaves an existing entry alone, so "A=1" followed by "a=2" yields ("A", "1") and
    // ("a", "1"), as Find would answer for both.
    const auto [it, added] = first.emplace(text::FoldCase(l.name), &l.value);
    entries.emplace_back(l.name, *it->second);
  }
  return entries;
}

std::vector<std::string> SettingsStore::Sections() const {
  std::vector<std::string> names;
  for (const Section& s : sections_) names.push_back(s.name);
  return names;
}

std::string SettingsStore::ReadString(std::string_view section, std::string_view key,
                                      std::string_view default_value) const {
  auto v = Find(section, key);
  return v ? std::move(*v) : std::string(default_value);
}

std::int32_t SettingsStore::ReadInteger(std::string_view section, std::string_view key,
                                        std::int32_t default_value) const {
  const auto v = Find(section, key);
  if (!v) return default_value;
  return text::ParseInt32(*v).value_or(default_value);
}

// Any number but 0 is true, "2" and "-1" included; a text that is no number gives the default.
bool SettingsStore::ReadBool(std::string_view section, std::string_view key,
                             bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

void SettingsStore::WriteString(std::string_view section, std::string_view key,
                                std::string_view value) {
  Section* s = FindSection(section);
  if (!s) {
    sections_.push_back(Section{std::string(section), {}});
    // Taken after the push_back, since that may move the sections.
    s = &sections_.back();
  }
  for (Line& l : s->lines) {
    if (text::EqualsNoCase(l.name, key)) {
      // The key takes the caller's spelling. Later duplicates stay untouched, as lookups never
      // reach them.
      l = Line{std::string(key), std::string(value), true, {}};
      return;
    }
  }
  s->lines.push_back(Line{std::string(key), std::string(value), true, {}});
}

// Takes 64 bits, but ReadInteger reads 32: 3000000000 is stored in full and reads back as the
// default.
void SettingsStore::WriteInteger(std::string_view section, std::string_view key,
                                 std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void SettingsStore::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace velora::host
