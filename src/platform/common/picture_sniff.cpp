// The portable sniff: signatures, declared sizes and the damaged-header checks of every
// format, written on the bytes alone.
#include "platform/common/picture_sniff.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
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
  if (avif) return Make(PictureFormat::kAvif);
  if (heif) return Make(PictureFormat::kHeic);
  return std::nullopt;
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
  std::int64_t numbers[2] = {-1, -1};
  std::size_t at = 2;
  for (std::int64_t& n : numbers) {
    while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
      if (b[at] == '#') {
        while (at < b.size() && b[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    if (!ReadDecimal(b, at, n)) return s;
  }
  if (!h.Whole() && at >= b.size()) return s;  // the header goes on beyond the bytes at hand
  const auto [width, height] = numbers;
  if (Countable(width, height)) {
    const std::int64_t samples = b[1] == '3' || b[1] == '6' ? 3 : 1;
    const std::int64_t row = b[1] == '4' ? (width + 7) / 8 : width * samples;
    s.damaged = RowsMissing(width, height, row * (height - 1), h.HeldFrom(at));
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
    if (!ReadDecimal(b, at, n)) return s;
  }
  if (!h.Whole() && at >= b.size()) return s;  // the header goes on beyond the bytes at hand
  const std::int64_t width = numbers[0], height = numbers[1], characters = numbers[3];
  if (Countable(width, height) && characters >= 1 && characters <= 8) {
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

bool IsTgaName(std::string_view path) {
  std::string ext = files::PathToU8(files::U8Path(path).extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tga" || ext == ".tpic" || ext == ".icb" || ext == ".vda" || ext == ".vst";
}

// Targa has no signature: it is taken only from a file named as one whose header is
// plausible (no colour map or one, an image type of 1 to 3 or 9 to 11).
std::optional<PictureSniff> SniffTga(const Head& h, std::string_view path) {
  const Bytes b = h.b;
  if (!IsTgaName(path) || b.size() < 18 || b[1] > 1 ||
      !(b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11)) {
    return std::nullopt;
  }
  const std::int64_t width = Le16(b, 12), height = Le16(b, 14);
  PictureSniff s = Sized(Make(PictureFormat::kTga), width, height);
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
    return Sized(Make(PictureFormat::kQoi), Be32(b, 4), Be32(b, 8));
  }
  if (auto s = SniffPnm(h)) return *s;
  if (auto s = SniffPcx(h)) return *s;
  if (auto s = SniffIcon(h)) return *s;
  if (auto s = SniffLbm(h)) return *s;
  if (auto s = SniffXpm(h)) return *s;
  if (auto s = SniffXv(h)) return *s;
  if (auto s = SniffTga(h, path)) return *s;
  // The arbitrary map: "P7" and a line end, its size in "WIDTH" and "HEIGHT" lines.
  if (b.size() >= 3 && b[0] == 'P' && b[1] == '7' && std::isspace(b[2])) {
    return Make(PictureFormat::kPam);
  }
  return {};
}

}  // namespace velora::platform
