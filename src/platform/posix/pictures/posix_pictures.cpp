// The Linux picture decoder: recognises the format and hands it to its codec.
#include "platform/posix/pictures/posix_pictures.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/exif.h"
#include "common/files.h"
#include "platform/posix/pictures/posix_picture_codecs.h"
#include "platform/posix/pictures/posix_picture_libs.h"

namespace velora::platform::posix {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Rows are checked against the file only for sides up to this, so that their bytes are
// counted without overflow; the size limits refuse larger pictures anyway.
constexpr std::int64_t kMaxCountedSide = std::int64_t{1} << 24;

// Files larger than this are not read into memory at all.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

// JPEG, PNG, WebP, GIF and TIFF are read from the open file; the others from memory.
enum class Decoder { kJpeg, kPng, kWebp, kGif, kTiff, kHeif, kSdlImage };

// What the first bytes of a file say: the format, the decoder for it and, where the
// header tells it cheaply, the stored size (so that an absurd size is refused before
// anything is allocated).
struct Sniffed {
  const char* format = nullptr;  // nullptr: not a picture format we read
  Decoder decoder = Decoder::kSdlImage;
  const char* sdl_type = nullptr;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  // Why the file is refused as damaged before decoding, when its header already shows it.
  std::string damaged;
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
  return b.size() >= at + magic.size() &&
         std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

Sniffed Make(const char* format, Decoder decoder, const char* sdl_type) {
  Sniffed s;
  s.format = format;
  s.decoder = decoder;
  s.sdl_type = sdl_type;
  return s;
}

Sniffed Sized(Sniffed s, std::int64_t width, std::int64_t height) {
  s.width = width;
  s.height = height;
  return s;
}

// The ISO base media file box "ftyp" of HEIF and AVIF files, with their brands.
std::optional<Sniffed> SniffHeif(Bytes b) {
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
  if (avif) return Make("avif", Decoder::kHeif, nullptr);
  if (heif) return Make("heic", Decoder::kHeif, nullptr);
  return std::nullopt;
}

std::optional<Sniffed> SniffWebp(Bytes b) {
  if (!StartsWith(b, "RIFF") || !StartsWith(b, "WEBP", 8)) return std::nullopt;
  Sniffed s = Make("webp", Decoder::kWebp, nullptr);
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

// Whether the rows of a picture this size are checked against the file.
bool Countable(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kMaxCountedSide && height <= kMaxCountedSide;
}

// Bytes in one stored row of an uncompressed bitmap: padded to whole 32-bit words.
std::int64_t BitmapRowBytes(std::int64_t width, std::int64_t bits) {
  return (width * bits + 31) / 32 * 4;
}

// An uncompressed bitmap must hold its rows. SDL2_image allocates and clears the whole
// surface before it reads a row, so a header of a few dozen bytes declaring a picture
// near the pixel limit would otherwise cost a gigabyte and many seconds before it is
// found to have no pixels (or, for Targa, shown as a huge black picture). The rows
// needed are counted one row short of what the decoder reads (for a coded format, the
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

// The portable bitmap, gray-map and pixel-map formats: "P1" to "P6", then the width and
// the height as decimal text, with comments from "#" to the end of the line. The rows
// follow: in text at least a byte a sample, in binary a bit a pixel (P4) or a byte or
// two a sample.
std::optional<Sniffed> SniffPnm(Bytes b) {
  if (b.size() < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6' || !std::isspace(b[2])) {
    return std::nullopt;
  }
  Sniffed s = Make("pnm", Decoder::kSdlImage, "PNM");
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
  const auto [width, height] = numbers;
  if (Countable(width, height)) {
    const std::int64_t samples = b[1] == '3' || b[1] == '6' ? 3 : 1;
    const std::int64_t row = b[1] == '4' ? (width + 7) / 8 : width * samples;
    s.damaged =
        RowsMissing(width, height, row * (height - 1), static_cast<std::int64_t>(b.size() - at));
  }
  return Sized(s, width, height);
}

// A BMP file whose rows do not fit in the file after the offset its header gives. Only
// run-length coded bitmaps (of 8 or 4 bits) may be far smaller than their picture, and
// are left to the decoder; every other kind (RGB, bit fields, and even an unknown one)
// is allocated whole by the decoder before it reads a row, so its rows are counted as
// stored.
std::string BmpRowsMissing(Bytes b) {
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
  // the decoder allocates those whole too.
  if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) return {};
  if (!Countable(width, height) || bits <= 0 || bits > 32) return {};
  const std::int64_t held =
      static_cast<std::int64_t>(b.size()) - std::min<std::int64_t>(Le32(b, 10), b.size());
  return RowsMissing(width, height, BitmapRowBytes(width, bits) * (height - 1), held);
}

// An icon (or cursor) entry that is a bitmap with uncompressed colour and mask rows must
// hold them after its header and palette. Only the entry SDL2_image decodes matters:
// the first of those with the most colours in the directory (0 counting as 256). Entries
// holding a PNG, compressed ones and unusual depths are refused by the decoder before it
// allocates anything, so they are left to it.
std::string IconRowsMissing(Bytes b) {
  const std::size_t entries = Le16(b, 4);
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
  return RowsMissing(width, height, needed, static_cast<std::int64_t>(b.size() - at) - 40);
}

// An IFF picture (ILBM or PBM): the size from its BMHD chunk. Its rows may be coded in
// runs, so only the size is checked before decoding.
Sniffed SniffLbm(Bytes b) {
  Sniffed s = Make("lbm", Decoder::kSdlImage, "LBM");
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::size_t size = Be32(b, at + 4);
    if (StartsWith(b, "BMHD", at)) {
      return b.size() - at >= 12 ? Sized(s, Be16(b, at + 8), Be16(b, at + 10)) : s;
    }
    if (size > b.size()) break;
    at += 8 + size + (size & 1);
  }
  return s;
}

// An X pixmap: its first string holds the width, the height, the number of colours and
// the characters a pixel; each row's string then holds a pixel's characters for every
// pixel.
Sniffed SniffXpm(Bytes b) {
  Sniffed s = Make("xpm", Decoder::kSdlImage, "XPM");
  std::size_t at = 0;
  while (at < b.size() && b[at] != '"') ++at;
  std::int64_t numbers[4] = {-1, -1, -1, -1};
  for (std::int64_t& n : numbers) {
    while (at < b.size() && (b[at] == '"' || b[at] == ' ' || b[at] == '\t')) ++at;
    if (!ReadDecimal(b, at, n)) return s;
  }
  const std::int64_t width = numbers[0], height = numbers[1], characters = numbers[3];
  if (Countable(width, height) && characters >= 1 && characters <= 8) {
    s.damaged = RowsMissing(width, height, width * characters * (height - 1),
                            static_cast<std::int64_t>(b.size() - at));
  }
  return Sized(s, width, height);
}

// A thumbnail of the XV viewer: "P7 332", comment lines, then the width, the height and
// the largest value as text, and a byte a pixel.
Sniffed SniffXv(Bytes b) {
  Sniffed s = Make("xv", Decoder::kSdlImage, "XV");
  std::size_t at = 0;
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
  const auto [width, height] = numbers;
  if (Countable(width, height)) {
    s.damaged =
        RowsMissing(width, height, width * (height - 1), static_cast<std::int64_t>(b.size() - at));
  }
  return Sized(s, width, height);
}

bool IsTgaName(std::string_view path) {
  std::string ext = files::PathToU8(files::U8Path(path).extension());
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tga" || ext == ".tpic" || ext == ".icb" || ext == ".vda" || ext == ".vst";
}

bool SdlSays(const SdlImageLibrary& img, Bytes b, int (*is)(SDL_RWops*)) {
  SDL_RWops* rw = img.RWFromConstMem(
      b.data(), static_cast<int>(std::min<std::size_t>(b.size(), std::size_t{1} << 30)));
  if (rw == nullptr) return false;
  const bool yes = is(rw) != 0;
  img.RWclose(rw);
  return yes;
}

// The formats read from the open file, told by their first bytes.
std::optional<Sniffed> SniffStreamed(Bytes b) {
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    return Make("jpeg", Decoder::kJpeg, nullptr);
  }
  if (StartsWith(b, "\x89PNG\r\n\x1a\n")) {
    Sniffed s = Make("png", Decoder::kPng, nullptr);
    return b.size() >= 24 ? Sized(s, Be32(b, 16), Be32(b, 20)) : s;
  }
  if (StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a")) {
    Sniffed s = Make("gif", Decoder::kGif, nullptr);
    return b.size() >= 10 ? Sized(s, Le16(b, 6), Le16(b, 8)) : s;
  }
  if (auto s = SniffWebp(b)) return *s;
  if (StartsWith(b, "II*\0") || StartsWith(b, std::string_view("MM\0*", 4))) {
    Sniffed s = Make("tiff", Decoder::kTiff, nullptr);
    const auto w = exif::ReadTiffIfd0Value(b, 0x0100);
    const auto h = exif::ReadTiffIfd0Value(b, 0x0101);
    return w && h ? Sized(s, *w, *h) : s;
  }
  return std::nullopt;
}

// Recognises the format by content. Targa has no signature, so it is taken only from a
// file named as one whose header is plausible.
Sniffed Sniff(Bytes b, std::string_view path) {
  if (auto s = SniffStreamed(b)) return *s;
  if (auto s = SniffHeif(b)) return *s;
  if (StartsWith(b, "BM") && b.size() >= 26) {
    Sniffed s = Make("bmp", Decoder::kSdlImage, "BMP");
    s.damaged = BmpRowsMissing(b);
    if (Le32(b, 14) == 12) return Sized(s, Le16(b, 18), Le16(b, 20));
    const auto w = static_cast<std::int32_t>(Le32(b, 18));
    const auto h = static_cast<std::int32_t>(Le32(b, 22));
    return Sized(s, w, h == INT32_MIN ? std::int64_t{1} << 31 : std::abs(h));
  }
  if (StartsWith(b, "gimp xcf ")) {
    Sniffed s = Make("xcf", Decoder::kSdlImage, "XCF");
    return b.size() >= 22 ? Sized(s, Be32(b, 14), Be32(b, 18)) : s;
  }
  if (StartsWith(b, "qoif") && b.size() >= 12) {
    return Sized(Make("qoi", Decoder::kSdlImage, "QOI"), Be32(b, 4), Be32(b, 8));
  }
  if (auto s = SniffPnm(b)) return *s;
  if (b.size() >= 128 && b[0] == 0x0A && b[1] <= 5 && b[2] == 1 &&
      (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8)) {
    const std::int64_t width = std::int64_t{Le16(b, 8)} - Le16(b, 4) + 1;
    const std::int64_t height = std::int64_t{Le16(b, 10)} - Le16(b, 6) + 1;
    Sniffed s = Sized(Make("pcx", Decoder::kSdlImage, "PCX"), width, height);
    // Run-length coded: a pair of bytes repeats a byte at most 63 times.
    if (Countable(width, height)) {
      // A line holds at least the picture's width in bits, whatever the header says.
      const std::int64_t line = std::max<std::int64_t>(Le16(b, 66), (width * b[3] + 7) / 8);
      const std::int64_t row = line * b[65];
      s.damaged = RowsMissing(width, height, row * (height - 1) / 32,
                              static_cast<std::int64_t>(b.size()) - 128);
    }
    return s;
  }
  if (b.size() >= 6 && b[0] == 0 && b[1] == 0 && (b[2] == 1 || b[2] == 2) && b[3] == 0 &&
      Le16(b, 4) > 0) {
    Sniffed s =
        b[2] == 1 ? Make("ico", Decoder::kSdlImage, "ICO") : Make("cur", Decoder::kSdlImage, "CUR");
    // The directory says at most 256 pixels square, but the decoder believes each entry's
    // own header (a bitmap header, or an embedded PNG's): the largest of those is the size.
    std::int64_t width = 0, height = 0;
    const std::size_t entries = Le16(b, 4);
    for (std::size_t i = 0; i < entries && 6 + 16 * (i + 1) <= b.size(); ++i) {
      const std::size_t at = Le32(b, 6 + 16 * i + 12);
      if (at > b.size() || b.size() - at < 12) continue;
      std::int64_t w = 0, h = 0;
      if (StartsWith(b, "\x89PNG\r\n\x1a\n", at)) {
        if (b.size() - at < 24) continue;
        w = Be32(b, at + 16);
        h = Be32(b, at + 20);
      } else {
        w = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, at + 4))});
        h = std::abs(std::int64_t{static_cast<std::int32_t>(Le32(b, at + 8))}) / 2;
      }
      width = std::max(width, w);
      height = std::max(height, h);
    }
    s.damaged = IconRowsMissing(b);
    return width > 0 && height > 0 ? Sized(s, width, height) : s;
  }
  const SdlImageLibrary* img = SdlImage();
  if (img != nullptr && SdlSays(*img, b, img->isLBM)) return SniffLbm(b);
  if (img != nullptr && SdlSays(*img, b, img->isXPM)) return SniffXpm(b);
  if (img != nullptr && SdlSays(*img, b, img->isXV)) return SniffXv(b);
  if (IsTgaName(path) && b.size() >= 18 && b[1] <= 1 &&
      (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11)) {
    const std::int64_t width = Le16(b, 12), height = Le16(b, 14);
    Sniffed s = Sized(Make("tga", Decoder::kSdlImage, "TGA"), width, height);
    // After the header, the name and the colour map: the pixels, stored or coded in
    // packets of a byte and at most 128 pixels.
    const std::int64_t pixel_bytes = (b[16] + 7) / 8;
    const std::int64_t map = b[1] == 1 ? std::int64_t{Le16(b, 5)} * ((b[7] + 7) / 8) : 0;
    const std::int64_t held = static_cast<std::int64_t>(b.size()) - 18 - b[0] - map;
    const std::int64_t pixels = width * (height - 1);
    if (Countable(width, height)) {
      s.damaged = RowsMissing(
          width, height,
          b[2] >= 9 ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes, held);
    }
    return s;
  }
  return {};
}

bool IsStreamed(Decoder d) {
  return d == Decoder::kPng || d == Decoder::kWebp || d == Decoder::kGif || d == Decoder::kTiff;
}

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

// The orientation in the first EXIF block of a HEIF picture, 1 when there is none.
int HeifExifOrientation(const HeifLibrary* heif, const heif_image_handle* handle) {
  heif_item_id id = 0;
  if (heif->image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return 1;
  const std::size_t size = heif->image_handle_get_metadata_size(handle, id);
  if (size == 0 || size > (std::size_t{1} << 24)) return 1;
  std::vector<std::uint8_t> block(size);
  if (heif->image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) return 1;
  return exif::ReadHeifExifOrientation(block).value_or(1);
}

// Closes a file opened with fopen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class PosixPictureDecoder final : public PictureDecoder {
 public:
  DecodeResult Decode(std::string_view path, const DecodeLimits& limits) override {
    return Guarded(path, limits, nullptr);
  }
  DecodeResult DecodeRows(std::string_view path, const DecodeLimits& limits,
                          PictureRowSink& sink) override {
    return Guarded(path, limits, &sink);
  }

 private:
  static DecodeResult Guarded(std::string_view path, const DecodeLimits& limits,
                              PictureRowSink* sink) {
    try {
      return DecodeFile(path, limits, sink);
    } catch (const std::bad_alloc&) {
      return Fail("not enough memory to decode the picture");
    } catch (const std::length_error&) {
      return Fail("not enough memory to decode the picture");
    }
  }

  static DecodeResult DecodeFile(std::string_view path, const DecodeLimits& limits,
                                 PictureRowSink* sink) {
    std::error_code ec;
    const auto fs_path = files::U8Path(path);
    if (!std::filesystem::is_regular_file(fs_path, ec)) {
      return Fail("picture file not found: " + std::string(path));
    }
    const std::uintmax_t size = std::filesystem::file_size(fs_path, ec);
    if (ec) return Fail("cannot read the picture file: " + std::string(path));
    if (size > kMaxFileBytes) return Fail("picture file too large: " + std::string(path));
    if (size == 0) return Fail("empty picture file: " + std::string(path));

    // JPEG, PNG, WebP, GIF and TIFF are read from the file as their decoders go, so that
    // a large file is never copied into memory whole; the other formats are read whole.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fs_path.c_str(), "rb"));
    if (!file) return Fail("cannot read the picture file: " + std::string(path));
    std::uint8_t head[30] = {};
    const Bytes sniffed_head(head, std::fread(head, 1, sizeof head, file.get()));
    if (sniffed_head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
      std::rewind(file.get());
      DecodeResult result = DecodeJpeg(file.get(), limits, sink);
      if (result.ok) result.picture.format = "jpeg";
      return result;
    }
    // Without a sink the rows are kept in the result's picture.
    DecodeResult result;
    std::optional<WholePicture> whole;
    if (sink == nullptr) sink = &whole.emplace();
    const Sniffed streamed = SniffStreamed(sniffed_head).value_or(Sniffed{});
    if (streamed.format != nullptr && IsStreamed(streamed.decoder)) {
      if (streamed.width && streamed.height) {
        std::string refused = CheckPictureSize(*streamed.width, *streamed.height, limits);
        if (!refused.empty()) return Fail(refused);
      }
      std::rewind(file.get());
      if (streamed.decoder != Decoder::kWebp) {
        // libpng, giflib and libtiff read in small pieces; a larger buffer saves calls.
        std::setvbuf(file.get(), nullptr, _IOFBF, std::size_t{1} << 16);
      }
      PictureRowSink& rows = *sink;
      switch (streamed.decoder) {
        case Decoder::kPng:
          result = DecodePng(file.get(), limits, rows);
          break;
        case Decoder::kGif:
          result = DecodeGif(file.get(), limits, rows);
          break;
        case Decoder::kTiff:
          result = DecodeTiff(file.get(), limits, rows);
          break;
        default:
          result = DecodeWebp(file.get(), limits, rows);
          break;
      }
      return Finished(std::move(result), streamed.format, whole);
    }
    file.reset();

    const std::optional<std::string> data = files::ReadWholeFile(path);
    if (!data) return Fail("cannot read the picture file: " + std::string(path));
    if (data->empty()) return Fail("empty picture file: " + std::string(path));
    const Bytes bytes(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());

    const Sniffed sniffed = Sniff(bytes, path);
    if (sniffed.format == nullptr) return Fail("unknown picture format: " + std::string(path));
    if (sniffed.width && sniffed.height) {
      std::string refused = CheckPictureSize(*sniffed.width, *sniffed.height, limits);
      if (!refused.empty()) return Fail(refused);
    }
    if (!sniffed.damaged.empty()) return Fail(sniffed.damaged);
    switch (sniffed.decoder) {
      case Decoder::kHeif:
        result = DecodeHeif(bytes, limits, *sink);
        break;
      case Decoder::kSdlImage:
        result = DecodeWithSdlImage(bytes, sniffed.sdl_type, limits, *sink);
        break;
      default:  // read from the file above
        return Fail("unknown picture format: " + std::string(path));
    }
    return Finished(std::move(result), sniffed.format, whole);
  }

  // The result of a decoder that handed its rows to a sink: the format named and, when
  // the rows were kept whole, the picture finished.
  static DecodeResult Finished(DecodeResult result, const char* format,
                               std::optional<WholePicture>& whole) {
    if (!result.ok) return result;
    result.picture.format = format;
    if (whole) whole->Finish(result.picture);
    return result;
  }
};

}  // namespace

void ApplyOrientation(DecodedPicture& picture, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const std::int32_t w = picture.width;
  const std::int32_t h = picture.height;
  if (w <= 0 || h <= 0) return;
  const bool swap = exif::OrientationSwapsAxes(orientation);
  const std::int32_t out_w = swap ? h : w;
  const std::int32_t out_h = swap ? w : h;
  const std::int32_t out_stride = (out_w * 3 + 3) & ~3;
  PixelBytes pixels(static_cast<std::size_t>(out_stride) * out_h);
  exif::TurnUpright(orientation, {picture.pixels.data(), w, h, picture.stride, 3}, pixels.data(),
                    out_stride);
  picture.width = out_w;
  picture.height = out_h;
  picture.stride = out_stride;
  picture.pixels = std::move(pixels);
  ClearRowPadding(picture);
  if (picture.alpha.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    std::vector<std::uint8_t> alpha(picture.alpha.size());
    exif::TurnUpright(orientation, {picture.alpha.data(), w, h, w, 1}, alpha.data(), out_w);
    picture.alpha = std::move(alpha);
  } else {
    picture.alpha.clear();
  }
}

std::string CheckPictureSize(std::int64_t width, std::int64_t height, const DecodeLimits& limits) {
  if (width <= 0 || height <= 0) {
    return "picture has no size (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
    return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  return {};
}

std::pair<std::int64_t, std::int64_t> FittedInside(std::int64_t w, std::int64_t h,
                                                   const DecodeLimits& limits) {
  const std::int64_t want_w = limits.want_width, want_h = limits.want_height;
  if (want_w <= 0 || want_h <= 0 || w <= 0 || h <= 0 || (w <= want_w && h <= want_h)) {
    return {w, h};
  }
  // The same arithmetic as the fit itself, so that the fit finds nothing left to scale.
  const double rx = static_cast<double>(w) / static_cast<double>(want_w);
  const double ry = static_cast<double>(h) / static_cast<double>(want_h);
  std::int64_t fw = want_w, fh = want_h;
  if (rx > ry) {
    fh = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(h) / rx));
  } else {
    fw = static_cast<std::int64_t>(std::nearbyint(static_cast<double>(w) / ry));
  }
  return {std::clamp<std::int64_t>(fw, 1, w), std::clamp<std::int64_t>(fh, 1, h)};
}

void WholePicture::Begin(std::int32_t width, std::int32_t height, bool has_alpha) {
  DecodedPicture& p = picture_;
  p.width = width;
  p.height = height;
  p.stride = (width * 3 + 3) & ~3;
  p.pixels.resize(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(height));
  p.alpha.clear();
  if (has_alpha) p.alpha.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

void WholePicture::Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
                        std::ptrdiff_t stride, const std::uint8_t* alpha) {
  DecodedPicture& p = picture_;
  const std::size_t used = static_cast<std::size_t>(p.width) * 3;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t y = static_cast<std::size_t>(first + i);
    std::memcpy(p.pixels.data() + y * p.stride, pixels + i * stride, used);
    if (alpha != nullptr && !p.alpha.empty()) {
      std::memcpy(p.alpha.data() + y * p.width, alpha + static_cast<std::size_t>(i) * p.width,
                  static_cast<std::size_t>(p.width));
    }
  }
}

void WholePicture::Finish(DecodedPicture& into) {
  ClearRowPadding(picture_);
  if (std::all_of(picture_.alpha.begin(), picture_.alpha.end(),
                  [](std::uint8_t a) { return a == 255; })) {
    picture_.alpha = {};
  }
  into.width = picture_.width;
  into.height = picture_.height;
  into.stride = picture_.stride;
  into.pixels = std::move(picture_.pixels);
  into.alpha = std::move(picture_.alpha);
}

DecodeResult Streamed(std::int32_t width, std::int32_t height) {
  DecodeResult result;
  result.picture.width = width;
  result.picture.height = height;
  result.picture.stride = (width * 3 + 3) & ~3;
  result.ok = true;
  return result;
}

DecodeResult TurnedAndHanded(WholePicture& turned, int orientation, PictureRowSink& sink) {
  DecodeResult result;
  turned.Finish(result.picture);
  ApplyOrientation(result.picture, orientation);
  DeliverRows(result.picture, sink);
  result.ok = true;
  return result;
}

RowBand::RowBand(std::int32_t band_width, bool with_alpha, std::int32_t rows)
    : width(band_width), stride((static_cast<std::ptrdiff_t>(band_width) * 3 + 3) & ~3) {
  pixels.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows));
  if (with_alpha) {
    alpha.resize(static_cast<std::size_t>(band_width) * static_cast<std::size_t>(rows));
  }
}

void RowBand::Hand(PictureRowSink& sink, std::int32_t first, std::int32_t count) {
  sink.Rows(first, count, pixels.data(), stride, alpha.empty() ? nullptr : alpha.data());
}

void SplitBgra(const std::uint8_t* bgra, std::int32_t width, std::uint8_t* bgr,
               std::uint8_t* alpha) {
  for (std::int32_t x = 0; x < width; ++x, bgra += 4, bgr += 3) {
    bgr[0] = bgra[0];
    bgr[1] = bgra[1];
    bgr[2] = bgra[2];
    alpha[x] = bgra[3];
  }
}

namespace {

// Red, green, blue (and alpha, `step` 4) bytes to blue, green, red and an alpha row.
void FromRgb(const std::uint8_t* in, std::int32_t width, int step, std::uint8_t* bgr,
             std::uint8_t* alpha) {
  for (std::int32_t x = 0; x < width; ++x, in += step, bgr += 3) {
    bgr[0] = in[2];
    bgr[1] = in[1];
    bgr[2] = in[0];
    if (alpha != nullptr) alpha[x] = in[3];
  }
}

// One row of a surface with a palette of 1, 2, 4 or 8 bits per pixel: the colours, and
// alpha 0 where the pixel is the colour key.
void FromPalette(const SDL_Surface& surface, const std::uint8_t* in, std::optional<Uint32> key,
                 std::uint8_t* bgr, std::uint8_t* alpha) {
  const SDL_Palette* palette = surface.format->palette;
  const int bits = SDL_BITSPERPIXEL(surface.format->format);
  const bool low_first = SDL_PIXELORDER(surface.format->format) == SDL_BITMAPORDER_4321;
  const int per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < surface.w; ++x, bgr += 3) {
    const int slot = x % per_byte;
    const int shift = bits == 8 ? 0 : (low_first ? slot * bits : 8 - bits - slot * bits);
    const unsigned index = (in[x / per_byte] >> shift) & mask;
    const SDL_Color c = index < static_cast<unsigned>(palette->ncolors) ? palette->colors[index]
                                                                        : SDL_Color{0, 0, 0, 255};
    bgr[0] = c.b;
    bgr[1] = c.g;
    bgr[2] = c.r;
    if (alpha != nullptr) alpha[x] = key && index == *key ? 0 : c.a;
  }
}

// Alpha 0 where a pixel of a surface without a palette is the colour key.
void ApplyColourKey(const SDL_Surface& surface, const std::uint8_t* in, Uint32 key,
                    std::uint8_t* alpha) {
  const int bytes = surface.format->BytesPerPixel;
  const Uint32 mask = bytes >= 4 ? 0xFFFFFFFFu : (Uint32{1} << (8 * bytes)) - 1;
  for (int x = 0; x < surface.w; ++x, in += bytes) {
    Uint32 value = 0;
    std::memcpy(&value, in, static_cast<std::size_t>(bytes));
    if ((value & mask) == (key & mask)) alpha[x] = 0;
  }
}

}  // namespace

DecodeResult DecodeWithSdlImage(Bytes bytes, const char* type, const DecodeLimits& limits,
                                PictureRowSink& sink) {
  const SdlImageLibrary* img = SdlImage();
  if (img == nullptr) {
    return Fail("this picture format needs the SDL2_image library, which is not installed");
  }
  SDL_RWops* rw = img->RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (rw == nullptr) return Fail(std::string("cannot read the picture: ") + img->GetError());
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> loaded(img->LoadTyped_RW(rw, 1, type),
                                                              img->FreeSurface);
  if (!loaded) return Fail(std::string("damaged picture: ") + img->GetError());
  if (std::string refused = CheckPictureSize(loaded->w, loaded->h, limits); !refused.empty()) {
    return Fail(refused);
  }
  SDL_Surface& surface = *loaded;
  const Uint32 format = surface.format->format;
  std::optional<Uint32> key;
  if (Uint32 k = 0; img->HasColorKey(&surface) && img->GetColorKey(&surface, &k) == 0) key = k;
  const bool indexed = SDL_ISPIXELFORMAT_INDEXED(format) && surface.format->palette != nullptr &&
                       SDL_BITSPERPIXEL(format) <= 8 && 8 % SDL_BITSPERPIXEL(format) == 0;
  if (SDL_ISPIXELFORMAT_INDEXED(format) && !indexed) {
    return Fail("damaged picture: a palette picture without its palette");
  }
  const bool has_alpha = SDL_ISPIXELFORMAT_ALPHA(format) || key.has_value();
  if (SDL_MUSTLOCK(&surface)) img->LockSurface(&surface);
  struct Unlock {
    const SdlImageLibrary* img;
    SDL_Surface* surface;
    ~Unlock() {
      if (SDL_MUSTLOCK(surface)) img->UnlockSurface(surface);
    }
  } unlock{img, &surface};

  // Each band is converted from the surface's own format on its way to the sink.
  RowBand band(surface.w, has_alpha);
  std::vector<std::uint8_t> bgra(
      !indexed && has_alpha ? static_cast<std::size_t>(surface.w) * 4 * kBandRows : 0);
  const auto* pixels = static_cast<const std::uint8_t*>(surface.pixels);
  sink.Begin(surface.w, surface.h, has_alpha);
  for (std::int32_t first = 0; first < surface.h; first += kBandRows) {
    const std::int32_t count = std::min(kBandRows, surface.h - first);
    const std::uint8_t* in = pixels + static_cast<std::ptrdiff_t>(first) * surface.pitch;
    if (indexed) {
      for (std::int32_t i = 0; i < count; ++i) {
        FromPalette(surface, in + static_cast<std::ptrdiff_t>(i) * surface.pitch, key,
                    band.Pixels(i), band.Alpha(i));
      }
    } else if (!has_alpha) {
      if (img->ConvertPixels(surface.w, count, format, in, surface.pitch, SDL_PIXELFORMAT_BGR24,
                             band.Pixels(0), static_cast<int>(band.stride)) != 0) {
        return Fail(std::string("cannot convert the picture: ") + img->GetError());
      }
    } else {
      if (img->ConvertPixels(surface.w, count, format, in, surface.pitch, SDL_PIXELFORMAT_BGRA32,
                             bgra.data(), surface.w * 4) != 0) {
        return Fail(std::string("cannot convert the picture: ") + img->GetError());
      }
      for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* alpha = band.Alpha(i);
        SplitBgra(bgra.data() + static_cast<std::size_t>(i) * surface.w * 4, surface.w,
                  band.Pixels(i), alpha);
        if (!SDL_ISPIXELFORMAT_ALPHA(format)) std::memset(alpha, 255, surface.w);
        if (key) {
          ApplyColourKey(surface, in + static_cast<std::ptrdiff_t>(i) * surface.pitch, *key, alpha);
        }
      }
    }
    band.Hand(sink, first, count);
  }
  return Streamed(surface.w, surface.h);
}

DecodeResult DecodeHeif(Bytes bytes, const DecodeLimits& limits, PictureRowSink& sink) {
  const HeifLibrary* heif = Heif();
  if (heif == nullptr) {
    return Fail("HEIF and AVIF pictures need the libheif library, which is not installed");
  }
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif->context_alloc(),
                                                                 heif->context_free);
  if (!context) return Fail("not enough memory to decode the picture");
  // The limits here are checked on the picture's declared size before decoding; libheif's
  // own size limit (set below from that size) applies to what it builds and decodes.
  heif_error error = heif->context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                                 bytes.size(), nullptr);
  if (error.code != heif_error_Ok) return Fail(std::string("damaged HEIF: ") + error.message);
  heif_image_handle* raw_handle = nullptr;
  error = heif->context_get_primary_image_handle(context.get(), &raw_handle);
  if (error.code != heif_error_Ok) return Fail(std::string("damaged HEIF: ") + error.message);
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
      raw_handle, heif->image_handle_release);
  // The handle's size is the picture's after the container's cropping and turning.
  const int declared_width = heif->image_handle_get_width(handle.get());
  const int declared_height = heif->image_handle_get_height(handle.get());
  if (std::string refused = CheckPictureSize(declared_width, declared_height, limits);
      !refused.empty()) {
    return Fail(refused);
  }
  // A damaged grid can declare an output far larger than the picture (16 x 32 said, a
  // grid of 4096 x 8192 built and converted: seconds and hundreds of megabytes). libheif
  // refuses to build or decode anything wider or taller than its limit, so the limit is
  // the declared size with room for the coding blocks' padding and for a crop by the
  // container of up to half of each side; never below 4096, so that a small picture
  // stored in tiles larger than itself still decodes, and never above libheif's default
  // of 32768.
  heif->context_set_maximum_image_size_limit(
      context.get(),
      static_cast<int>(std::clamp<std::int64_t>(
          std::int64_t{std::max(declared_width, declared_height)} * 2 + 256, 4096, 32768)));
  const bool has_alpha = heif->image_handle_has_alpha_channel(handle.get()) != 0;
  std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
      heif->decoding_options_alloc(), heif->decoding_options_free);
  if (!options) return Fail("not enough memory to decode the picture");
  // libheif applies the container's rotation and mirroring (irot, imir) itself; those are
  // what turn a HEIF picture upright, and writers that set them may leave the EXIF tag
  // describing the stored pixels, so EXIF is used only for files without them.
  options->ignore_transformations = 0;
  int orientation = 1;
  if (!exif::HeifHasTransformations(bytes)) orientation = HeifExifOrientation(heif, handle.get());
  options->convert_hdr_to_8bit = 1;
  heif_image* raw_image = nullptr;
  error = heif->decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                             has_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                             options.get());
  if (error.code != heif_error_Ok) return Fail(std::string("damaged HEIF: ") + error.message);
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, heif->image_release);
  int in_stride = 0;
  const std::uint8_t* plane =
      heif->image_get_plane_readonly(image.get(), heif_channel_interleaved, &in_stride);
  const int width = heif->image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif->image_get_height(image.get(), heif_channel_interleaved);
  if (plane == nullptr) return Fail("damaged HEIF: no picture data");
  if (width != declared_width || height != declared_height) {
    return Fail("damaged HEIF: the picture decodes to " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, its header says " +
                std::to_string(declared_width) + " x " + std::to_string(declared_height));
  }
  const int step = has_alpha ? 4 : 3;
  // A picture turned by its EXIF tag alone is gathered whole and turned; the rest go from
  // libheif's picture to the sink band by band.
  WholePicture turned;
  PictureRowSink& to = orientation == 1 ? sink : turned;
  RowBand band(width, has_alpha);
  to.Begin(width, height, has_alpha);
  for (int first = 0; first < height; first += kBandRows) {
    const int count = std::min(kBandRows, height - first);
    for (int i = 0; i < count; ++i) {
      FromRgb(plane + static_cast<std::size_t>(first + i) * in_stride, width, step, band.Pixels(i),
              band.Alpha(i));
    }
    band.Hand(to, first, count);
  }
  if (orientation != 1) {
    image.reset();
    return TurnedAndHanded(turned, orientation, sink);
  }
  return Streamed(width, height);
}

std::unique_ptr<PictureDecoder> CreatePosixPictureDecoder() {
  return std::make_unique<PosixPictureDecoder>();
}

}  // namespace velora::platform::posix
