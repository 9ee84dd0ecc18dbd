// The portable sniff of picture files: the format from the first bytes (and from the name
// where the content says nothing, as for Targa), the size the header declares, and why
// a header is damaged where it already shows that the file cannot hold its picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velora::platform {

// The formats the sniff tells apart. A backend decodes those it has a codec row for.
enum class PictureFormat {
  kJpeg,
  kPng,
  kGif,
  kWebp,
  kTiff,
  kHeic,
  kAvif,
  kBmp,
  kXcf,
  kQoi,
  kPnm,  // the portable bitmap, gray-map and pixel-map formats, P1 to P6
  kPam,  // the portable arbitrary map, P7
  kPcx,
  kIco,
  kCur,
  kLbm,  // IFF pictures, ILBM and PBM
  kXpm,
  kXv,  // the thumbnails of the XV viewer
  kTga,
  kSgi,       // the Silicon Graphics image format
  kPsd,       // Photoshop documents (and large documents), their composite image
  kPsp,       // Paint Shop Pro images
  kPhotoCd,   // Kodak Photo-CD image packs, their base resolutions
  kAutodesk,  // Autodesk Animator: FLI and FLC animations (the first frame), CEL and PIC
  kHalo,      // Dr. Halo CUT pictures, with a PAL palette beside them
  kWmf,       // Windows metafiles (placeable or not)
  kEmf,       // enhanced metafiles
};

// The format's name as decoders report it ("jpeg", "png", ..., "tga").
std::string_view PictureFormatName(PictureFormat format);

struct PictureSniff {
  std::optional<PictureFormat> format;  // nullopt: none we know
  // The stored size, where the header tells it cheaply, so that an absurd size is
  // refused before anything of that size is allocated.
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  // Why the file is refused as damaged before decoding, when its header already shows it
  // (rows that cannot fit in the file, values its format does not allow, a header that
  // cannot be read); empty otherwise. A decoder is never called on a damaged header.
  std::string damaged;
  // The tiles the picture is assembled from, each coded on its own (a HEIF grid); 0 for
  // a picture of one piece.
  std::int64_t tiles = 0;
  // Coded in passes over the whole picture (a progressive JPEG, an interlaced PNG): a
  // codec holds all of it before its first row is done.
  bool progressive = false;
};

// Sniffs a file of `file_size` bytes from its first bytes `head` (all of them, or at
// least the first 128 KiB: a verdict that needs bytes beyond a partial head is not given)
// and its name `path` (only Targa and Dr. Halo pictures, which have no signature, are
// taken from their names).
PictureSniff SniffPicture(std::span<const std::uint8_t> head, std::uint64_t file_size,
                          std::string_view path);

}  // namespace velora::platform
