// Writes zip archives of stored entries, the same bytes for the same input.
#include "host/zip/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace velora::host {

namespace {

// Builds a zip archive in memory. Add appends a local header and the entry's bytes to data_ and
// keeps a Record of its CRC, sizes and offset; Finish copies data_ and writes the central
// directory and end record from those records. The size and count limits are checked in Add, so
// Finish can narrow to 32 and 16 bits without checks of its own. Finish changes no state, so
// entries can still be added after it.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kVersion = 20;  // 2.0: deflate, folders
// 1980-01-01 00:00: fixed, so that the same input gives the same archive.
constexpr std::uint16_t kDosTime = 0;
// DOS dates keep years since 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to
// 4: 1980-01-01 is 0x0021.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;

// Zip fields are little-endian whatever the host's order: 20 is written as 14 00. Higher bits are
// dropped, so callers must keep values in range.
void Put16(std::string& s, std::uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Raw deflate (no zlib header), as zip method 8 stores it, fed in chunks that fit uInt.
bool RawDeflate(std::string_view data, std::string& out) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  constexpr std::size_t kChunk = 1 << 20;
  std::string buffer(kChunk, '\0');
  std::size_t pos = 0;
  int rc = Z_OK;
  do {
    const std::size_t feed = std::min(kChunk, data.size() - pos);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
    zs.avail_in = static_cast<uInt>(feed);
    pos += feed;
    // Only the last piece finishes the stream: 2.5 MiB goes in as 1, 1 and 0.5 MiB, the third with
    // Z_FINISH.
    const int flush = pos == data.size() ? Z_FINISH : Z_NO_FLUSH;
    // A full buffer may mean that more output is waiting, so deflate runs again until it leaves
    // room; only then is this piece used up and next_in free to move.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
      zs.avail_out = static_cast<uInt>(buffer.size());
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        return false;
      }
      out.append(buffer.data(), buffer.size() - zs.avail_out);
    } while (zs.avail_out == 0);
  } while (rc != Z_STREAM_END);
  deflateEnd(&zs);
  return true;
}

}  // namespace

std::uint32_t ZipCrc32(std::string_view data) {
  uLong crc = crc32(0, nullptr, 0);
  constexpr std::size_t kChunk = 1 << 30;
  // Each round continues from the previous CRC, so the pieces give the same value as one pass.
  // Empty data gives 0.
  for (std::size_t pos = 0; pos < data.size(); pos += kChunk) {
    const std::size_t n = std::min(kChunk, data.size() - pos);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + pos), static_cast<uInt>(n));
  }
  return static_cast<std::uint32_t>(crc);
}

bool ZipWriter::Add(std::string_view name, std::string_view data, Method method) {
  error_.clear();
  if (name.empty() || name.size() > 0xFFFF) {
    error_ = "an entry name must have 1 to 65535 bytes";
    return false;
  }
  if (records_.size() >= 0xFFFF) {
    error_ = "an archive holds at most 65535 entries";
    return false;
  }
  // The limit itself is refused too, because 0xFFFFFFFF in a size field marks a zip64 entry.
  if (data.size() >= kMax32) {
    error_ =
        "'" + std::string(name) + "' is 4 GiB or larger; archives of that size are not supported";
    return false;
  }
  Record r;
  r.name = std::string(name);
  r.crc = ZipCrc32(data);
  r.size = static_cast<std::uint32_t>(data.size());
  std::string packed;
  std::string_view stored = data;
  if (method == Method::kDeflated && !data.empty()) {
    if (!RawDeflate(data, packed)) {
      error_ = "cannot compress '" + r.name + "'";
      return false;
    }
    if (packed.size() < data.size()) {
      // A view into packed, which must therefore live until the append below.
      stored = packed;
      r.method = 8;
    }
  }
  r.compressed_size = static_cast<std::uint32_t>(stored.size());
  // 30, 46 and 22 are the fixed bytes of a local header, a directory record and the end record. A
  // first entry "a.txt" stored with 10 bytes makes 45 + 51 + 22 = 118 bytes.
  const std::uint64_t local_size = 30 + r.name.size() + stored.size();
  // The central directory must start below 4 GiB too.
  std::uint64_t directory = 0;
  for (const Record& other : records_) directory += 46 + other.name.size();
  if (data_.size() + local_size + directory + 46 + r.name.size() + 22 >= kMax32) {
    error_ = "the archive would reach 4 GiB; archives of that size are not supported";
    return false;
  }
  // Taken before the header is appended, since the directory must point at the header and not at
  // the data.
  r.offset = static_cast<std::uint32_t>(data_.size());

  Put32(data_, 0x04034b50);
  Put16(data_, kVersion);
  Put16(data_, kUtf8Flag);
  Put16(data_, r.method);
  Put16(data_, kDosTime);
  Put16(data_, kDosDate);
  Put32(data_, r.crc);
  Put32(data_, r.compressed_size);
  Put32(data_, r.size);
  Put16(data_, static_cast<std::uint32_t>(r.name.size()));
  Put16(data_, 0);  // no extra field
  data_ += r.name;
  data_.append(stored);
  records_.push_back(std::move(r));
  return true;
}

// Records come out in the order of Add; with none, the result is just the 22-byte end record.
std::string ZipWriter::Finish() const {
  std::string out = data_;
  const auto directory_start = static_cast<std::uint32_t>(out.size());
  for (const Record& r : records_) {
    Put32(out, 0x02014b50);
    Put16(out, kVersion);  // made by: MS-DOS attributes
    Put16(out, kVersion);
    Put16(out, kUtf8Flag);
    Put16(out, r.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, r.crc);
    Put32(out, r.compressed_size);
    Put32(out, r.size);
    Put16(out, static_cast<std::uint32_t>(r.name.size()));
    Put16(out, 0);  // extra field
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk number
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, r.offset);
    out += r.name;
  }
  const auto directory_size = static_cast<std::uint32_t>(out.size() - directory_start);
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The count on this disk and the total are equal, as the archive is a single part.
  Put16(out, static_cast<std::uint32_t>(records_.size()));
  Put16(out, static_cast<std::uint32_t>(records_.size()));
  Put32(out, directory_size);
  Put32(out, directory_start);
  Put16(out, 0);  // comment length
  return out;
}

}  // namespace velora::host
