// Reader of zip archives that come from outside (the tail block of the program file,
// stored pieces, archives handed to the authoring tool). Every byte is untrusted: names
// cannot leave the destination folder, sizes are checked against the archive, and the
// total output is capped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::host {

// Bounds on what one archive may unpack to.
struct ZipLimits {
  // All files of one archive together: at most ratio * archive size + allowance bytes.
  std::uint64_t expansion_ratio = 200;
  std::uint64_t expansion_allowance = std::uint64_t{64} << 20;
  // One file: at most this many bytes.
  std::uint64_t max_entry_size = std::uint64_t{2} << 30;
};

// One entry of the central directory, after zip64 fields have been applied.
struct ZipEntry {
  std::string name;  // UTF-8, as stored, folder names included
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;  // from the start of the archive bytes
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  bool is_folder = false;
  bool encrypted = false;
  bool is_symlink = false;
};

struct ZipProblem {
  std::string entry;  // the stored name; empty for a problem with the whole archive
  std::string message;
};

struct UnzipResult {
  int files_unpacked = 0;
  std::vector<std::string> files;  // bare names written, in archive order
  std::vector<ZipProblem> errors;  // entries skipped, or why nothing was unpacked
  bool ok() const { return errors.empty(); }
};

// The name under which an entry lands in the destination folder: the text after its last
// "/", "\" or ":". nullopt for names that could not be written safely on every platform:
// empty, only dots and blanks (".", ".."), control characters, or a reserved device name.
std::optional<std::string> ZipTargetName(std::string_view stored_name);

// Opens one archive at a time and unpacks it; may be reused for further archives.
// The archive file stays open while the reader holds it and is read in chunks, so large
// archives are never held in memory (only their central directory is).
class ZipReader {
 public:
  explicit ZipReader(ZipLimits limits = {});
  ~ZipReader();
  ZipReader(ZipReader&&) noexcept;
  ZipReader& operator=(ZipReader&&) noexcept;

  // Opens the archive file (UTF-8 path) or takes the archive bytes, and reads its central
  // directory. False, with error() telling why, when it is not a readable archive.
  bool Open(std::string_view archive_path);
  bool OpenBytes(std::string bytes);
  void Close();

  bool is_open() const;
  const std::string& error() const { return error_; }
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Unpacks every file entry into the folder (created when missing) under its bare name,
  // replacing existing files. Entries that fail are skipped and listed in the result; a
  // failed entry never leaves a partial file behind.
  UnzipResult UnpackAll(std::string_view dest_folder);

 private:
  class Source;

  bool ReadDirectory();
  std::optional<std::string> UnpackEntry(const ZipEntry& entry, const std::string& target,
                                         const std::string& dest_folder);

  ZipLimits limits_;
  std::unique_ptr<Source> source_;
  std::vector<ZipEntry> entries_;
  std::uint64_t data_end_ = 0;  // where entry data must end: the start of the central directory
  std::string error_;
};

// Opens the archive and unpacks all of its files into the folder.
UnzipResult UnzipArchive(std::string_view archive_path, std::string_view dest_folder,
                         ZipLimits limits = {});

}  // namespace velora::host
