// The table of codecs behind a picture decoder: each codec a row that claims the files
// of the formats it answers for, tried in order after the portable sniff; the first
// that claims a file decodes it ("mine") or refuses it ("broken"), or passes it on to
// the next row ("not mine"). A backend's decoder is its table; adding a decoder is a
// row and the file with its decode function.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/common/picture_sniff.h"
#include "platform/common/picture_source.h"
#include "platform/pictures.h"

namespace velora::platform {

// How a codec reads its file.
enum class SourceUse {
  kFile,   // as a stream from the start (PictureSource::Read), or by its name
  kBytes,  // whole in memory (PictureSource::Bytes); the sniff then sees all of it too
};

// What a row's decode gives: nullopt when the file is not its own after all (the next
// row is tried), else the picture or why the file is broken.
using CodecAnswer = std::optional<DecodeResult>;

// Decodes a claimed file into `sink`, or, when `sink` is null, into the result's picture.
// The result names the picture's format. Throws nothing but what the sink throws and
// std::bad_alloc.
using CodecDecode = CodecAnswer (*)(PictureSource& source, const PictureSniff& sniff,
                                    const DecodeLimits& limits, PictureRowSink* sink);

static_assert(static_cast<unsigned>(PictureFormat::kEmf) < 32, "a FormatSet holds 32 formats");

// A set of formats, written as a list in a row.
class FormatSet {
 public:
  constexpr FormatSet() = default;
  constexpr FormatSet(std::initializer_list<PictureFormat> formats) {
    for (PictureFormat f : formats) bits_ |= Bit(f);
  }
  constexpr bool Has(PictureFormat f) const { return (bits_ & Bit(f)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }

 private:
  static constexpr std::uint32_t Bit(PictureFormat f) {
    return std::uint32_t{1} << static_cast<unsigned>(f);
  }
  std::uint32_t bits_ = 0;
};

struct PictureCodec {
  std::string_view name;  // the codec, for tests and the diagnostics ("libpng", "wic")
  // The formats it claims; empty: every file, also one of a format the sniff does not
  // know (a system component that recognises formats itself).
  FormatSet formats;
  SourceUse reads = SourceUse::kFile;
  // Whether a declared size outside the limits is refused before the codec is called
  // (false where the codec reads and checks the size itself).
  bool size_first = true;
  CodecDecode decode = nullptr;

  bool Claims(const PictureSniff& sniff) const;
};

// Decodes an opened picture file with the first row of `codecs` that claims it: the
// sniff of its head (of all of it, for a row that reads it whole), then the declared
// size against the limits (for a row that wants it first), then the damaged header (when
// the declared size is within the limits: a size refused is the codec's to refuse), then
// the row. A file no row claims is refused for its damaged header when it has one, else
// as "unknown picture format: PATH".
DecodeResult DecodeWithCodecs(std::span<const PictureCodec> codecs, PictureSource& source,
                              const DecodeLimits& limits, PictureRowSink* sink);

// A result that refuses the file for the reason given.
DecodeResult Refused(std::string why);

// Refusal text for a picture whose stored size is outside the limits; empty when it fits.
std::string CheckPictureSize(std::int64_t width, std::int64_t height, const DecodeLimits& limits);

// The bounds of one decode: DecodeLimits::max_bytes and max_milliseconds, or where they
// are 0 what follows from the wanted size. The show needs only the fitted picture: a codec
// that streams its rows into the show's scaler holds a few rows of it, while one that
// must hold the picture whole (or calls a library that builds it whole) may hold 64 bytes
// for every pixel of the wanted size, never less than 256 MiB. The time is what touching
// that many bytes takes at 32 MiB a second, the pace of a slow machine (8 s for 256 MiB).
struct DecodeBounds {
  std::int64_t bytes = 0;
  std::int64_t milliseconds = 0;
  // The tiles a picture assembled from separately coded tiles (a HEIF grid) may have:
  // each costs a decoder's start, some milliseconds, whatever its size.
  std::int64_t tiles = 0;
};
DecodeBounds DecodeBoundsOf(const DecodeLimits& limits);

// Refusal text for a width x height picture whose decode would hold `bytes` at once,
// beyond the bound; empty when it fits.
std::string CheckPictureMemory(std::int64_t width, std::int64_t height, std::int64_t bytes,
                               const DecodeLimits& limits);

// Whether the decode's time is up: the deadline that the driver set has passed. Codecs
// ask between bands of rows (and libraries from their progress hooks) and stop.
bool DecodeTimeIsUp(const DecodeLimits& limits);
// The refusal of a decode stopped because its time was up.
DecodeResult TookTooLong(const DecodeLimits& limits);

// The size a w x h picture is fitted to inside want_width x want_height when
// limits.fit_inside (see DecodeLimits); w x h when no size is wanted or the fit would not
// make the picture smaller.
std::pair<std::int64_t, std::int64_t> FittedInside(std::int64_t w, std::int64_t h,
                                                   const DecodeLimits& limits);

}  // namespace velora::platform
