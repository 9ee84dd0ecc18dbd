// libheif, libwebp, libtiff and SDL2_image, opened the first time a picture needs them
// rather than when the program starts: between them and the codecs they bring (HEVC, AV1,
// JBIG, LERC, ZSTD) they are tens of megabytes of libraries that a show of JPEG photographs never
// touches, and loading them would delay every start of the saver.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <libheif/heif.h>
#include <tiffio.h>

#include "platform/common/codec_webp.h"

namespace velora::platform::posix {

struct HeifLibrary {
  decltype(&heif_context_alloc) context_alloc;
  decltype(&heif_context_free) context_free;
  decltype(&heif_context_read_from_memory_without_copy) context_read_from_memory_without_copy;
  decltype(&heif_context_get_primary_image_handle) context_get_primary_image_handle;
  decltype(&heif_context_set_maximum_image_size_limit) context_set_maximum_image_size_limit;
  decltype(&heif_image_handle_release) image_handle_release;
  decltype(&heif_image_handle_get_width) image_handle_get_width;
  decltype(&heif_image_handle_get_height) image_handle_get_height;
  decltype(&heif_image_handle_has_alpha_channel) image_handle_has_alpha_channel;
  decltype(&heif_image_handle_get_list_of_metadata_block_IDs)
      image_handle_get_list_of_metadata_block_IDs;
  decltype(&heif_image_handle_get_metadata_size) image_handle_get_metadata_size;
  decltype(&heif_image_handle_get_metadata) image_handle_get_metadata;
  decltype(&heif_decoding_options_alloc) decoding_options_alloc;
  decltype(&heif_decoding_options_free) decoding_options_free;
  decltype(&heif_decode_image) decode_image;
  decltype(&heif_image_release) image_release;
  decltype(&heif_image_get_plane_readonly) image_get_plane_readonly;
  decltype(&heif_image_get_width) image_get_width;
  decltype(&heif_image_get_height) image_get_height;
};

// libtiff, each file opened with its own error handler and allocation limit.
struct TiffLibrary {
  decltype(&TIFFOpenOptionsAlloc) OpenOptionsAlloc;
  decltype(&TIFFOpenOptionsFree) OpenOptionsFree;
  decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
  decltype(&TIFFClientOpenExt) ClientOpenExt;
  decltype(&TIFFClose) Close;
  decltype(&TIFFGetField) GetField;
  decltype(&TIFFGetFieldDefaulted) GetFieldDefaulted;
  decltype(&TIFFSetField) SetField;
  decltype(&TIFFIsTiled) IsTiled;
  decltype(&TIFFScanlineSize64) ScanlineSize64;
  decltype(&TIFFTileSize64) TileSize64;
  decltype(&TIFFReadScanline) ReadScanline;
  decltype(&TIFFReadTile) ReadTile;
  decltype(&TIFFRGBAImageOK) RGBAImageOK;
  decltype(&TIFFRGBAImageBegin) RGBAImageBegin;
  decltype(&TIFFRGBAImageGet) RGBAImageGet;
  decltype(&TIFFRGBAImageEnd) RGBAImageEnd;
};

// SDL2_image with the few SDL2 functions the decoder calls on its surfaces (looked up
// through SDL2_image, which depends on SDL2), so a program that shows no windows does
// not load SDL2 for pictures either.
struct SdlImageLibrary {
  decltype(&IMG_LoadTyped_RW) LoadTyped_RW;
  decltype(&SDL_RWFromConstMem) RWFromConstMem;
  decltype(&SDL_FreeSurface) FreeSurface;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_HasColorKey) HasColorKey;
  decltype(&SDL_GetColorKey) GetColorKey;
  decltype(&SDL_ConvertPixels) ConvertPixels;
  decltype(&SDL_LockSurface) LockSurface;
  decltype(&SDL_UnlockSurface) UnlockSurface;
};

// The library, opened on the first call (from any thread); nullptr when it is not
// installed or lacks a function, and then on every later call too.
const HeifLibrary* Heif();
const WebpLibrary* Webp();
const TiffLibrary* Tiff();
const SdlImageLibrary* SdlImage();

}  // namespace velora::platform::posix
