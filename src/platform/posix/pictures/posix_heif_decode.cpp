// HEIC and AVIF through libheif (opened when first needed): the container's rotation
// and mirroring applied by libheif, an EXIF orientation only for files without them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/exif.h"
#include "platform/posix/pictures/posix_picture_codecs.h"
#include "platform/posix/pictures/posix_picture_libs.h"

namespace velora::platform::posix {
namespace {

using Bytes = std::span<const std::uint8_t>;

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

}  // namespace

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
  // libheif builds the whole picture: its planes as coded (up to three bytes a pixel, a
  // fourth for alpha, two each above 8 bits: counted at two) and the converted copy.
  const std::int64_t pixels = std::int64_t{declared_width} * declared_height;
  if (std::string memory =
          CheckPictureMemory(declared_width, declared_height,
                             pixels * ((has_alpha ? 4 : 3) * 2 + (has_alpha ? 4 : 3)), limits);
      !memory.empty()) {
    return Fail(memory);
  }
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

}  // namespace velora::platform::posix
