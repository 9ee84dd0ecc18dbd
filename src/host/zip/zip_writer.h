// Writer of plain zip archives in memory: stored or deflated entries, UTF-8 names, no
// zip64. Used by the authoring tool for the settings archive and zipped pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velora::host {

class ZipWriter {
 public:
  enum class Method { kStored, kDeflated };

  // Adds one file. A deflated entry that would not get smaller is stored instead.
  // False, with error() telling why, when the archive would need zip64 (an entry or the
  // whole archive of 4 GiB or more, or more than 65535 entries); the archive is then
  // left as it was.
  bool Add(std::string_view name, std::string_view data, Method method = Method::kDeflated);

  // The archive: the entries, the central directory and the end record.
  std::string Finish() const;

  const std::string& error() const { return error_; }

 private:
  struct Record {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
    std::uint16_t method = 0;
  };

  std::string data_;  // local headers and entry data
  std::vector<Record> records_;
  std::string error_;
};

// CRC-32 as zip stores it.
std::uint32_t ZipCrc32(std::string_view data);

}  // namespace velora::host
