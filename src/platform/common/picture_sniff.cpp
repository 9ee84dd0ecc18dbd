// The portable sniff: signatures, declared sizes and the damaged-header checks of every
// format, written on the bytes alone.
#include "platform/common/picture_sniff.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "common/files.h"

namespace velora::platform {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Rows are checked against the file only for sides up to this, so that their bytes are
// counted without overflow; the size limits refuse larger pictures anyway.
constexpr std::int64_t kMaxCountedSide = std::int64_t{1} << 24;

// What the sniff is given: the first bytes of the file and the file's size. Structures
// are read from the bytes at hand; what a file holds is counted from its size.
struct Head {
  Bytes b;
  std::int64_t file_size;
  bool Whole() const { return static_cast<std::int64_t>(b.size()) >= file_size; }
  // Bytes from `at` to the end of the file.
  std::int64_t HeldFrom(std::int64_t at) const {
    return file_size - std::min<std::int64_t>(at, file_size);
  }
};

std::uint32_t Be16(Bytes b, std::size_t at) {
  return (b[at] << 8) | b[at + 1];
}
std::uint32_t Le16(Bytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t Be32(Bytes b, std::size_t at) {
  return (Be16(b, at) << 16) | Be16(b, at + 2);
}
std::uint32_t Le24(Bytes b, std::size_t at) {
  return Le16(b, at) | (b[at + 2] << 16);
}
std::uint32_t Le32(Bytes b, std::size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}

bool StartsWith(Bytes b, std::string_view magic, std::size_t at = 0) {
  return b.size() >= at && b.size() - at >= magic.size() &&
         std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

PictureSniff Make(PictureFormat format) {
  PictureSniff s;
  s.format = format;
  return s;
}

PictureSniff Sized(PictureSniff s, std::int64_t width, std::int64_t height) {
  s.width = width;
  s.height = height;
  return s;
}

// Whether the rows of a picture this size are checked against the file.
bool Countable(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxCountedSide && height <= kMaxCountedSide;
}

// Bytes in one stored row of an uncompressed bitmap: padded to whole 32-bit words.
std::int64_t BitmapRowBytes(std::int64_t width, std::int64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

// An uncompressed bitmap must hold its rows. Decoders allocate and clear the whole
// picture before they read a row, so a header of a few dozen bytes declaring a picture
// near the pixel limit would otherwise cost a gigabyte and many seconds before it is
// found to have no pixels (or, for Targa, be shown as a huge black picture). The rows
// needed are counted one row short of what a decoder reads (for a coded format, the
// fewest bytes that code them), so that nothing it would decode is refused here. Empty
// when they fit.
std::string RowsMissing(std::int64_t width, std::int64_t height, std::int64_t needed,
                        std::int64_t held) {
  if (needed <= held) return {};
  return "damaged picture: " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels need at least " + std::to_string(needed) + " bytes of rows, the file holds " +
         std::to_string(std::max<std::int64_t>(held, 0));
}

// A decimal number in a text header at `at`, read past; capped so that it cannot
// overflow. False when no digit is there.
bool ReadDecimal(Bytes b, std::size_t& at, std::int64_t& n) {
  if (at >= b.size() || !std::isdigit(b[at])) return false;
  n = 0;
  while (at < b.size() && std::isdigit(b[at]) && n < (std::int64_t{1} << 40)) {
    n = n * 10 + (b[at++] - '0');
  }
  return true;
}

// A box of the ISO base media file format inside `b` from `at`: its type and the bytes
// of its body; nullopt when it does not fit.
struct Box {
  std::string_view type;
  Bytes body;
  std::size_t end;
};
std::optional<Box> BoxAt(Bytes b, std::size_t at) {
  if (at > b.size() || b.size() - at < 8) return std::nullopt;
  std::uint64_t size = Be32(b, at);
  std::size_t header = 8;
  if (size == 1) {
    if (b.size() - at < 16) return std::nullopt;
    size = (std::uint64_t{Be32(b, at + 8)} << 32) | Be32(b, at + 12);
    header = 16;
  } else if (size == 0) {
    size = b.size() - at;
  }
  if (size < header || size > b.size() - at) return std::nullopt;
  return Box{std::string_view(reinterpret_cast<const char*>(b.data() + at + 4), 4),
             b.subspan(at + header, static_cast<std::size_t>(size) - header),
             at + static_cast<std::size_t>(size)};
}

// The number of pictures the primary item of a HEIF file is derived from (the tiles of
// a grid, the layers of an overlay): its "dimg" references in the "iref" box of "meta";
// 0 when it has none or they lie beyond the bytes at hand.
std::int64_t HeifTiles(Bytes b) {
  std::optional<Box> meta;
  for (std::optional<Box> box = BoxAt(b, 0); box; box = BoxAt(b, box->end)) {
    if (box->type == "meta") {
      meta = box;
      break;
    }
  }
  if (!meta || meta->body.size() < 4) return 0;
  const Bytes m = meta->body.subspan(4);  // past the version and flags
  std::optional<std::uint32_t> primary;
  std::optional<Box> iref;
  for (std::optional<Box> box = BoxAt(m, 0); box; box = BoxAt(m, box->end)) {
    if (box->type == "pitm" && box->body.size() >= 6) {
      primary = box->body[0] == 0 ? Be16(box->body, 4) : Be32(box->body, 4);
    }
    if (box->type == "iref") iref = box;
  }
  if (!primary || !iref || iref->body.size() < 4) return 0;
  const bool wide = iref->body[0] != 0;  // 32-bit item numbers
  const Bytes refs = iref->body.subspan(4);
  std::int64_t tiles = 0;
  for (std::optional<Box> box = BoxAt(refs, 0); box; box = BoxAt(refs, box->end)) {
    const Bytes r = box->body;
    const std::size_t id = wide ? 4 : 2;
    if (box->type != "dimg" || r.size() < id + 2) continue;
    const std::uint32_t from = wide ? Be32(r, 0) : Be16(r, 0);
    if (from == *primary) tiles += Be16(r, id);
  }
  return tiles;
}

// The ISO base media file box "ftyp" of HEIF and AVIF files, with their brands.
std::optional<PictureSniff> SniffHeif(Bytes b) {
  if (b.size() < 16 || !StartsWith(b, "ftyp", 4)) return std::nullopt;
  const std::size_t box = std::min<std::size_t>(Be32(b, 0), b.size());
  bool heif = false;
  bool avif = false;
  for (std::size_t at = 8; at + 4 <= box; at += 4) {
    if (at == 12) continue;  // the minor version, not a brand
    const std::string_view brand(reinterpret_cast<const char*>(b.data() + at), 4);
    if (brand == "avif" || brand == "avis") avif = true;
    if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" ||
        brand == "hevc" || brand == "hevx" || brand == "mif1" || brand == "msf1") {
      heif = true;
    }
  }
  if (!avif && !heif) return std::nullopt;
  PictureSniff s = Make(avif ? PictureFormat::kAvif : PictureFormat::kHeic);
  s.tiles = HeifTiles(b);
  return s;
}

std::optional<PictureSniff> SniffWebp(Bytes b) {
  if (!StartsWith(b, "RIFF") || !StartsWith(b, "WEBP", 8)) return std::nullopt;
  PictureSniff s = Make(PictureFormat::kWebp);
  if (StartsWith(b, "VP8 ", 12) && b.size() >= 30) {
    return Sized(s, Le16(b, 26) & 0x3FFF, Le16(b, 28) & 0x3FFF);
  }
  if (StartsWith(b, "VP8L", 12) && b.size() >= 25) {
    const std::uint32_t bits = Le32(b, 21);
    return Sized(s, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (StartsWith(b, "VP8X", 12) && b.size() >= 30) {
    return Sized(s, std::int64_t{Le24(b, 24)} + 1, std::int64_t{Le24(b, 27)} + 1);
  }
  return s;
}

// A JPEG's size from its first frame header (SOF0 to SOF15 but DHT, JPG and DAC), the
// markers before it walked from the start; none when it lies beyond the bytes at hand.
PictureSniff SniffJpeg(Bytes b) {
  PictureSniff s = Make(PictureFormat::kJpeg);
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return s;
    const std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::size_t length = Be16(b, at + 2);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (at + 9 > b.size()) return s;
      s.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      return Sized(s, Be16(b, at + 7), Be16(b, at + 5));
    }
    if (marker == 0xDA || length < 2) return s;
    at += 2 + length;
  }
  return s;
}

// The portable bitmap, gray-map and pixel-map formats: "P1" to "P6", then the width and
// the height as decimal text, with comments from "#" to the end of the line. The rows
// follow: in text at least a byte a sample, in binary a bit a pixel (P4) or a byte or
// two a sample.
std::optional<PictureSniff> SniffPnm(const Head& h) {
  const Bytes b = h.b;
  if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6' || !std::isspace(b[2])) {
    return std::nullopt;
  }
  PictureSniff s = Make(PictureFormat::kPnm);
  const bool bitmap = b[1] == '1' || b[1] == '4';
  std::int64_t numbers[3] = {-1, -1, 1};
  std::size_t at = 2;
  // Rows are counted from the end of the height on, as they were before the largest
  // value was read (a byte or two short: the count is a lower bound).
  std::size_t rows_from = 0;
  for (std::int64_t& n : std::span(numbers, bitmap ? 2 : 3)) {
    if (&n == &numbers[2]) rows_from = at;
    while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
      if (b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    if (!ReadDecimal(b, at, n)) {
      if (!h.Whole() && at >= b.size()) return s;  // it goes on beyond the bytes at hand
      s.damaged = "damaged picture: the portable pixmap's header cannot be read";
      return s;
    }
  }
  if (!h.Whole() && at >= b.size()) return s;  // the header goes on beyond the bytes at hand
  const auto [width, height, maxval] = numbers;
  if (maxval < 1 || maxval > 65535) {
    s.damaged = "damaged picture: a portable pixmap's largest value must be 1 to 65535, not " +
                std::to_string(maxval);
    return Sized(s, width, height);
  }
  if (Countable(width, height)) {
    const std::int64_t samples = (b[1] == '3' || b[1] == '6' ? 3 : 1) * (maxval > 255 ? 2 : 1);
    const std::int64_t row = b[1] == '4' ? (width + 7) / 8 : width * samples;
    s.damaged = RowsMissing(width, height, row * (height - 1), h.HeldFrom(bitmap ? at : rows_from));
  }
  return Sized(s, width, height);
}

// A BMP file whose rows do not fit in the file after the offset its header gives. Only
// run-length coded bitmaps (of 8 or 4 bits) may be far smaller than their picture, and
// are left to the decoder; every other kind (RGB, bit fields, and even an unknown one)
// is allocated whole by a decoder before it reads a row, so its rows are counted as
// stored.
std::string BmpRowsMissing(const Head& h) {
  const Bytes b = h.b;
  const std::uint32_t header = Le32(b, 14);
  // As for icons: a header cut off can declare a huge bitmap with no rows at all.
  if (b.size() < 14 + std::min<std::uint32_t>(header, 40)) {
    return "damaged picture: the bitmap header is cut off";
  }
  std::int64_t width = 0, height = 0, bits = 0, compression = 0;
  if (header == 12 && b.size() >= 26) {
    width = Le16(b, 18);
    height = Le16(b, 20);
    bits = Le16(b, 24);
  } else if (header >= 40 && b.size() >= 14 + 20) {
    width = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, 18))});
    height = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, 22))});
    bits = Le16(b, 28);
    compression = Le32(b, 30);
  } else {
    return {};
  }
  // Runs of 8-bit or of 4-bit pixels; runs declared for any other depth are damaged, and
  // decoders allocate those whole too.
  if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) return {};
  if (!Countable(width, height) || bits <= 0 || bits > 32) return {};
  return RowsMissing(width, height, BitmapRowBytes(width, bits) * (height - 1),
                     h.HeldFrom(Le32(b, 10)));
}

PictureSniff SniffBmp(const Head& h) {
  const Bytes b = h.b;
  PictureSniff s = Make(PictureFormat::kBmp);
  s.damaged = BmpRowsMissing(h);
  if (Le32(b, 14) == 12) return Sized(s, Le16(b, 18), Le16(b, 20));
  const auto w = static_cast<std::int32_t>(Le32(b, 18));
  const auto ht = static_cast<std::int32_t>(Le32(b, 22));
  return Sized(s, w, ht == INT32_MIN ? std::int64_t{1} << 31 : std::abs(ht));
}

// An icon (or cursor) entry that is a bitmap with uncompressed colour and mask rows must
// hold them after its header and palette. Only the entry that is decoded matters: the
// first of those with the most colours in the directory (0 counting as 256). Entries
// holding a PNG, compressed ones and unusual depths are refused by the decoder before it
// allocates anything, so they are left to it.
std::string IconRowsMissing(const Head& h) {
  const Bytes b = h.b;
  const std::size_t entries = Le16(b, 4);
  if (!h.Whole() && 6 + 16 * entries > b.size()) return {};  // the directory goes on
  std::size_t chosen = 0;
  unsigned most_colours = 0;
  for (std::size_t i = 0; i < entries && 6 + 16 * (i + 1) <= b.size(); ++i) {
    const unsigned colours = b[6 + 16 * i + 2] == 0 ? 256 : b[6 + 16 * i + 2];
    if (colours > most_colours) {
      most_colours = colours;
      chosen = i;
    }
  }
  if (most_colours == 0) return {};
  const std::size_t at = Le32(b, 6 + 16 * chosen + 12);
  // The entry's header beyond the bytes at hand, but in the file: no verdict.
  if (!h.Whole() && (at > b.size() || b.size() - at < 40) &&
      static_cast<std::int64_t>(at) + 40 <= h.file_size) {
    return {};
  }
  if (StartsWith(b, "\x89PNG", at)) return {};
  // A header cut off is read as zeros and whatever bytes there are, which can declare a
  // huge bitmap that has no rows at all.
  if (at > b.size() || b.size() - at < 40) {
    return "damaged picture: the icon's bitmap header is cut off";
  }
  if (Le32(b, at) < 40) return {};
  const std::int64_t width = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, at + 4))});
  const std::int64_t height =
      std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, at + 8))}) / 2;
  const std::int64_t bits = Le16(b, at + 14);
  if (Le32(b, at + 16) != 0 || !Countable(width, height)) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
  std::int64_t palette = 0;
  if (bits <= 8) {
    const std::int64_t used = Le32(b, at + 32);
    palette = 4 * std::min<std::int64_t>(used == 0 ? std::int64_t{1} << bits : used,
                                         std::int64_t{1} << bits);
  }
  // All the colour rows, then the mask's rows (one bit a pixel), the last not counted.
  const std::int64_t needed =
      palette + BitmapRowBytes(width, bits) * height + BitmapRowBytes(width, 1) * (height - 1);
  return RowsMissing(width, height, needed, h.HeldFrom(static_cast<std::int64_t>(at)) - 40);
}

std::optional<PictureSniff> SniffIcon(const Head& h) {
  const Bytes b = h.b;
  if (b.size() < 6 || b[0] != 0 || b[1] != 0 || (b[2] != 1 && b[2] != 2) || b[3] != 0 ||
      Le16(b, 4) == 0) {
    return std::nullopt;
  }
  PictureSniff s = Make(b[2] == 1 ? PictureFormat::kIco : PictureFormat::kCur);
  // The directory says at most 256 pixels square, but a decoder believes each entry's
  // own header (a bitmap header, or an embedded PNG's): the largest of those is the size.
  std::int64_t width = 0, height = 0;
  const std::size_t entries = Le16(b, 4);
  for (std::size_t i = 0; i < entries && 6 + 16 * (i + 1) <= b.size(); ++i) {
    const std::size_t at = Le32(b, 6 + 16 * i + 12);
    if (at > b.size() || b.size() - at < 12) continue;
    std::int64_t w = 0, ht = 0;
    if (StartsWith(b, "\x89PNG\r\n\x1a\n", at)) {
      if (b.size() - at < 24) continue;
      w = Be32(b, at + 16);
      ht = Be32(b, at + 20);
    } else {
      w = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, at + 4))});
      ht = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, at + 8))}) / 2;
    }
    width = std::max(width, w);
    height = std::max(height, ht);
  }
  s.damaged = IconRowsMissing(h);
  return width > 0 && height > 0 ? Sized(s, width, height) : s;
}

// A PCX file: a 128-byte header (maker 10, a version up to 5, run-length coding, 1, 2, 4
// or 8 bits a plane) and rows coded in runs, a pair of bytes repeating a byte at most 63
// times.
std::optional<PictureSniff> SniffPcx(const Head& h) {
  const Bytes b = h.b;
  if (b.size() < 128 || b[0] != 0x0A || b[1] > 5 || b[2] != 1 ||
      (b[3] != 1 && b[3] != 2 && b[3] != 4 && b[3] != 8)) {
    return std::nullopt;
  }
  const std::int64_t width = std::int64_t{Le16(b, 8)} - Le16(b, 4) + 1;
  const std::int64_t height = std::int64_t{Le16(b, 10)} - Le16(b, 6) + 1;
  PictureSniff s = Sized(Make(PictureFormat::kPcx), width, height);
  if (Countable(width, height)) {
    // A line holds at least the picture's width in bits, whatever the header says.
    const std::int64_t line = std::max<std::int64_t>(Le16(b, 66), (width * b[3] + 7) / 8);
    const std::int64_t row = line * b[65];
    s.damaged = RowsMissing(width, height, row * (height - 1) / 32, h.HeldFrom(128));
  }
  return s;
}

// An IFF picture (ILBM or PBM): "FORM", its size, the kind. The size comes from its BMHD
// chunk; its rows may be coded in runs, so only the size is checked before decoding.
std::optional<PictureSniff> SniffLbm(const Head& h) {
  const Bytes b = h.b;
  if (b.size() < 12 || !StartsWith(b, "FORM") ||
      (!StartsWith(b, "PBM ", 8) && !StartsWith(b, "ILBM", 8))) {
    return std::nullopt;
  }
  PictureSniff s = Make(PictureFormat::kLbm);
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::size_t size = Be32(b, at + 4);
    if (StartsWith(b, "BMHD", at)) {
      return b.size() - at >= 12 ? Sized(s, Be16(b, at + 8), Be16(b, at + 10)) : s;
    }
    if (static_cast<std::int64_t>(size) > h.file_size) break;
    at += 8 + size + (size & 1);
  }
  return s;
}

// An X pixmap: "/* XPM */", then C text whose first string holds the width, the height,
// the number of colours and the characters a pixel; each row's string then holds a
// pixel's characters for every pixel.
std::optional<PictureSniff> SniffXpm(const Head& h) {
  const Bytes b = h.b;
  if (!StartsWith(b, "/* XPM */")) return std::nullopt;
  PictureSniff s = Make(PictureFormat::kXpm);
  std::size_t at = 0;
  while (at < b.size() && b[at] != '"') ++at;
  std::int64_t numbers[4] = {-1, -1, -1, -1};
  for (std::int64_t& n : numbers) {
    while (at < b.size() && (b[at] == '"' || b[at] == ' ' || b[at] == '\t')) ++at;
    if (!ReadDecimal(b, at, n)) {
      if (!h.Whole() && at >= b.size()) return s;  // it goes on beyond the bytes at hand
      s.damaged = "damaged picture: the X pixmap's header cannot be read";
      return s;
    }
  }
  if (!h.Whole() && at >= b.size()) return s;  // the header goes on beyond the bytes at hand
  const std::int64_t width = numbers[0], height = numbers[1], colours = numbers[2],
                     characters = numbers[3];
  // A pixel is written with 1 to 8 characters; decoders take any other count on trust.
  if (characters < 1 || characters > 8) {
    s.damaged = "damaged picture: an X pixmap's pixel takes 1 to 8 characters, not " +
                std::to_string(characters);
  } else if (colours < 1) {
    s.damaged = "damaged picture: the X pixmap declares no colours";
  } else if (Countable(width, height)) {
    s.damaged = RowsMissing(width, height, width * characters * (height - 1), h.HeldFrom(at));
  }
  return Sized(s, width, height);
}

// One line of a text header from `at` (a carriage return skipped, at most 1024 bytes),
// read past its line end; false when the bytes end first or the line is longer.
bool XvLine(Bytes b, std::size_t& at, std::string& line) {
  line.clear();
  while (line.size() < 1024) {
    if (at >= b.size()) return false;
    const char c = static_cast<char>(b[at++]);
    if (c == '\r') continue;
    if (c == '\n') return true;
    line.push_back(c);
  }
  return false;
}

// A number as the C library's "%d" reads it: spaces, a sign, digits, the value held in
// a long (saturated) and then taken to an int; nullopt when no digit comes.
std::optional<int> ScanInt(std::string_view text, std::size_t& at) {
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
    return std::nullopt;
  }
  unsigned long long magnitude = 0;
  bool overflow = false;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
    const unsigned digit = static_cast<unsigned>(text[at++] - '0');
    if (magnitude > (ULLONG_MAX - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  long value = 0;
  const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(LONG_MIN)
                                            : static_cast<unsigned long long>(LONG_MAX);
  if (overflow || magnitude > limit) {
    value = negative ? LONG_MIN : LONG_MAX;
  } else {
    value = negative ? static_cast<long>(0ull - magnitude) : static_cast<long>(magnitude);
  }
  return static_cast<int>(static_cast<unsigned long>(value));
}

// A thumbnail of the XV viewer: the line "P7 332", comment lines up to
// "#END_OF_COMMENTS" (a "#BUILTIN:" line instead says the picture is built in, without
// data), then a line with the width, the height and the largest value as text, and a
// byte a pixel. Recognised only with both sides not negative as "%d" reads them.
std::optional<PictureSniff> SniffXv(const Head& h) {
  const Bytes b = h.b;
  std::size_t at = 0;
  std::string line;
  if (!XvLine(b, at, line) || line.compare(0, 6, "P7 332") != 0) return std::nullopt;
  bool recognised = false;
  while (XvLine(b, at, line)) {
    if (line.compare(0, 9, "#BUILTIN:") == 0) break;
    if (line.compare(0, 16, "#END_OF_COMMENTS") == 0) {
      if (XvLine(b, at, line)) {
        std::size_t i = 0;
        int w = 0, ht = 0;
        if (const auto n = ScanInt(line, i)) {
          w = *n;
          if (const auto m = ScanInt(line, i)) ht = *m;
        }
        recognised = w >= 0 && ht >= 0;
      }
      break;
    }
  }
  if (!recognised) return std::nullopt;

  PictureSniff s = Make(PictureFormat::kXv);
  at = 0;
  // Past the first line and every comment line.
  do {
    while (at < b.size() && b[at] != '\n') ++at;
    ++at;
  } while (at < b.size() && b[at] == '#');
  std::int64_t numbers[2] = {-1, -1};
  for (std::int64_t& n : numbers) {
    while (at < b.size() && (b[at] == ' ' || b[at] == '\t')) ++at;
    if (!ReadDecimal(b, at, n)) return s;
  }
  if (!h.Whole() && at >= b.size()) return s;  // the header goes on beyond the bytes at hand
  const auto [width, height] = numbers;
  if (Countable(width, height)) {
    s.damaged = RowsMissing(width, height, width * (height - 1), h.HeldFrom(at));
  }
  return Sized(s, width, height);
}

// Whether the file's extension, in lower case, is one of `names`.
bool HasExtension(std::string_view path, std::initializer_list<std::string_view> names) {
  std::string ext = files::PathToU8(files::U8Path(path).extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(names.begin(), names.end(), ext) != names.end();
}

// Targa has no signature: it is taken only from a file named as one whose header is
// plausible (no colour map or one, an image type of 1 to 3 or 9 to 11).
std::optional<PictureSniff> SniffTga(const Head& h, std::string_view path) {
  const Bytes b = h.b;
  if (!HasExtension(path, {".tga", ".tpic", ".icb", ".vda", ".vst"}) || b.size() < 18 || b[1] > 1 ||
      !(b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11)) {
    return std::nullopt;
  }
  const std::int64_t width = Le16(b, 12), height = Le16(b, 14);
  PictureSniff s = Sized(Make(PictureFormat::kTga), width, height);
  // The depths each kind of picture may have: colour-mapped indices of 8 or 16 bits into a map
  // of 15 to 32-bit entries, true colour of 15 to 32 bits, grey of 8 (or 16 with alpha).
  const unsigned type = b[2] & 7, depth = b[16], map_depth = b[7];
  const bool true_colour = depth == 15 || depth == 16 || depth == 24 || depth == 32;
  const bool valid =
      type == 1 ? b[1] == 1 && (depth == 8 || depth == 16) &&
                      (map_depth == 15 || map_depth == 16 || map_depth == 24 || map_depth == 32)
      : type == 2 ? true_colour
                  : depth == 8 || depth == 16;
  if (!valid) {
    s.damaged = "damaged picture: a Targa picture of type " + std::to_string(b[2]) +
                " cannot have " + std::to_string(depth) + "-bit pixels" +
                (type == 1 ? " in a map of " + std::to_string(map_depth) + "-bit colours" : "");
    return s;
  }
  // After the header, the name and the colour map: the pixels, stored or coded in
  // packets of a byte and at most 128 pixels.
  const std::int64_t pixel_bytes = (b[16] + 7) / 8;
  const std::int64_t map = b[1] == 1 ? std::int64_t{Le16(b, 5)} * ((b[7] + 7) / 8) : 0;
  const std::int64_t held = h.file_size - 18 - b[0] - map;
  const std::int64_t pixels = width * (height - 1);
  if (Countable(width, height)) {
    s.damaged = RowsMissing(
        width, height, b[2] >= 9 ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes,
        held);
  }
  return s;
}

// The Silicon Graphics image format: the magic number 474, verbatim or run-length rows
// of 1 or 2 bytes a sample, 1 to 3 dimensions; the 512-byte header, then the rows, or
// for runs a table of every row's offset and length first.
std::optional<PictureSniff> SniffSgi(const Head& h) {
  const Bytes b = h.b;
  if (b.size() < 512 || Be16(b, 0) != 474 || b[2] > 1 || (b[3] != 1 && b[3] != 2) ||
      Be16(b, 4) < 1 || Be16(b, 4) > 3) {
    return std::nullopt;
  }
  const std::int64_t dimension = Be16(b, 4);
  const std::int64_t width = Be16(b, 6);
  const std::int64_t height = dimension >= 2 ? Be16(b, 8) : 1;
  const std::int64_t channels = dimension == 3 ? Be16(b, 10) : 1;
  PictureSniff s = Sized(Make(PictureFormat::kSgi), width, height);
  if (channels < 1) {
    s.damaged = "damaged picture: the SGI picture has no channels";
  } else if (Be32(b, 104) > 3) {
    s.damaged = "damaged picture: the SGI picture's colour map kind is not valid";
  } else if (Countable(width, height)) {
    // Verbatim: every channel's rows; runs: the tables, then at least a byte a row.
    const std::int64_t rows = height * channels;
    const std::int64_t needed = b[2] == 0 ? width * b[3] * (rows - 1) : 8 * rows + (rows - 1);
    s.damaged = RowsMissing(width, height, needed, h.HeldFrom(512));
  }
  return s;
}

// A Photoshop document ("8BPS", version 1) or large document (version 2): its channels,
// size, depth and colour mode in a 26-byte header; the composite image is at its end.
std::optional<PictureSniff> SniffPsd(const Head& h) {
  const Bytes b = h.b;
  if (b.size() < 26 || !StartsWith(b, "8BPS")) return std::nullopt;
  PictureSniff s = Make(PictureFormat::kPsd);
  const std::uint32_t version = Be16(b, 4), channels = Be16(b, 12), depth = Be16(b, 22),
                      mode = Be16(b, 24);
  s = Sized(s, Be32(b, 18), Be32(b, 14));
  const bool depth_ok = depth == 1 || depth == 8 || depth == 16 || depth == 32;
  const bool mode_ok = mode <= 4 || mode == 7 || mode == 8 || mode == 9;
  if (version != 1 && version != 2) {
    s.damaged = "damaged picture: a Photoshop document of version " + std::to_string(version);
  } else if (channels < 1 || channels > 56 || !depth_ok || !mode_ok) {
    s.damaged =
        "damaged picture: the Photoshop header's channels, depth or colour mode are "
        "not valid";
  }
  return s;
}

// A Paint Shop Pro image: its signature, the version, then blocks; the size is in the
// first, the general image attributes (after a chunk length from version 4 on).
PictureSniff SniffPsp(const Head& h) {
  const Bytes b = h.b;
  PictureSniff s = Make(PictureFormat::kPsp);
  const std::uint32_t major = b.size() >= 36 ? Le16(b, 32) : 0;
  const std::size_t header = major <= 3 ? 14 : 10, attributes = 36 + header + (major >= 4 ? 4 : 0);
  if (b.size() < attributes + 8 || !StartsWith(b, std::string_view("~BK\0", 4), 36) ||
      Le16(b, 40) != 0) {
    if (h.Whole() || b.size() >= 4096) {
      s.damaged = "damaged picture: the Paint Shop Pro image does not begin with its attributes";
    }
    return s;
  }
  return Sized(s, static_cast<std::int32_t>(Le32(b, attributes)),
               static_cast<std::int32_t>(Le32(b, attributes + 4)));
}

// A Kodak Photo-CD image pack: "PCD_IPI" at 2048; the base resolution (768 x 512, on its
// side when the pack says it is turned) and its smaller copies lie at fixed places.
std::optional<PictureSniff> SniffPhotoCd(const Head& h) {
  const Bytes b = h.b;
  if (!StartsWith(b, "PCD_IPI", 2048)) return std::nullopt;
  PictureSniff s = Make(PictureFormat::kPhotoCd);
  if (b.size() < 0xE03) {
    s.damaged = "damaged picture: the Photo-CD header is cut off";
    return s;
  }
  const bool turned = (b[0xE02] & 1) != 0;
  s = Sized(s, turned ? 512 : 768, turned ? 768 : 512);
  // The smallest copy, 192 x 128 pixels in luma and half-size chroma rows, at 8 KiB.
  s.damaged = RowsMissing(192, 128, 0x2000 + 192 * 128 * 3 / 2 - 192, h.file_size);
  return s;
}

// Autodesk Animator's files: FLI (magic 0xAF11) and FLC (0xAF12) animations, whose CEL
// files are FLC too, and the older CEL and PIC pictures (magic 0x9119: a 32-byte header,
// a palette of 768 bytes, the pixels a byte each).
std::optional<PictureSniff> SniffAutodesk(const Head& h) {
  const Bytes b = h.b;
  if (b.size() >= 16 && Le16(b, 0) == 0x9119) {
    const std::int64_t width = Le16(b, 2), height = Le16(b, 4);
    PictureSniff s = Sized(Make(PictureFormat::kAutodesk), width, height);
    if (b.size() < 32 || b[10] != 8 || b[11] != 0) {
      s.damaged = "damaged picture: an Animator picture of other than 8 uncompressed bits";
    } else if (Countable(width, height)) {
      s.damaged = RowsMissing(width, height, 768 + width * (height - 1), h.HeldFrom(32));
    }
    return s;
  }
  if (b.size() >= 16 && (Le16(b, 4) == 0xAF11 || Le16(b, 4) == 0xAF12)) {
    PictureSniff s = Sized(Make(PictureFormat::kAutodesk), Le16(b, 8), Le16(b, 10));
    if (b.size() < 128) {
      s.damaged = "damaged picture: the animation's header is cut off";
    } else if (Le16(b, 12) != 8 && Le16(b, 12) != 0) {
      s.damaged = "damaged picture: an animation of other than 8-bit pixels";
    } else if (Le16(b, 6) == 0) {
      s.damaged = "damaged picture: the animation has no frames";
    }
    return s;
  }
  return std::nullopt;
}

// A Dr. Halo picture has no signature: it is taken only from a file named ".cut" whose
// header (width, height, a zero word) is followed by at least a line's length.
std::optional<PictureSniff> SniffHalo(const Head& h, std::string_view path) {
  const Bytes b = h.b;
  if (b.size() < 8 || !HasExtension(path, {".cut"}) || Le16(b, 4) != 0) return std::nullopt;
  const std::int64_t width = Le16(b, 0), height = Le16(b, 2);
  PictureSniff s = Sized(Make(PictureFormat::kHalo), width, height);
  // Each line: its length in a word and at least a run's two bytes.
  if (Countable(width, height))
    s.damaged = RowsMissing(width, height, 3 * (height - 1), h.HeldFrom(6));
  return s;
}

// Windows metafiles: placeable (a 22-byte header before the metafile, with the picture's
// frame in units of which the header gives how many an inch) or bare (a memory or disk
// metafile header of 9 words), and enhanced metafiles (the header record, " EMF" at 40,
// the frame in hundredths of a millimetre).
std::optional<PictureSniff> SniffMetafile(const Head& h) {
  const Bytes b = h.b;
  // Sides at the 96 dots an inch of a screen, as a picture library shows them.
  const auto dots = [](std::int64_t units, std::int64_t per_inch) {
    return per_inch > 0 ? (units * 96 + per_inch / 2) / per_inch : 0;
  };
  if (b.size() >= 22 && Le32(b, 0) == 0x9AC6CDD7) {
    const auto s16 = [&](std::size_t at) {
      return std::int64_t{static_cast<std::int16_t>(Le16(b, at))};
    };
    const std::int64_t inch = Le16(b, 14);
    PictureSniff s = Sized(Make(PictureFormat::kWmf), dots(std::abs(s16(10) - s16(6)), inch),
                           dots(std::abs(s16(12) - s16(8)), inch));
    if (b.size() < 22 + 18 || Le16(b, 24) != 9)
      s.damaged = "damaged picture: the metafile's header is not valid";
    return s;
  }
  if (b.size() >= 18 && (Le16(b, 0) == 1 || Le16(b, 0) == 2) && Le16(b, 2) == 9 &&
      (Le16(b, 4) == 0x0300 || Le16(b, 4) == 0x0100)) {
    // A bare metafile says nothing of its size: its window extent, read by the player.
    return Make(PictureFormat::kWmf);
  }
  if (b.size() >= 88 && Le32(b, 0) == 1 && Le32(b, 40) == 0x464D4520) {
    const auto s32 = [&](std::size_t at) {
      return std::int64_t{static_cast<std::int32_t>(Le32(b, at))};
    };
    // The frame, in hundredths of a millimetre: 2540 an inch.
    return Sized(Make(PictureFormat::kEmf), dots(std::abs(s32(32) - s32(24)), 2540),
                 dots(std::abs(s32(36) - s32(28)), 2540));
  }
  return std::nullopt;
}

}  // namespace

std::string_view PictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJpeg:
      return "jpeg";
    case PictureFormat::kPng:
      return "png";
    case PictureFormat::kGif:
      return "gif";
    case PictureFormat::kWebp:
      return "webp";
    case PictureFormat::kTiff:
      return "tiff";
    case PictureFormat::kHeic:
      return "heic";
    case PictureFormat::kAvif:
      return "avif";
    case PictureFormat::kBmp:
      return "bmp";
    case PictureFormat::kXcf:
      return "xcf";
    case PictureFormat::kQoi:
      return "qoi";
    case PictureFormat::kPnm:
      return "pnm";
    case PictureFormat::kPam:
      return "pam";
    case PictureFormat::kPcx:
      return "pcx";
    case PictureFormat::kIco:
      return "ico";
    case PictureFormat::kCur:
      return "cur";
    case PictureFormat::kLbm:
      return "lbm";
    case PictureFormat::kXpm:
      return "xpm";
    case PictureFormat::kXv:
      return "xv";
    case PictureFormat::kTga:
      return "tga";
    case PictureFormat::kSgi:
      return "sgi";
    case PictureFormat::kPsd:
      return "psd";
    case PictureFormat::kPsp:
      return "psp";
    case PictureFormat::kPhotoCd:
      return "pcd";
    case PictureFormat::kAutodesk:
      return "autodesk";
    case PictureFormat::kHalo:
      return "cut";
    case PictureFormat::kWmf:
      return "wmf";
    case PictureFormat::kEmf:
      return "emf";
  }
  return "picture";
}

PictureSniff SniffPicture(std::span<const std::uint8_t> head, std::uint64_t file_size,
                          std::string_view path) {
  const Head h{head, static_cast<std::int64_t>(
                         std::min<std::uint64_t>(file_size, std::uint64_t{INT64_MAX}))};
  const Bytes b = head;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return SniffJpeg(b);
  if (StartsWith(b, "\x89PNG\r\n\x1a\n")) {
    PictureSniff s = Make(PictureFormat::kPng);
    s.progressive = b.size() >= 29 && b[28] != 0;
    return b.size() >= 24 ? Sized(s, Be32(b, 16), Be32(b, 20)) : s;
  }
  if (StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a")) {
    PictureSniff s = Make(PictureFormat::kGif);
    return b.size() >= 10 ? Sized(s, Le16(b, 6), Le16(b, 8)) : s;
  }
  if (auto s = SniffWebp(b)) return *s;
  // Its size is in the first directory, which its codec reads.
  if (StartsWith(b, "II*\0") || StartsWith(b, std::string_view("MM\0*", 4))) {
    return Make(PictureFormat::kTiff);
  }
  if (auto s = SniffHeif(b)) return *s;
  if (StartsWith(b, "BM") && b.size() >= 26) return SniffBmp(h);
  if (StartsWith(b, "gimp xcf ")) {
    PictureSniff s = Make(PictureFormat::kXcf);
    return b.size() >= 22 ? Sized(s, Be32(b, 14), Be32(b, 18)) : s;
  }
  if (StartsWith(b, "qoif") && b.size() >= 12) {
    PictureSniff s = Sized(Make(PictureFormat::kQoi), Be32(b, 4), Be32(b, 8));
    if (b.size() < 14 || (b[12] != 3 && b[12] != 4) || b[13] > 1) {
      s.damaged = "damaged picture: the QOI header's channels or colour space are not valid";
    }
    return s;
  }
  if (auto s = SniffPnm(h)) return *s;
  if (auto s = SniffPcx(h)) return *s;
  if (auto s = SniffIcon(h)) return *s;
  if (auto s = SniffLbm(h)) return *s;
  if (auto s = SniffXpm(h)) return *s;
  if (auto s = SniffXv(h)) return *s;
  if (auto s = SniffSgi(h)) return *s;
  if (auto s = SniffPsd(h)) return *s;
  if (StartsWith(b, "Paint Shop Pro Image File\n\x1a")) return SniffPsp(h);
  if (auto s = SniffPhotoCd(h)) return *s;
  if (auto s = SniffAutodesk(h)) return *s;
  if (auto s = SniffMetafile(h)) return *s;
  if (auto s = SniffTga(h, path)) return *s;
  if (auto s = SniffHalo(h, path)) return *s;
  // The arbitrary map: "P7" and a line end, its size in "WIDTH" and "HEIGHT" lines.
  if (b.size() >= 3 && b[0] == 'P' && b[1] == '7' && std::isspace(b[2])) {
    return Make(PictureFormat::kPam);
  }
  return {};
}

}  // namespace velora::platform
