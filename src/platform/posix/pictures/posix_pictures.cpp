// The Linux picture decoder: its table of codec rows behind the portable sniff.
#include "platform/posix/pictures/posix_pictures.h"

#include <cctype>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/files.h"
#include "platform/common/picture_codecs.h"
#include "platform/common/picture_source.h"
#include "platform/common/portable_codecs.h"
#include "platform/posix/pictures/posix_picture_codecs.h"
#include "platform/posix/pictures/posix_picture_libs.h"

namespace velora::platform::posix {
namespace {

// Files larger than this are not read at all.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{1} << 30;

// libjpeg decodes straight into the result's picture when there is no sink.
CodecAnswer JpegRow(PictureSource& file, const PictureSniff&, const DecodeLimits& limits,
                    PictureRowSink* sink) {
  DecodeResult result = DecodeJpeg(file, limits, sink);
  if (result.ok) result.picture.format = "jpeg";
  return result;
}

CodecAnswer PngRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                   PictureRowSink* sink) {
  return IntoSink(sniff, sink, [&](PictureRowSink& rows) { return DecodePng(file, limits, rows); });
}

CodecAnswer GifRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                   PictureRowSink* sink) {
  return IntoSink(sniff, sink, [&](PictureRowSink& rows) { return DecodeGif(file, limits, rows); });
}

CodecAnswer WebpRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                    PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeWebp(Webp(), file, limits, rows); });
}

CodecAnswer TiffRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                    PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeTiff(file, limits, rows); });
}

CodecAnswer HeifRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                    PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeHeif(file.Bytes(), limits, rows); });
}

// SDL2_image's name of the format is ours in capitals ("BMP", "TGA"). It builds the
// whole surface (of up to four bytes a pixel) before any row is handed on, and cannot be
// stopped: a declared size that needs more memory than the bound is refused first. (An
// icon's declared size is its largest entry's, not the one decoded, whose rows the sniff
// has found in the file.)
CodecAnswer SdlImageRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                        PictureRowSink* sink) {
  const bool icon = sniff.format == PictureFormat::kIco || sniff.format == PictureFormat::kCur;
  if (sniff.width && sniff.height && !icon) {
    if (std::string memory = CheckPictureMemory(*sniff.width, *sniff.height,
                                                *sniff.width * *sniff.height * 4, limits);
        !memory.empty()) {
      return Refused(memory);
    }
  }
  std::string type(PictureFormatName(*sniff.format));
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return IntoSink(sniff, sink, [&](PictureRowSink& rows) {
    return DecodeWithSdlImage(file.Bytes(), type.c_str(), limits, rows);
  });
}

// The codecs, tried in order. JPEG's size is read and checked by libjpeg itself.
constexpr PictureCodec kCodecs[] = {
    {.name = "libjpeg",
     .formats = {PictureFormat::kJpeg},
     .reads = SourceUse::kFile,
     .size_first = false,
     .decode = JpegRow},
    {.name = "libpng", .formats = {PictureFormat::kPng}, .decode = PngRow},
    {.name = "giflib", .formats = {PictureFormat::kGif}, .decode = GifRow},
    {.name = "libwebp", .formats = {PictureFormat::kWebp}, .decode = WebpRow},
    {.name = "libtiff", .formats = {PictureFormat::kTiff}, .decode = TiffRow},
    {.name = "libheif",
     .formats = {PictureFormat::kHeic, PictureFormat::kAvif},
     .reads = SourceUse::kBytes,
     .decode = HeifRow},
    kTgaCodec,
    kPcxCodec,
    kNetpbmCodec,
    kSgiCodec,
    kPsdCodec,
    kPspCodec,
    kPhotoCdCodec,
    kAutodeskCodec,
    kHaloCodec,
    kMetafileCodec,
    {.name = "SDL2_image",
     .formats = {PictureFormat::kBmp, PictureFormat::kXcf, PictureFormat::kQoi, PictureFormat::kIco,
                 PictureFormat::kCur, PictureFormat::kLbm, PictureFormat::kXpm, PictureFormat::kXv},
     .reads = SourceUse::kBytes,
     .decode = SdlImageRow},
};

DecodeResult DecodeFile(std::string_view path, const DecodeLimits& limits, PictureRowSink* sink) {
  std::error_code ec;
  const auto fs_path = files::U8Path(path);
  if (!std::filesystem::is_regular_file(fs_path, ec)) {
    return Refused("picture file not found: " + std::string(path));
  }
  const std::uintmax_t size = std::filesystem::file_size(fs_path, ec);
  if (ec) return Refused("cannot read the picture file: " + std::string(path));
  if (size > kMaxFileBytes) return Refused("picture file too large: " + std::string(path));
  if (size == 0) return Refused("empty picture file: " + std::string(path));
  PictureSource source;
  if (!source.Open(path, size))
    return Refused("cannot read the picture file: " + std::string(path));
  return DecodeWithCodecs(kCodecs, source, limits, sink);
}

DecodeResult Guarded(std::string_view path, const DecodeLimits& limits, PictureRowSink* sink) {
  try {
    return DecodeFile(path, limits, sink);
  } catch (const std::bad_alloc&) {
    return Refused("not enough memory to decode the picture");
  } catch (const std::length_error&) {
    return Refused("not enough memory to decode the picture");
  }
}

class PosixPictureDecoder final : public PictureDecoder {
 public:
  DecodeResult Decode(std::string_view path, const DecodeLimits& limits) override {
    return Guarded(path, limits, nullptr);
  }
  DecodeResult DecodeRows(std::string_view path, const DecodeLimits& limits,
                          PictureRowSink& sink) override {
    return Guarded(path, limits, &sink);
  }
};

}  // namespace

std::span<const PictureCodec> PosixPictureCodecs() {
  return kCodecs;
}

std::unique_ptr<PictureDecoder> CreatePosixPictureDecoder() {
  return std::make_unique<PosixPictureDecoder>();
}

}  // namespace velora::platform::posix
