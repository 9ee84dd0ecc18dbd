// The zip reader on any bytes: the central directory read, then every entry unpacked into
// a scratch folder under the reader's limits.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_files.h"
#include "host/zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small limits keep one input from writing much to the disk.
  velora::host::ZipLimits limits;
  limits.expansion_allowance = std::uint64_t{1} << 20;
  limits.max_entry_size = std::uint64_t{1} << 20;
  static const std::string folder = velora::fuzz::FreshScratchFolder("unzip");
  velora::host::ZipReader reader(limits);
  if (!reader.OpenBytes(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  (void)reader.UnpackAll(folder);
  velora::fuzz::EmptyFolder(folder);
  return 0;
}
