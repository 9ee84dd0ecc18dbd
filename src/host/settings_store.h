// The settings file held in memory and the rules by which the saver reads and writes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velora::host {

// The settings file held in memory: INI text with sections and keys. Section and key
// names compare without regard to case and the first occurrence of a name counts.
// Comments, empty lines and lines before the first section are dropped when the file
// is saved; everything else, known to the program or not, is written back.
class SettingsStore {
 public:
  // How the file's bytes became text and go back to bytes.
  enum class Encoding { kUtf8, kUtf8Bom, kAnsi };

  // Conversion between the system's ANSI code page and UTF-8 (Windows-1252 when none
  // is given).
  struct AnsiCodec {
    std::function<std::string(std::string_view)> to_utf8;
    std::function<std::optional<std::string>(std::string_view)> from_utf8;
  };

  // `line_end` ends the lines of a file written from scratch (a file that was read keeps
  // its own). The default store takes Windows-1252 and "\r\n", as the settings files'
  // home system writes them.
  SettingsStore();
  SettingsStore(AnsiCodec codec, std::string_view line_end);

  // Reads a file; a missing or unreadable file gives an empty store (false then).
  bool LoadFile(std::string_view file_name);
  // Reads the text of a settings file as it lies on disk (any encoding).
  void LoadBytes(std::string_view bytes);

  // The file as it would be saved, in the encoding it was read in.
  std::string SaveBytes() const;
  // Saves atomically to the file it was loaded from; false on any error.
  bool Save() const;
  bool SaveAs(std::string_view file_name) const;

  const std::string& file_name() const { return file_name_; }
  Encoding encoding() const { return encoding_; }
  bool crlf() const { return crlf_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // The value of a key, nullopt when absent.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  // Key names of a section in file order (a line without "=" is a key with an empty name).
  std::vector<std::string> SectionKeys(std::string_view section) const;
  // Each key name of a section in file order with the value a lookup of that name
  // finds (the first occurrence's), read in one pass however long the section.
  std::vector<std::pair<std::string, std::string>> SectionValues(std::string_view section) const;
  std::vector<std::string> Sections() const;

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // Absent or not a valid 32-bit integer (decimal, "$" or "0x" hexadecimal): the default.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t default_value) const;
  bool ReadBool(std::string_view section, std::string_view key, bool default_value) const;

  // Replaces the key's line in place, or appends name=value at the end of its section;
  // a missing section is appended at the end of the file.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

 private:
  struct Line {
    std::string name;
    std::string value;
    bool has_equals = true;
    std::string raw;  // the trimmed text of a line without "="
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };

  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  static const Line* FindLine(const Section& section, std::string_view key);

  AnsiCodec codec_;
  std::string file_name_;
  std::vector<Section> sections_;
  Encoding encoding_ = Encoding::kUtf8;
  bool crlf_;
};

}  // namespace velora::host
