// TIFF through libtiff: the first page, read from the open file as it goes. The common
// layouts (colour, grey, palette and ink samples stored together, up to 16 bits, in strips
// or tiles; JPEG-compressed YCbCr converted by libtiff) are converted here row by row; any
// other layout goes through libtiff's own RGBA conversion a few strips or one row of
// tiles at a time. Either way the rows reach the sink in bands of a bounded size. A page
// stored in another orientation than top-left is gathered whole and turned upright.
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/pictures/posix_picture_codecs.h"
#include "platform/posix/pictures/posix_picture_libs.h"

namespace velora::platform::posix {
namespace {

// libtiff's largest single allocation for one file (a strip, a tile, a table).
constexpr tmsize_t kMaxTiffAlloc = tmsize_t{256} << 20;
// The largest band of rows held at once: a row of tiles, or strips converted by libtiff.
constexpr std::uint64_t kMaxBandBytes = std::uint64_t{64} << 20;
// The rows libtiff's RGBA conversion is asked for at a time when a strip is larger.
constexpr std::uint64_t kRgbaBandBytes = std::uint64_t{16} << 20;

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

// The file behind libtiff's reads, and the first error libtiff reported.
struct TiffSource {
  PictureSource* file;
  std::string error;
};

tmsize_t ReadFile(thandle_t h, void* into, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(h);
  return static_cast<tmsize_t>(source->file->Read(into, static_cast<std::size_t>(size)));
}
tmsize_t WriteNothing(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t SeekFile(thandle_t h, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(h);
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  const std::int64_t at = source->file->Seek(static_cast<std::int64_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
int CloseNothing(thandle_t) {
  return 0;
}  // the caller closes the file
toff_t FileSize(thandle_t h) {
  return static_cast<toff_t>(static_cast<TiffSource*>(h)->file->Size());
}
int MapNothing(thandle_t, void**, toff_t*) {
  return 0;
}
void UnmapNothing(thandle_t, void*, toff_t) {}

int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user);
  if (source->error.empty()) {
    char text[300];
    std::vsnprintf(text, sizeof text, format, args);
    source->error = (module != nullptr ? std::string(module) + ": " : std::string()) + text;
  }
  return 1;  // handled: nothing goes to the standard error
}
// Warnings (unknown tags, odd but readable values) leave the picture as it is.
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

DecodeResult Damaged(const TiffSource& source, const char* what) {
  return Fail(std::string("damaged TIFF: ") + (source.error.empty() ? what : source.error));
}

// How the samples of a layout read here are turned into blue, green, red and alpha.
struct SampleLayout {
  enum class Kind { kColour, kGrey, kPalette, kInks } kind = Kind::kColour;
  int bits = 8;
  int samples = 3;  // per pixel, stored together
  int alpha = -1;   // the sample that is alpha, -1 for none
  bool premultiplied = false;
  bool white_is_zero = false;
  const std::uint16_t* map[3] = {};  // the palette's red, green and blue
  int map_shift = 8;                 // 16-bit palette entries to 8 bits (0: stored as 8 bits)
};

// Sample s of pixel x of a row, as 8 bits.
inline unsigned Sample(const SampleLayout& l, const std::uint8_t* row, std::int64_t x, int s) {
  const std::int64_t i = x * l.samples + s;
  if (l.bits == 8) return row[i];
  if (l.bits == 16) {
    std::uint16_t v;
    std::memcpy(&v, row + i * 2, 2);  // libtiff gives samples in the machine's byte order
    return v >> 8;
  }
  const std::int64_t bit = i * l.bits;
  return (row[bit >> 3] >> (8 - l.bits - (bit & 7))) & ((1u << l.bits) - 1);
}

// Undoes premultiplied alpha, so that the colours are what straight alpha expects.
inline std::uint8_t Unpremultiply(unsigned c, unsigned a) {
  if (a == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a));
}

void ConvertRow(const SampleLayout& l, const std::uint8_t* row, std::int32_t count,
                std::uint8_t* bgr, std::uint8_t* alpha) {
  const unsigned grey_max =
      l.kind == SampleLayout::Kind::kGrey && l.bits < 8 ? (1u << l.bits) - 1 : 0;
  for (std::int32_t x = 0; x < count; ++x, bgr += 3) {
    unsigned r, g, b;
    if (l.kind == SampleLayout::Kind::kColour) {
      r = Sample(l, row, x, 0);
      g = Sample(l, row, x, 1);
      b = Sample(l, row, x, 2);
    } else if (l.kind == SampleLayout::Kind::kInks) {
      // Cyan, magenta, yellow and black, as libtiff's own RGBA reader turns them.
      const unsigned k = 255 - Sample(l, row, x, 3);
      r = k * (255 - Sample(l, row, x, 0)) / 255;
      g = k * (255 - Sample(l, row, x, 1)) / 255;
      b = k * (255 - Sample(l, row, x, 2)) / 255;
    } else if (l.kind == SampleLayout::Kind::kGrey) {
      unsigned v = Sample(l, row, x, 0);
      if (grey_max != 0) v = v * 255 / grey_max;
      if (l.white_is_zero) v = 255 - v;
      r = g = b = v;
    } else {
      const unsigned index = Sample(l, row, x, 0);
      r = l.map[0][index] >> l.map_shift;
      g = l.map[1][index] >> l.map_shift;
      b = l.map[2][index] >> l.map_shift;
    }
    const unsigned a = l.alpha >= 0 ? Sample(l, row, x, l.alpha) : 255;
    if (l.premultiplied) {
      r = Unpremultiply(r, a);
      g = Unpremultiply(g, a);
      b = Unpremultiply(b, a);
    }
    bgr[0] = static_cast<std::uint8_t>(b);
    bgr[1] = static_cast<std::uint8_t>(g);
    bgr[2] = static_cast<std::uint8_t>(r);
    if (alpha != nullptr) alpha[x] = static_cast<std::uint8_t>(a);
  }
}

struct TiffCloser {
  const TiffLibrary* lib;
  void operator()(TIFF* tif) const { lib->Close(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// The layout of the page when it is one that ConvertRow reads; false for the others.
bool ReadLayout(const TiffLibrary& t, TIFF* tif, SampleLayout& l) {
  std::uint16_t photometric = 0, planar = PLANARCONFIG_CONTIG, bits = 1, samples = 1;
  std::uint16_t format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
  if (t.GetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return false;
  t.GetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  t.GetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  t.GetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  t.GetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  t.GetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT || samples < 1 || samples > 8) {
    return false;
  }
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && samples == 3 &&
      bits == 8) {
    // The JPEG codec converts to RGB itself, undoing the chroma subsampling.
    if (t.SetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) return false;
    photometric = PHOTOMETRIC_RGB;
  }
  l.bits = bits;
  l.samples = samples;
  int colour_samples = 0;
  switch (photometric) {
    case PHOTOMETRIC_RGB:
      l.kind = SampleLayout::Kind::kColour;
      colour_samples = 3;
      if (bits != 8 && bits != 16) return false;
      break;
    case PHOTOMETRIC_SEPARATED: {
      std::uint16_t inks = INKSET_CMYK;
      t.GetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
      if (inks != INKSET_CMYK || bits != 8 || samples < 4) return false;
      l.kind = SampleLayout::Kind::kInks;
      // Samples beyond the four inks are passed over.
      return true;
    }
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      l.kind = SampleLayout::Kind::kGrey;
      l.white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
      colour_samples = 1;
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
      if (bits < 8 && samples != 1) return false;
      break;
    case PHOTOMETRIC_PALETTE: {
      l.kind = SampleLayout::Kind::kPalette;
      colour_samples = 1;
      if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || samples != 1) return false;
      std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (t.GetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr ||
          green == nullptr || blue == nullptr) {
        return false;
      }
      l.map[0] = red;
      l.map[1] = green;
      l.map[2] = blue;
      // Some writers store 8-bit values in the 16-bit entries: then no entry exceeds 255.
      const int entries = 1 << bits;
      bool eight_bit = true;
      for (int i = 0; i < entries && eight_bit; ++i) {
        eight_bit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
      }
      l.map_shift = eight_bit ? 0 : 8;
      break;
    }
    default:
      return false;
  }
  if (samples < colour_samples) return false;
  if (samples > colour_samples) {
    std::uint16_t extra_count = 0;
    std::uint16_t* extra = nullptr;
    if (t.GetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra_count > 0 &&
        extra != nullptr &&
        (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA)) {
      l.alpha = colour_samples;
      l.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
    } else if (samples == colour_samples + 1 && colour_samples == 3) {
      // Four samples without saying what the fourth is: taken as straight alpha, as
      // libtiff's own RGBA reader does.
      l.alpha = colour_samples;
    }
  }
  return true;
}

// The bytes one row of `count` pixels takes in the layout.
std::uint64_t RowBytes(const SampleLayout& l, std::uint64_t count) {
  return (count * static_cast<std::uint64_t>(l.samples) * static_cast<std::uint64_t>(l.bits) + 7) /
         8;
}

bool ReadStrips(const TiffLibrary& t, TIFF* tif, TiffSource& source, const SampleLayout& l,
                std::int32_t width, std::int32_t height, PictureRowSink& sink, std::string& error) {
  const std::uint64_t line_size = t.ScanlineSize64(tif);
  if (line_size < RowBytes(l, width)) {
    error = "the rows are shorter than the picture is wide";
    return false;
  }
  std::vector<std::uint8_t> line(line_size);
  RowBand band(width, l.alpha >= 0);
  sink.Begin(width, height, l.alpha >= 0);
  for (std::int32_t first = 0; first < height; first += kBandRows) {
    const std::int32_t count = std::min(kBandRows, height - first);
    for (std::int32_t i = 0; i < count; ++i) {
      if (t.ReadScanline(tif, line.data(), static_cast<std::uint32_t>(first + i), 0) != 1) {
        error = source.error.empty() ? "the data ends early" : source.error;
        return false;
      }
      ConvertRow(l, line.data(), width, band.Pixels(i), band.Alpha(i));
    }
    band.Hand(sink, first, count);
  }
  return true;
}

bool ReadTiles(const TiffLibrary& t, TIFF* tif, TiffSource& source, const SampleLayout& l,
               std::int32_t width, std::int32_t height, PictureRowSink& sink, std::string& error) {
  std::uint32_t tile_w = 0, tile_h = 0;
  t.GetField(tif, TIFFTAG_TILEWIDTH, &tile_w);
  t.GetField(tif, TIFFTAG_TILELENGTH, &tile_h);
  const std::uint64_t tile_size = t.TileSize64(tif);
  if (tile_w == 0 || tile_h == 0 || tile_size < RowBytes(l, tile_w) * tile_h) {
    error = "the tiles have no size";
    return false;
  }
  const std::int32_t rows = static_cast<std::int32_t>(std::min<std::uint32_t>(tile_h, height));
  if (tile_size > kMaxBandBytes ||
      static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(width) * 4 > kMaxBandBytes) {
    error = "the tiles are too large";
    return false;
  }
  std::vector<std::uint8_t> tile(tile_size);
  const std::uint64_t tile_row_bytes = RowBytes(l, tile_w);
  RowBand band(width, l.alpha >= 0, rows);
  sink.Begin(width, height, l.alpha >= 0);
  for (std::int32_t first = 0; first < height; first += rows) {
    const std::int32_t count = std::min(rows, height - first);
    for (std::int32_t left = 0; left < width; left += static_cast<std::int32_t>(tile_w)) {
      if (t.ReadTile(tif, tile.data(), static_cast<std::uint32_t>(left),
                     static_cast<std::uint32_t>(first), 0, 0) < 0) {
        error = source.error.empty() ? "the data ends early" : source.error;
        return false;
      }
      const std::int32_t across =
          std::min<std::int32_t>(static_cast<std::int32_t>(tile_w), width - left);
      for (std::int32_t i = 0; i < count; ++i) {
        std::uint8_t* alpha = band.Alpha(i);
        ConvertRow(l, tile.data() + i * tile_row_bytes, across, band.Pixels(i) + left * 3,
                   alpha != nullptr ? alpha + left : nullptr);
      }
    }
    band.Hand(sink, first, count);
  }
  return true;
}

// Any other layout, through libtiff's RGBA conversion (CMYK, Lab, YCbCr, separate planes,
// other depths) in bands of whole strips or rows of tiles where they are small enough.
bool ReadRgba(const TiffLibrary& t, TIFF* tif, TiffSource& source, std::int32_t width,
              std::int32_t height, PictureRowSink& sink, std::string& error) {
  char message[1024] = {};
  if (t.RGBAImageOK(tif, message) != 1) {
    error = std::string("unsupported layout: ") + message;
    return false;
  }
  TIFFRGBAImage image{};
  if (t.RGBAImageBegin(&image, tif, 1, message) != 1) {
    error = source.error.empty() ? std::string(message) : source.error;
    return false;
  }
  struct End {
    const TiffLibrary& t;
    TIFFRGBAImage& image;
    ~End() { t.RGBAImageEnd(&image); }
  } end{t, image};
  // The rows in the order they are stored: the page is turned upright afterwards.
  image.orientation = ORIENTATION_TOPLEFT;
  image.req_orientation = ORIENTATION_TOPLEFT;
  const bool has_alpha = image.alpha != 0;

  std::uint32_t unit = 0;
  if (t.IsTiled(tif)) {
    t.GetField(tif, TIFFTAG_TILELENGTH, &unit);
  } else {
    t.GetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
  }
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * 4;
  std::uint64_t rows = std::clamp<std::uint64_t>(unit, 1, static_cast<std::uint64_t>(height));
  if (t.IsTiled(tif) && rows * row_bytes > kMaxBandBytes) {
    error = "the tiles are too large";
    return false;
  }
  if (!t.IsTiled(tif) && rows * row_bytes > kRgbaBandBytes) {
    // A large strip is converted a part at a time (libtiff decodes it again up to each
    // part, but holds no converted copy of it whole).
    rows = std::max<std::uint64_t>(1, kRgbaBandBytes / row_bytes);
  }
  const auto band_rows = static_cast<std::int32_t>(rows);
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(rows) * width);
  RowBand band(width, has_alpha, band_rows);
  sink.Begin(width, height, has_alpha);
  for (std::int32_t first = 0; first < height; first += band_rows) {
    const std::int32_t count = std::min(band_rows, height - first);
    image.row_offset = first;
    image.col_offset = 0;
    if (t.RGBAImageGet(&image, raster.data(), static_cast<std::uint32_t>(width),
                       static_cast<std::uint32_t>(count)) != 1) {
      error = source.error.empty() ? "the data ends early" : source.error;
      return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint32_t* in = raster.data() + static_cast<std::size_t>(i) * width;
      std::uint8_t* bgr = band.Pixels(i);
      std::uint8_t* alpha = band.Alpha(i);
      for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
        const std::uint32_t v = in[x];
        const unsigned a = TIFFGetA(v);
        // libtiff's RGBA is premultiplied whenever the page has alpha.
        bgr[0] = has_alpha ? Unpremultiply(TIFFGetB(v), a) : static_cast<std::uint8_t>(TIFFGetB(v));
        bgr[1] = has_alpha ? Unpremultiply(TIFFGetG(v), a) : static_cast<std::uint8_t>(TIFFGetG(v));
        bgr[2] = has_alpha ? Unpremultiply(TIFFGetR(v), a) : static_cast<std::uint8_t>(TIFFGetR(v));
        if (alpha != nullptr) alpha[x] = static_cast<std::uint8_t>(a);
      }
    }
    band.Hand(sink, first, count);
  }
  return true;
}

}  // namespace

DecodeResult DecodeTiff(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  const TiffLibrary* t = Tiff();
  if (t == nullptr) return Fail("TIFF pictures need the libtiff library, which is not installed");
  TiffSource source{&file, {}};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(t->OpenOptionsAlloc(),
                                                                       t->OpenOptionsFree);
  if (!options) return Fail("not enough memory to decode the picture");
  t->OpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAlloc);
  t->OpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &source);
  t->OpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, &source);
  // "m": no memory mapping; the reads go through the source.
  TiffPtr tif(t->ClientOpenExt("picture", "rm", &source, ReadFile, WriteNothing, SeekFile,
                               CloseNothing, FileSize, MapNothing, UnmapNothing, options.get()),
              TiffCloser{t});
  if (!tif) return Damaged(source, "no readable first page");
  std::uint32_t stored_w = 0, stored_h = 0;
  if (t->GetField(tif.get(), TIFFTAG_IMAGEWIDTH, &stored_w) != 1 ||
      t->GetField(tif.get(), TIFFTAG_IMAGELENGTH, &stored_h) != 1) {
    return Damaged(source, "the page has no size");
  }
  if (std::string refused = CheckPictureSize(stored_w, stored_h, limits); !refused.empty()) {
    return Fail(refused);
  }
  const auto width = static_cast<std::int32_t>(stored_w);
  const auto height = static_cast<std::int32_t>(stored_h);
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  t->GetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) {
    orientation = ORIENTATION_TOPLEFT;
  }

  // A page stored in another orientation is gathered whole and turned; the rest go to
  // the sink band by band.
  WholePicture turned;
  PictureRowSink& to = orientation == ORIENTATION_TOPLEFT ? sink : turned;
  SampleLayout layout;
  std::string error;
  bool ok = false;
  if (ReadLayout(*t, tif.get(), layout)) {
    ok = t->IsTiled(tif.get())
             ? ReadTiles(*t, tif.get(), source, layout, width, height, to, error)
             : ReadStrips(*t, tif.get(), source, layout, width, height, to, error);
  } else {
    ok = ReadRgba(*t, tif.get(), source, width, height, to, error);
  }
  if (!ok) return Fail("damaged TIFF: " + error);
  if (orientation != ORIENTATION_TOPLEFT) {
    tif.reset();
    return TurnedAndHanded(turned, orientation, sink);
  }
  return Streamed(width, height);
}

}  // namespace velora::platform::posix
