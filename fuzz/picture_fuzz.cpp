// One picture format through the posix decoder and the show's loader, with the limits the
// show uses for a small screen. Each format's target keeps only inputs that carry its own
// signature, so its run is spent inside that decoder; the format is chosen when the
// target is built (VELORA_FUZZ_FORMAT, with the scratch file's name VELORA_FUZZ_NAME).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_files.h"
#include "platform/posix/pictures/posix_pictures.h"
#include "slideshow/picture_loader.h"

namespace {

bool Starts(std::string_view b, std::string_view prefix, std::size_t at = 0) {
  return b.size() >= at + prefix.size() && b.substr(at, prefix.size()) == prefix;
}

bool IsWantedFormat(std::string_view b, std::string_view format) {
  using namespace std::string_view_literals;
  if (format == "jpeg") return Starts(b, "\xFF\xD8\xFF"sv);
  if (format == "png") return Starts(b, "\x89PNG\r\n\x1a\n"sv);
  if (format == "gif") return Starts(b, "GIF87a"sv) || Starts(b, "GIF89a"sv);
  if (format == "webp") return Starts(b, "RIFF"sv) && Starts(b, "WEBP"sv, 8);
  if (format == "heic") return Starts(b, "ftyp"sv, 4);
  if (format == "tiff") return Starts(b, "II*\0"sv) || Starts(b, "MM\0*"sv);
  if (format == "bmp") return Starts(b, "BM"sv);
  if (format == "ico") return Starts(b, "\0\0\1\0"sv) || Starts(b, "\0\0\2\0"sv);
  // The portable codecs. Targa and Dr. Halo pictures have no signature: every input is
  // one (its scratch file is named as one).
  if (format == "tga" || format == "cut") return b.size() >= 6;
  if (format == "pcx") return Starts(b, "\x0a"sv);
  if (format == "netpbm") return b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7';
  if (format == "sgi") return Starts(b, "\x01\xda"sv);
  if (format == "psd") return Starts(b, "8BPS"sv);
  if (format == "psp") return Starts(b, "Paint Shop Pro Image File\n\x1a"sv);
  if (format == "pcd") return Starts(b, "PCD_IPI"sv, 2048);
  if (format == "autodesk") {
    return Starts(b, "\x19\x91"sv) || Starts(b, "\x11\xaf"sv, 4) || Starts(b, "\x12\xaf"sv, 4);
  }
  if (format == "metafile") {
    return Starts(b, "\xd7\xcd\xc6\x9a"sv) || Starts(b, "\x01\x00\x09\x00"sv) ||
           Starts(b, " EMF"sv, 40);
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<velora::platform::PictureDecoder> decoder =
      velora::platform::posix::CreatePosixPictureDecoder();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!IsWantedFormat(bytes, VELORA_FUZZ_FORMAT)) return -1;  // not kept in the corpus
  // A name that asks for transparency to be composed, so that path runs too (and names
  // a Targa or Dr. Halo picture as one).
  const std::string path = velora::fuzz::WriteScratch(VELORA_FUZZ_NAME, data, size);
  velora::platform::DecodeLimits limits;
  limits.want_width = 320;
  limits.want_height = 240;
  (void)velora::slideshow::LoadPictureByExtension(decoder.get(), path, 0x00336699u, limits);
  return 0;
}
