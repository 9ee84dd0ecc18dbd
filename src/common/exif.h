// The few EXIF facts the picture loader needs, read from untrusted bytes (every offset
// and count is checked against the data before it is followed), and the turn upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace velora::exif {

// One value of the first image directory (IFD0) of a TIFF structure ("II*\0" or
// "MM\0*" header, either byte order): the first value of the entry with this tag when
// its type is BYTE, SHORT or LONG. nullopt when the structure is malformed or the tag is
// absent. TIFF files and the payload of an EXIF block are both such structures.
std::optional<std::uint32_t> ReadTiffIfd0Value(std::span<const std::uint8_t> tiff,
                                               std::uint16_t tag);

// The orientation (1..8) stored in a TIFF/EXIF structure; nullopt when absent, malformed
// or out of range.
std::optional<int> ReadExifOrientation(std::span<const std::uint8_t> tiff);

// The orientation of a JPEG file: the markers are walked from the start of the file to
// the start of the scan, and the first APP1 segment that begins with "Exif\0\0" is read.
// nullopt when the file has none (or a malformed one).
std::optional<int> ReadJpegOrientation(std::span<const std::uint8_t> jpeg);

// The orientation in a HEIF "Exif" metadata block: a four-byte big-endian offset, then
// (after that many bytes) the TIFF structure. nullopt when absent or malformed.
std::optional<int> ReadHeifExifOrientation(std::span<const std::uint8_t> block);

// True when a HEIF file carries rotation or mirroring properties ("irot", "imir" in
// meta/iprp/ipco). Decoders apply those, and they are what turns the picture upright;
// only a file without them is turned by its EXIF orientation.
bool HeifHasTransformations(std::span<const std::uint8_t> file);

// True for orientations 5 to 8, which swap width and height.
constexpr bool OrientationSwapsAxes(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

// Pixels in rows: `bytes_per_pixel` (1, 3 or 4) bytes a pixel, rows `stride` bytes apart.
struct PixelRows {
  const std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
  std::int32_t bytes_per_pixel = 3;
};

// Writes the pixels of `stored`, kept with the given orientation, the right way up into
// `upright`, whose rows are `upright_stride` bytes apart and whose width and height are
// the stored ones, swapped when OrientationSwapsAxes: 2 mirrors left to right, 3 turns by
// 180 degrees, 4 mirrors top to bottom, 5 transposes, 6 turns clockwise by 90 degrees,
// 7 transposes across the other diagonal, 8 turns anticlockwise; any other value copies
// the pixels as they are. Bytes past a row's pixels are left alone.
void TurnUpright(int orientation, const PixelRows& stored, std::uint8_t* upright,
                 std::int32_t upright_stride);

// Turns a decoded picture stored with the given orientation the right way up (see
// TurnUpright): `Picture` has width, height, stride, pixels (3 bytes a pixel, rows padded
// to four bytes, the padding left zero) and alpha (empty, or one byte a pixel, which then
// follows the pixels). 1 and values outside 1..8 leave the picture as it is.
template <class Picture>
void ApplyOrientation(Picture& picture, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const std::int32_t w = picture.width;
  const std::int32_t h = picture.height;
  if (w <= 0 || h <= 0) return;
  const bool swap = OrientationSwapsAxes(orientation);
  const std::int32_t out_w = swap ? h : w;
  const std::int32_t out_h = swap ? w : h;
  const std::int32_t out_stride = (out_w * 3 + 3) & ~3;
  decltype(picture.pixels) pixels(static_cast<std::size_t>(out_stride) * out_h);
  TurnUpright(orientation, {picture.pixels.data(), w, h, picture.stride, 3}, pixels.data(),
              out_stride);
  for (std::int32_t y = 0; y < out_h; ++y) {
    for (std::int32_t b = out_w * 3; b < out_stride; ++b) {
      pixels[static_cast<std::size_t>(y) * out_stride + b] = 0;
    }
  }
  decltype(picture.alpha) alpha;
  if (picture.alpha.size() == static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {
    alpha.resize(picture.alpha.size());
    TurnUpright(orientation, {picture.alpha.data(), w, h, w, 1}, alpha.data(), out_w);
  }
  picture.width = out_w;
  picture.height = out_h;
  picture.stride = out_stride;
  picture.pixels = std::move(pixels);
  picture.alpha = std::move(alpha);
}

}  // namespace velora::exif
