// The EXIF reader on any bytes, as a JPEG file, a TIFF block and a HEIF file.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)velora::exif::ReadJpegOrientation(bytes);
  (void)velora::exif::ReadExifOrientation(bytes);
  (void)velora::exif::ReadHeifExifOrientation(bytes);
  (void)velora::exif::HeifHasTransformations(bytes);
  return 0;
}
