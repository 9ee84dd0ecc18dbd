// The picture libraries that are opened on first use: libheif, libwebp, libtiff and
// SDL2_image.
#include "platform/posix/pictures/posix_picture_libs.h"

#include "platform/posix/libraries/posix_lazy_library.h"

namespace velora::platform::posix {
namespace {

using lazy::Bind;
using lazy::Open;

// Fills a function-local static table and returns its address, so the pointer stays valid for the
// rest of the run. The function takes no lock of its own: it writes the table on each call and
// relies on Heif() calling it just once, from the initialiser of a static.
const HeifLibrary* OpenHeif() {
  static HeifLibrary lib;
  // The name with the ABI number comes first, since the pointer types in the table are taken from
  // the headers this was built with. The plain name is the second choice.
  void* h = Open({"libheif.so.1", "libheif.so"});
  if (h == nullptr) return nullptr;
  // The chain stops at the first name that fails to bind, so the fields after it keep the null
  // they got as part of a static object. A new field in HeifLibrary needs its own Bind here, or it
  // stays null in a table that is reported as usable.
  const bool ok =
      Bind(h, "heif_context_alloc", lib.context_alloc) &&
      Bind(h, "heif_context_free", lib.context_free) &&
      Bind(h, "heif_context_read_from_memory_without_copy",
           lib.context_read_from_memory_without_copy) &&
      Bind(h, "heif_context_get_primary_image_handle", lib.context_get_primary_image_handle) &&
      Bind(h, "heif_context_set_maximum_image_size_limit",
           lib.context_set_maximum_image_size_limit) &&
      Bind(h, "heif_image_handle_release", lib.image_handle_release) &&
      Bind(h, "heif_image_handle_get_width", lib.image_handle_get_width) &&
      Bind(h, "heif_image_handle_get_height", lib.image_handle_get_height) &&
      Bind(h, "heif_image_handle_has_alpha_channel", lib.image_handle_has_alpha_channel) &&
      Bind(h, "heif_image_handle_get_list_of_metadata_block_IDs",
           lib.image_handle_get_list_of_metadata_block_IDs) &&
      Bind(h, "heif_image_handle_get_metadata_size", lib.image_handle_get_metadata_size) &&
      Bind(h, "heif_image_handle_get_metadata", lib.image_handle_get_metadata) &&
      Bind(h, "heif_decoding_options_alloc", lib.decoding_options_alloc) &&
      Bind(h, "heif_decoding_options_free", lib.decoding_options_free) &&
      Bind(h, "heif_decode_image", lib.decode_image) &&
      Bind(h, "heif_image_release", lib.image_release) &&
      Bind(h, "heif_image_get_plane_readonly", lib.image_get_plane_readonly) &&
      Bind(h, "heif_image_get_width", lib.image_get_width) &&
      Bind(h, "heif_image_get_height", lib.image_get_height);
  // A half-filled table never leaves this function, so callers test one pointer and not each
  // field.
  return ok ? &lib : nullptr;
}

const WebpLibrary* OpenWebp() {
  static WebpLibrary lib;
  void* h = Open({"libwebp.so.7", "libwebp.so"});
  if (h == nullptr) return nullptr;
  // The two names ending in Internal are the symbols libwebp exports. WebPGetFeatures and
  // WebPInitDecoderConfig are inline functions in its header that pass an ABI version on to them,
  // so they can't be looked up by name.
  const bool ok = Bind(h, "WebPGetFeaturesInternal", lib.GetFeaturesInternal) &&
                  Bind(h, "WebPInitDecoderConfigInternal", lib.InitDecoderConfigInternal) &&
                  Bind(h, "WebPIDecode", lib.IDecode) && Bind(h, "WebPIAppend", lib.IAppend) &&
                  Bind(h, "WebPIDecGetRGB", lib.IDecGetRGB) &&
                  Bind(h, "WebPIDelete", lib.IDelete) &&
                  Bind(h, "WebPFreeDecBuffer", lib.FreeDecBuffer);
  return ok ? &lib : nullptr;
}

const TiffLibrary* OpenTiff() {
  static TiffLibrary lib;
  void* h = Open({"libtiff.so.6", "libtiff.so"});
  if (h == nullptr) return nullptr;
  // The TIFFOpenOptions calls and TIFFClientOpenExt are required like the rest. A libtiff that
  // lacks them counts as absent, even if it could read the file through its older calls.
  const bool ok =
      Bind(h, "TIFFOpenOptionsAlloc", lib.OpenOptionsAlloc) &&
      Bind(h, "TIFFOpenOptionsFree", lib.OpenOptionsFree) &&
      Bind(h, "TIFFOpenOptionsSetMaxSingleMemAlloc", lib.OpenOptionsSetMaxSingleMemAlloc) &&
      Bind(h, "TIFFOpenOptionsSetErrorHandlerExtR", lib.OpenOptionsSetErrorHandlerExtR) &&
      Bind(h, "TIFFOpenOptionsSetWarningHandlerExtR", lib.OpenOptionsSetWarningHandlerExtR) &&
      Bind(h, "TIFFClientOpenExt", lib.ClientOpenExt) && Bind(h, "TIFFClose", lib.Close) &&
      Bind(h, "TIFFGetField", lib.GetField) &&
      Bind(h, "TIFFGetFieldDefaulted", lib.GetFieldDefaulted) &&
      Bind(h, "TIFFSetField", lib.SetField) && Bind(h, "TIFFIsTiled", lib.IsTiled) &&
      Bind(h, "TIFFScanlineSize64", lib.ScanlineSize64) &&
      Bind(h, "TIFFTileSize64", lib.TileSize64) && Bind(h, "TIFFReadScanline", lib.ReadScanline) &&
      Bind(h, "TIFFReadTile", lib.ReadTile) && Bind(h, "TIFFRGBAImageOK", lib.RGBAImageOK) &&
      Bind(h, "TIFFRGBAImageBegin", lib.RGBAImageBegin) &&
      Bind(h, "TIFFRGBAImageGet", lib.RGBAImageGet) &&
      Bind(h, "TIFFRGBAImageEnd", lib.RGBAImageEnd);
  return ok ? &lib : nullptr;
}

const SdlImageLibrary* OpenSdlImage() {
  static SdlImageLibrary lib;
  void* h = Open({"libSDL2_image-2.0.so.0", "libSDL2_image.so"});
  if (h == nullptr) return nullptr;
  // Both the IMG_ and the SDL_ names are looked up through the one handle. SDL_MUSTLOCK and the
  // SDL_PIXELFORMAT tests used on the surfaces are macros, so they need no entry here.
  const bool ok =
      Bind(h, "IMG_LoadTyped_RW", lib.LoadTyped_RW) &&
      Bind(h, "SDL_RWFromConstMem", lib.RWFromConstMem) &&
      Bind(h, "SDL_FreeSurface", lib.FreeSurface) && Bind(h, "SDL_GetError", lib.GetError) &&
      Bind(h, "SDL_HasColorKey", lib.HasColorKey) && Bind(h, "SDL_GetColorKey", lib.GetColorKey) &&
      Bind(h, "SDL_ConvertPixels", lib.ConvertPixels) &&
      Bind(h, "SDL_LockSurface", lib.LockSurface) &&
      Bind(h, "SDL_UnlockSurface", lib.UnlockSurface);
  return ok ? &lib : nullptr;
}

}  // namespace

// Two statics work together: the table inside OpenHeif() and this pointer to it. The pointer is
// set even when opening fails, so a nullptr is remembered and the search is not repeated for each
// picture.
const HeifLibrary* Heif() {
  static const HeifLibrary* const lib = OpenHeif();  // thread-safe, once
  return lib;
}

// WebpRow passes this result on to DecodeWebp without testing it, so nullptr reaches the decoder
// too.
const WebpLibrary* Webp() {
  static const WebpLibrary* const lib = OpenWebp();
  return lib;
}

const TiffLibrary* Tiff() {
  static const TiffLibrary* const lib = OpenTiff();
  return lib;
}

// DecodeWithSdlImage tests the result before anything else and turns nullptr into an error text.
const SdlImageLibrary* SdlImage() {
  static const SdlImageLibrary* const lib = OpenSdlImage();
  return lib;
}

}  // namespace velora::platform::posix
