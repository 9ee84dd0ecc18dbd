#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/pictures.h"

// The few EXIF facts the picture loader needs, read from untrusted bytes: every offset
// and count is checked against the data before it is followed.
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

// Turns a picture stored with the given orientation the right way up: 2 mirrors left to
// right, 3 turns by 180 degrees, 4 mirrors top to bottom, 5 transposes, 6 turns
// clockwise by 90 degrees, 7 transposes across the other diagonal, 8 turns
// anticlockwise. 1 and values outside 1..8 leave the picture as it is. The alpha plane,
// when present, follows the pixels.
void ApplyOrientation(platform::DecodedPicture& picture, int orientation);

}  // namespace velora::exif
