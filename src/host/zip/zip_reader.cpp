// Reads zip archives: the central directory, stored and deflated entries, name encodings.
#include "host/zip/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "common/files.h"
#include "common/text.h"

namespace velora::host {

namespace {

// Numbers here are read low byte first, so each signature appears in the archive as "P", "K" and
// two more bytes: 0x04034b50 is 50 4B 03 04.
constexpr std::uint32_t kLocalHeaderSig = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;

// These sizes cover the fixed part of each record only. Names, extra fields and comments follow
// it, with their lengths stored inside the fixed part.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
// The comment length is a 16-bit field, which bounds how far back the end record can lie.
constexpr std::size_t kMaxCommentSize = 0xFFFF;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kFlagUtf8 = 0x0800;

constexpr std::uint16_t kExtraZip64 = 0x0001;
constexpr std::uint16_t kExtraUnicodePath = 0x7075;

// Buffer size for both compressed input and inflated output. It must fit zlib's uInt counters.
constexpr std::size_t kChunk = 64 * 1024;

// Does no range check: the caller must know that b[at] and b[at + 1] exist. The casts to unsigned
// char keep bytes from 0x80 up from being sign-extended into the upper bits. Bytes 50 4B give
// 0x4B50.
std::uint16_t Get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t Get32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(Get16(b, at)) | static_cast<std::uint32_t>(Get16(b, at + 2))
                                                        << 16;
}

std::uint64_t Get64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(Get32(b, at)) | static_cast<std::uint64_t>(Get32(b, at + 4))
                                                        << 32;
}

// A sum past 64 bits sticks at the maximum instead of wrapping to a small number that would pass a
// later limit check.
std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  // Tests by division because the product itself could already have wrapped; a == 0 is excluded to
  // avoid dividing by zero.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

// Continues a running checksum: start with 0 and pass the last result back in for the next block.
// zlib takes the length as a uInt, so larger blocks are fed in pieces of at most 1 GiB.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t n) {
  const auto* p = static_cast<const Bytef*>(data);
  while (n > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, p, part));
    p += part;
    n -= part;
  }
  return crc;
}

// IBM code page 437, the upper half: names stored without the UTF-8 flag use it.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes below 0x80 are kept as they are; the table starts at 0x80. Byte 0x81 is element 1,
    // 0x00FC, which becomes two bytes of UTF-8.
    text::AppendUtf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
  }
  return out;
}

// The UTF-8 name of a central directory entry: UTF-8 when flagged, else the Unicode path
// field that some tools add beside a code-page name, else the name read as code page 437.
std::string DecodeName(std::string_view raw, std::uint16_t flags, std::string_view extra) {
  // A name that carries the flag but is not valid UTF-8 falls through to the other two readings,
  // so the result is valid UTF-8 either way.
  if ((flags & kFlagUtf8) && text::IsValidUtf8(raw)) return std::string(raw);
  // Extra data is a run of fields, each with a 2-byte id, a 2-byte length and then its data. The
  // loop condition guarantees that the 4 header bytes can be read.
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = Get16(extra, at);
    const std::uint16_t len = Get16(extra, at + 2);
    if (at + 4 + len > extra.size()) break;
    // The CRC comparison below ties the field to the raw name. If an entry was renamed and the
    // field left behind, the sums differ and the field is ignored. A length above 5 means at least
    // one byte of name.
    const std::string_view field = extra.substr(at + 4, len);
    // Version 1, then the CRC-32 of the plain name it stands for, then the UTF-8 name.
    if (id == kExtraUnicodePath && len > 5 && field[0] == 1 &&
        Get32(field, 1) == Crc32(0, raw.data(), raw.size()) && text::IsValidUtf8(field.substr(5)))
      return std::string(field.substr(5));
    at += 4 + len;
  }
  return Cp437ToUtf8(raw);
}

// Looks at the character starting at byte i. The C1 controls take two bytes in UTF-8, C2 followed
// by 80 to 9F, so the next byte is examined as well, if there is one.
bool IsControl(std::string_view name, std::size_t i) {
  const auto c = static_cast<unsigned char>(name[i]);
  if (c < 0x20 || c == 0x7F) return true;
  // U+0080..U+009F, the C1 controls.
  return c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(name[i + 1]) <= 0x9F;
}

// Names that Windows opens as devices in any folder ("NUL", "com1.txt", "CON .log").
bool IsDeviceName(std::string_view name) {
  // The stem ends at the first dot, not the last, so "nul.tar.gz" is tested as "nul". Without a
  // dot the whole name is the stem.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  const std::string upper = text::UpperAscii(stem);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$")
    return true;
  // The exact length matters: "COM1" is refused, while "COM10" and "COMA" are ordinary names.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '0' && upper[3] <= '9';
}

bool RemoveQuietly(const std::filesystem::path& path) {
  // With an error code, remove reports failure through its result instead of throwing. A missing
  // file just gives false, which callers here ignore.
  std::error_code ec;
  return std::filesystem::remove(path, ec);
}

}  // namespace

// Control characters are looked for in the whole stored name, folders included, before it is cut.
// "a/b\c.txt" and "C:c.txt" both become "c.txt", while "dir/" leaves an empty name and is refused.
std::optional<std::string> ZipTargetName(std::string_view stored_name) {
  for (std::size_t i = 0; i < stored_name.size(); ++i)
    if (IsControl(stored_name, i)) return std::nullopt;
  const std::size_t cut = stored_name.find_last_of("/\\:");
  const std::string_view name =
      cut == std::string_view::npos ? stored_name : stored_name.substr(cut + 1);
  // Windows drops trailing dots and blanks, so ". ." or "..." would name a folder.
  if (name.find_first_not_of(". ") == std::string_view::npos) return std::nullopt;
  if (IsDeviceName(name)) return std::nullopt;
  return std::string(name);
}

// The archive bytes, either a file read in place or a buffer in memory.
class ZipReader::Source {
 public:
  // Members are initialised in the order of their declaration, so bytes_ already holds the moved
  // data when size_ is taken from it. Moving size_ above bytes_ in the class would break this.
  explicit Source(std::string bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  Source(std::ifstream file, std::uint64_t size)
      : file_(std::move(file)), size_(size), is_file_(true) {}

  std::uint64_t size() const { return size_; }

  // Reads n bytes at the position; false when they do not all lie inside the archive.
  bool ReadAt(std::uint64_t at, std::size_t n, char* out) {
    // Written as a subtraction because at + n could wrap: zip64 offsets from the archive may be
    // close to 2^64. The first test keeps size_ - at from going below zero.
    if (at > size_ || n > size_ - at) return false;
    if (n == 0) return true;
    if (!is_file_) {
      std::memcpy(out, bytes_.data() + at, n);
      return true;
    }
    // A failed read leaves the stream's error bits set, and seeks and reads would keep failing
    // until they are cleared.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(at));
    file_.read(out, static_cast<std::streamsize>(n));
    // The size was taken when the file was opened, so a file that has shrunk since then shows up
    // here as a short read.
    return file_.good() && static_cast<std::size_t>(file_.gcount()) == n;
  }

  std::optional<std::string> ReadString(std::uint64_t at, std::size_t n) {
    // The buffer is allocated before ReadAt checks the range, so n must be bounded by the caller.
    // ReadDirectory passes fixed record sizes, the tail size, or a directory size already checked
    // against the archive.
    std::string s(n, '\0');
    if (!ReadAt(at, n, s.data())) return std::nullopt;
    return s;
  }

 private:
  std::string bytes_;
  std::ifstream file_;
  std::uint64_t size_ = 0;
  bool is_file_ = false;
};

ZipReader::ZipReader(ZipLimits limits) : limits_(limits) {}
// Defined here, not in the header, because destroying or moving the unique_ptr needs the complete
// Source type.
ZipReader::~ZipReader() = default;
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;

bool ZipReader::is_open() const {
  return source_ != nullptr;
}

// Leaves error_ alone: Open and OpenBytes call this after a failed ReadDirectory, and the reason
// must still be readable then.
void ZipReader::Close() {
  source_.reset();
  entries_.clear();
  data_end_ = 0;
}

// The previous archive is closed first, so after a failure nothing is open, not even the old one.
bool ZipReader::Open(std::string_view archive_path) {
  Close();
  error_.clear();
  const std::filesystem::path path = files::U8Path(archive_path);
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  std::ifstream file(path, std::ios::binary);
  if (ec || !file) {
    error_ = "cannot open the archive file";
    return false;
  }
  // ReadDirectory reads through source_, so it has to be set before the call and dropped again
  // when the call fails.
  source_ = std::make_unique<Source>(std::move(file), size);
  if (ReadDirectory()) return true;
  Close();
  return false;
}

bool ZipReader::OpenBytes(std::string bytes) {
  Close();
  error_.clear();
  source_ = std::make_unique<Source>(std::move(bytes));
  if (ReadDirectory()) return true;
  Close();
  return false;
}

// Works from the back of the archive: finds the end record, replaces its values by the zip64 ones
// if present, locates the central directory and parses it. Entries collect in a local vector and
// reach entries_ only when the last one has been accepted.
bool ZipReader::ReadDirectory() {
  const std::uint64_t size = source_->size();
  if (size == 0) {
    error_ = "the archive is empty";
    return false;
  }
  if (size < kEndSize) {
    error_ = "not a zip archive: too short";
    return false;
  }

  // The end record is followed only by its comment, so it lies in the last 64 KiB + 22
  // bytes. Scan back from the end; prefer a record whose comment ends exactly at the end
  // of the archive, so a comment that contains an end signature cannot mislead.
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxCommentSize));
  const std::uint64_t tail_at = size - tail_size;
  const auto tail = source_->ReadString(tail_at, tail_size);
  if (!tail) {
    error_ = "cannot read the archive";
    return false;
  }
  std::optional<std::size_t> end_pos;
  std::optional<std::size_t> loose_end_pos;
  // The index is decremented before the body runs, so the scan covers tail_size - 22 down to 0
  // without the unsigned counter wrapping. An archive of exactly 22 bytes is tested at position 0
  // only.
  for (std::size_t i = tail_size - kEndSize + 1; i-- > 0;) {
    if (Get32(*tail, i) != kEndSig) continue;
    const std::size_t comment = Get16(*tail, i + 20);
    // In a tail of 30 bytes, a record at 3 with a 5-byte comment fits exactly: 3 + 22 + 5 = 30.
    if (i + kEndSize + comment == tail_size) {
      end_pos = i;
      break;
    }
    // Second choice for archives with extra bytes after them: the candidate nearest the end whose
    // comment still fits.
    if (!loose_end_pos && i + kEndSize + comment <= tail_size) loose_end_pos = i;
  }
  if (!end_pos) end_pos = loose_end_pos;
  if (!end_pos) {
    error_ = "not a zip archive: no end of central directory record";
    return false;
  }
  const std::string_view end = std::string_view(*tail).substr(*end_pos, kEndSize);
  const std::uint64_t end_at = tail_at + *end_pos;

  // The variables are wider than the fields of the end record because a zip64 record may overwrite
  // them with 32-bit and 64-bit values.
  std::uint32_t disk = Get16(end, 4);
  std::uint32_t cd_disk = Get16(end, 6);
  std::uint64_t disk_entries = Get16(end, 8);
  std::uint64_t count = Get16(end, 10);
  std::uint64_t cd_size = Get32(end, 12);
  std::uint64_t cd_offset = Get32(end, 16);
  std::uint64_t cd_end = end_at;  // where the central directory is expected to end

  // A zip64 end record, found through its locator just before the end record.
  bool zip64 = false;
  if (end_at >= kZip64LocatorSize) {
    const auto locator = source_->ReadString(end_at - kZip64LocatorSize, kZip64LocatorSize);
    if (locator && Get32(*locator, 0) == kZip64LocatorSig) {
      const std::uint64_t locator_at = end_at - kZip64LocatorSize;
      std::uint64_t record_at = Get64(*locator, 8);
      // An offset outside the archive gives no string, which leads to the same fallback as a wrong
      // signature.
      auto record = source_->ReadString(record_at, kZip64EndSize);
      if ((!record || Get32(*record, 0) != kZip64EndSig) && locator_at >= kZip64EndSize) {
        // Data in front of the archive shifts every offset; the record sits right before
        // its locator in archives without the optional extensible data.
        record_at = locator_at - kZip64EndSize;
        record = source_->ReadString(record_at, kZip64EndSize);
      }
      // The record has to lie before its locator, because its position becomes the end of the
      // central directory below.
      if (!record || Get32(*record, 0) != kZip64EndSig || record_at >= locator_at) {
        error_ = "corrupt archive: zip64 end record not found";
        return false;
      }
      zip64 = true;
      disk = Get32(*record, 16);
      cd_disk = Get32(*record, 20);
      disk_entries = Get64(*record, 24);
      count = Get64(*record, 32);
      cd_size = Get64(*record, 40);
      cd_offset = Get64(*record, 48);
      cd_end = record_at;
    }
  }
  // These values mean "see the zip64 record". A count of 0xFFFF is not refused here, as it is also
  // a legal number of entries in a plain archive.
  if (!zip64 && (cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF)) {
    error_ = "corrupt archive: zip64 sizes without a zip64 end record";
    return false;
  }
  if (disk != 0 || cd_disk != 0 || disk_entries != count) {
    error_ = "split archives are not supported";
    return false;
  }
  // Keeps cd_end - cd_size below from wrapping, and makes sure the directory size fits size_t on
  // 32-bit builds.
  if (cd_size > cd_end || cd_size > std::numeric_limits<std::size_t>::max()) {
    error_ = "corrupt archive: central directory larger than the archive";
    return false;
  }

  // The central directory normally starts where the end record says. When bytes were
  // put in front of the archive, it starts that much later, and so does everything else.
  std::uint64_t cd_at = cd_offset;
  auto starts_directory = [&](std::uint64_t at) {
    char sig[4];
    return source_->ReadAt(at, 4, sig) && Get32(std::string_view(sig, 4), 0) == kCentralHeaderSig;
  };
  std::uint64_t bias = 0;
  // Say 1000 bytes were put in front, the end record claims offset 5000 and size 300, and the
  // directory ends at 6300. No signature is found at 5000, so the start becomes 6300 - 300 = 6000
  // and bias 1000. An entry recorded at 200 is then read at 1200.
  if (count > 0 && !(cd_offset <= cd_end - cd_size && starts_directory(cd_offset))) {
    cd_at = cd_end - cd_size;
    // A start before the recorded offset would need a negative shift, which prepended bytes cannot
    // cause.
    if (cd_at < cd_offset || !starts_directory(cd_at)) {
      error_ = "corrupt archive: central directory not found";
      return false;
    }
    bias = cd_at - cd_offset;
  }
  if (count == 0) return true;  // a valid archive without entries
  // Each entry takes at least 46 bytes, so 460 bytes hold at most 10. This must precede the
  // reserve below, which would otherwise allocate whatever count the archive declares.
  if (count > cd_size / kCentralHeaderSize) {
    error_ = "corrupt archive: more entries declared than the central directory holds";
    return false;
  }
  const auto cd = source_->ReadString(cd_at, static_cast<std::size_t>(cd_size));
  if (!cd) {
    error_ = "truncated archive: central directory cut short";
    return false;
  }
  data_end_ = cd_at;

  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  const std::string_view dir(*cd);
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    // The fixed part is checked before its fields are read, and the variable part once its three
    // lengths are known; the Get functions check nothing themselves.
    if (at + kCentralHeaderSize > dir.size() || Get32(dir, at) != kCentralHeaderSig) {
      error_ = "corrupt archive: bad central directory entry";
      return false;
    }
    const std::size_t name_len = Get16(dir, at + 28);
    const std::size_t extra_len = Get16(dir, at + 30);
    const std::size_t comment_len = Get16(dir, at + 32);
    if (at + kCentralHeaderSize + name_len + extra_len + comment_len > dir.size()) {
      error_ = "corrupt archive: central directory entry runs past its end";
      return false;
    }
    ZipEntry e;
    const std::uint16_t made_by = Get16(dir, at + 4);
    e.flags = Get16(dir, at + 8);
    e.method = Get16(dir, at + 10);
    e.crc32 = Get32(dir, at + 16);
    e.compressed_size = Get32(dir, at + 20);
    e.size = Get32(dir, at + 24);
    std::uint32_t start_disk = Get16(dir, at + 34);
    const std::uint32_t external = Get32(dir, at + 38);
    e.local_header_offset = Get32(dir, at + 42);
    const std::string_view raw_name = dir.substr(at + kCentralHeaderSize, name_len);
    const std::string_view extra = dir.substr(at + kCentralHeaderSize + name_len, extra_len);

    // Zip64 extra field: only the fields whose 32-bit value is saturated are present,
    // in this order.
    bool need64 = e.size == 0xFFFFFFFF || e.compressed_size == 0xFFFFFFFF ||
                  e.local_header_offset == 0xFFFFFFFF || start_disk == 0xFFFF;
    // Skipped entirely when no value is saturated, so a zip64 field on an entry that does not need
    // it has no effect.
    for (std::size_t x = 0; need64 && x + 4 <= extra.size();) {
      const std::uint16_t id = Get16(extra, x);
      const std::uint16_t len = Get16(extra, x + 2);
      if (x + 4 + len > extra.size()) break;
      if (id == kExtraZip64) {
        const std::string_view f = extra.substr(x + 4, len);
        std::size_t p = 0;
        bool ok = true;
        // Takes the next 8 bytes only for a saturated value and moves p only then. If just the
        // size and the header offset are saturated, they come from bytes 0 and 8 of the field.
        auto take64 = [&](std::uint64_t& v) {
          if (v != 0xFFFFFFFF) return;
          if (p + 8 > f.size()) {
            ok = false;
            return;
          }
          v = Get64(f, p);
          p += 8;
        };
        // The uncompressed size comes first here, the reverse of the fixed part, where the
        // compressed size is at 20 and the uncompressed one at 24. Changing the order of these
        // calls would swap values.
        take64(e.size);
        take64(e.compressed_size);
        take64(e.local_header_offset);
        if (ok && start_disk == 0xFFFF) {
          if (p + 4 > f.size()) {
            ok = false;
          } else {
            start_disk = Get32(f, p);
          }
        }
        if (!ok) {
          error_ = "corrupt archive: zip64 field too short";
          return false;
        }
        // Ends the loop, and tells the check after it that the field was found.
        need64 = false;
      }
      x += 4 + len;
    }
    if (need64) {
      error_ = "corrupt archive: zip64 field missing";
      return false;
    }
    if (start_disk != 0) {
      error_ = "split archives are not supported";
      return false;
    }

    e.name = DecodeName(raw_name, e.flags, extra);
    // Folder entries are recognised by a trailing separator; the backslash covers archives that
    // store Windows-style paths.
    e.is_folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
    e.encrypted = (e.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0;
    // Unix tools keep the file mode in the high half; a symbolic link stores its target
    // as the data.
    e.is_symlink = (made_by >> 8) == 3 && ((external >> 16) & 0170000) == 0120000;
    // An offset that would overflow becomes the maximum, which UnpackEntry then rejects as lying
    // outside the archive.
    e.local_header_offset = SaturatingAdd(e.local_header_offset, bias);
    entries.push_back(std::move(e));
    at += kCentralHeaderSize + name_len + extra_len + comment_len;
  }
  entries_ = std::move(entries);
  return true;
}

// Problems of the whole archive are reported with an empty entry name and end the call. A problem
// with one entry is recorded, and the loop goes on with the next.
UnzipResult ZipReader::UnpackAll(std::string_view dest_folder) {
  UnzipResult result;
  if (!source_) {
    result.errors.push_back({"", error_.empty() ? "no archive is open" : error_});
    return result;
  }

  // Refuse the whole archive before writing anything when what it declares would expand
  // too far; inflating stops at the declared sizes, so they bound the real output.
  std::uint64_t total = 0;
  for (const ZipEntry& e : entries_)
    if (!e.is_folder) total = SaturatingAdd(total, e.size);
  // With the default limits, a 1 MiB archive may declare up to 200 MiB + 64 MiB = 264 MiB. The sum
  // includes entries that are refused further down.
  const std::uint64_t cap = SaturatingAdd(SaturatingMul(limits_.expansion_ratio, source_->size()),
                                          limits_.expansion_allowance);
  if (total > cap) {
    result.errors.push_back({"", "the archive expands to " + std::to_string(total) +
                                     " bytes, more than the limit of " + std::to_string(cap)});
    return result;
  }

  const std::filesystem::path dest = files::U8Path(dest_folder);
  std::error_code ec;
  std::filesystem::create_directories(dest, ec);
  // The folder's existence decides, not the result of create_directories, which also returns false
  // when the folder was already there.
  if (!std::filesystem::is_directory(dest, ec)) {
    result.errors.push_back({"", "cannot create the destination folder"});
    return result;
  }
  const std::string dest_u8 = files::PathToU8(dest);

  // Folders are flattened, so "a/x.txt" and "b/x.txt" share one target: the later entry replaces
  // the earlier file, and both are counted and listed.
  for (const ZipEntry& e : entries_) {
    if (e.is_folder) continue;
    const std::optional<std::string> target = ZipTargetName(e.name);
    std::optional<std::string> problem;
    // The first matching reason is reported. A missing target sets a problem, which is why *target
    // may be used further down without another test.
    if (!target) {
      problem = "unsafe file name";
    } else if (e.encrypted) {
      problem = "encrypted, and passwords are not supported";
    } else if (e.method != 0 && e.method != 8) {
      problem = "unsupported compression method " + std::to_string(e.method);
    } else if (e.is_symlink) {
      problem = "symbolic links are not unpacked";
    } else if (e.size > limits_.max_entry_size) {
      problem = "larger than the limit of " + std::to_string(limits_.max_entry_size) + " bytes";
    } else {
      problem = UnpackEntry(e, *target, dest_u8);
    }
    if (problem) {
      result.errors.push_back({e.name, *problem});
    } else {
      ++result.files_unpacked;
      result.files.push_back(*target);
    }
  }
  return result;
}

// Returns nothing on success, else the reason. The data goes to a temporary file in the
// destination folder and gets its real name only after size and CRC match, so an existing file
// survives a damaged entry.
std::optional<std::string> ZipReader::UnpackEntry(const ZipEntry& e, const std::string& target,
                                                  const std::string& dest_folder) {
  // Only the position of the data comes from the local header: its name and extra field
  // lengths. Sizes, method and CRC come from the central directory.
  char local[kLocalHeaderSize];
  if (e.local_header_offset > data_end_ || kLocalHeaderSize > data_end_ - e.local_header_offset ||
      !source_->ReadAt(e.local_header_offset, kLocalHeaderSize, local))
    return "local header outside the archive";
  const std::string_view lh(local, kLocalHeaderSize);
  if (Get32(lh, 0) != kLocalHeaderSig) return "bad local header";
  // The local name and extra lengths may differ from those in the central directory, so they are
  // read again here. A header at 0 with an 8-byte name and no extra field puts the data at 0 + 30
  // + 8 = 38.
  const std::uint64_t data_at =
      e.local_header_offset + kLocalHeaderSize + Get16(lh, 26) + Get16(lh, 28);
  // The limit is the start of the central directory rather than the archive's end, so an entry's
  // data cannot reach into the directory.
  if (data_at > data_end_ || e.compressed_size > data_end_ - data_at)
    return "data runs past the end of the archive";
  if (e.method == 0 && e.compressed_size != e.size) return "stored size mismatch";

  // Shared by all readers in the process, so two that unpack at once get different temporary
  // names. It starts at 0 in each run, so a leftover from an earlier run can have the same name.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path dest = files::U8Path(dest_folder);
  const std::filesystem::path final_path = dest / files::U8Path(target);
  const std::filesystem::path temp_path =
      dest / files::U8Path(".~unzip" + std::to_string(counter++) + ".tmp");
  RemoveQuietly(temp_path);  // never write through whatever was left under that name
  std::ofstream out(temp_path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot create the file";

  // From here on errors must leave through this lambda. It closes the file before removing it,
  // because Windows does not delete a file that this stream still holds open.
  auto fail = [&](std::string why) -> std::optional<std::string> {
    out.close();
    RemoveQuietly(temp_path);
    return why;
  };

  std::vector<char> in_buf(kChunk);
  std::uint64_t in_left = e.compressed_size;
  std::uint64_t in_at = data_at;
  std::uint64_t written = 0;
  std::uint32_t crc = 0;
  // Reads the next piece of the entry's data into in_buf and advances the position. 150000 bytes
  // come as 65536, 65536 and 18928.
  auto read_chunk = [&](std::size_t& n) {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(in_buf.size(), in_left));
    if (!source_->ReadAt(in_at, n, in_buf.data())) return false;
    in_at += n;
    in_left -= n;
    return true;
  };

  if (e.method == 0) {
    // An empty stored entry skips the loop and ends as an empty file, provided its declared CRC is
    // 0.
    while (in_left > 0) {
      std::size_t n;
      if (!read_chunk(n)) return fail("cannot read the archive");
      crc = Crc32(crc, in_buf.data(), n);
      out.write(in_buf.data(), static_cast<std::streamsize>(n));
      written += n;
      if (!out) return fail("cannot write the file");
    }
  } else {
    z_stream zs{};
    // The negative window size selects raw deflate data; zip entries have no zlib header or
    // checksum around them.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return fail("out of memory");
    // Frees zlib's state on every way out of this block, including the early returns through fail.
    struct InflateEnd {
      z_stream* zs;
      ~InflateEnd() { inflateEnd(zs); }
    } inflate_end{&zs};
    std::vector<char> out_buf(kChunk);
    for (;;) {
      // Refills only once inflate has used up the input, since next_in points into in_buf and a
      // new read would overwrite unread bytes.
      if (zs.avail_in == 0 && in_left > 0) {
        std::size_t n;
        if (!read_chunk(n)) return fail("cannot read the archive");
        zs.next_in = reinterpret_cast<Bytef*>(in_buf.data());
        zs.avail_in = static_cast<uInt>(n);
      }
      zs.next_out = reinterpret_cast<Bytef*>(out_buf.data());
      zs.avail_out = static_cast<uInt>(out_buf.size());
      const int ret = inflate(&zs, Z_NO_FLUSH);
      // Z_BUF_ERROR only means that no progress was possible in this call; whether the stream is
      // cut short is decided at the end of the pass.
      if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
        return fail("corrupt compressed data");
      const std::size_t produced = out_buf.size() - zs.avail_out;
      // Tested before writing, so written never exceeds e.size and the subtraction cannot wrap.
      // With 100000 bytes declared and 65536 written, the next pass may yield at most 34464.
      if (produced > e.size - written) return fail("more data than the archive declares");
      crc = Crc32(crc, out_buf.data(), produced);
      out.write(out_buf.data(), static_cast<std::streamsize>(produced));
      written += produced;
      if (!out) return fail("cannot write the file");
      // If the output buffer was filled completely, inflate may still hold finished output, so the
      // check below lets the loop run again even with no input left.
      if (ret == Z_STREAM_END) break;
      // Everything read, and inflate still wants more: the stream is cut short.
      if (zs.avail_in == 0 && in_left == 0 && (ret == Z_BUF_ERROR || zs.avail_out != 0))
        return fail("compressed data cut short");
    }
  }
  // Excess was caught in the loop; this catches a stream that ended properly but too early.
  if (written != e.size) return fail("less data than the archive declares");
  if (crc != e.crc32) return fail("CRC mismatch");
  // Closing flushes the buffered bytes, so a full disk may show only now. The file must also be
  // closed before Windows lets it be renamed.
  out.close();
  if (!out) return fail("cannot write the file");

  std::error_code ec;
  // Both paths are in the same folder, so this is a plain rename and not a copy between file
  // systems.
  std::filesystem::rename(temp_path, final_path, ec);
  if (ec) {
    // A read-only file in the way can be replaced once it is writable again.
    std::error_code ignore;
    // Failure here is ignored because the second rename reports the error that counts.
    std::filesystem::permissions(final_path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignore);
    ec.clear();
    std::filesystem::rename(temp_path, final_path, ec);
  }
  if (ec) {
    RemoveQuietly(temp_path);
    return "cannot replace the file: " + ec.message();
  }
  return std::nullopt;
}

UnzipResult UnzipArchive(std::string_view archive_path, std::string_view dest_folder,
                         ZipLimits limits) {
  // The reader lives only for this call, so the archive file is closed again on return.
  ZipReader reader(limits);
  if (!reader.Open(archive_path)) {
    UnzipResult result;
    result.errors.push_back({"", reader.error()});
    return result;
  }
  return reader.UnpackAll(dest_folder);
}

}  // namespace velora::host
