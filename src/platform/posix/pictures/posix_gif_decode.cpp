// GIF through giflib: the first frame, at the size of its own rectangle (not the logical
// screen around it), its rows converted from the palette on their way to the sink. The
// transparent index of the frame's graphic control block gives alpha 0.
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/pictures/posix_picture_codecs.h"

namespace velora::platform::posix {
namespace {

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

int ReadFromFile(GifFileType* gif, GifByteType* into, int count) {
  auto* file = static_cast<PictureSource*>(gif->UserData);
  return static_cast<int>(file->Read(into, static_cast<std::size_t>(count)));
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

DecodeResult Damaged(int code) {
  const char* text = GifErrorString(code);
  return Fail(std::string("damaged GIF: ") + (text != nullptr ? text : "unreadable data"));
}

// The transparent index of a graphic control extension; the other extensions are passed
// over. Leaves `transparent` as it is when the block says none.
bool ReadExtension(GifFileType* gif, std::optional<int>& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor != NO_TRANSPARENT_COLOR
                        ? std::optional<int>(control.TransparentColor)
                        : std::nullopt;
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// The row of the frame that the n-th row stored in an interlaced frame belongs to: every
// eighth row from 0, every eighth from 4, every fourth from 2, then every second from 1.
std::int32_t InterlacedRow(std::int32_t n, std::int32_t height) {
  constexpr std::int32_t kStart[4] = {0, 4, 2, 1};
  constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const std::int32_t rows =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return height;  // not reached for n < height
}

// Palette indices to blue, green, red and (with a transparent index) alpha.
void FromIndices(const GifByteType* in, std::int32_t width, const ColorMapObject& colours,
                 std::optional<int> transparent, std::uint8_t* bgr, std::uint8_t* alpha) {
  for (std::int32_t x = 0; x < width; ++x, bgr += 3) {
    const int index = in[x];
    if (index < colours.ColorCount) {
      const GifColorType& c = colours.Colors[index];
      bgr[0] = c.Blue;
      bgr[1] = c.Green;
      bgr[2] = c.Red;
    } else {
      bgr[0] = bgr[1] = bgr[2] = 0;
    }
    if (alpha != nullptr) alpha[x] = transparent && index == *transparent ? 0 : 255;
  }
}

}  // namespace

DecodeResult DecodeGif(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&file, ReadFromFile, &error));
  if (!gif) return Damaged(error);
  std::optional<int> transparent;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return Damaged(gif->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record == TERMINATE_RECORD_TYPE) return Fail("damaged GIF: it holds no picture");
    if (record == EXTENSION_RECORD_TYPE && !ReadExtension(gif.get(), transparent)) {
      return Damaged(gif->Error);
    }
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Damaged(gif->Error);
  const GifImageDesc& frame = gif->Image;
  if (std::string refused = CheckPictureSize(frame.Width, frame.Height, limits); !refused.empty()) {
    return Fail(refused);
  }
  // A frame without a colour table of its own or a global one shows black.
  static const ColorMapObject kNoColours{};
  const ColorMapObject* colours = frame.ColorMap != nullptr   ? frame.ColorMap
                                  : gif->SColorMap != nullptr ? gif->SColorMap
                                                              : &kNoColours;
  const std::int32_t width = frame.Width;
  const std::int32_t height = frame.Height;
  const bool has_alpha = transparent.has_value();

  // An interlaced frame stores its rows in four passes: its indices (one byte a pixel)
  // are gathered whole first. The rows of the others are converted as they come. The
  // buffer is not cleared: every row is written before it is read, and memory the rows
  // never reach (a file that ends early) is never touched.
  const bool interlaced = frame.Interlace;
  if (interlaced) {
    if (std::string memory =
            CheckPictureMemory(width, height, std::int64_t{width} * height, limits);
        !memory.empty()) {
      return Fail(memory);
    }
  }
  const auto indices = std::make_unique_for_overwrite<GifByteType[]>(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(interlaced ? height : kBandRows));
  if (interlaced) {
    for (std::int32_t n = 0; n < height; ++n) {
      const std::int32_t y = InterlacedRow(n, height);
      if (DGifGetLine(gif.get(), indices.get() + static_cast<std::size_t>(y) * width, width) ==
          GIF_ERROR) {
        return Damaged(gif->Error);
      }
      if ((n & 255) == 255 && DecodeTimeIsUp(limits)) return TookTooLong(limits);
    }
  }
  RowBand band(width, has_alpha);
  sink.Begin(width, height, has_alpha);
  for (std::int32_t first = 0; first < height; first += kBandRows) {
    const std::int32_t count = std::min(kBandRows, height - first);
    for (std::int32_t i = 0; i < count; ++i) {
      GifByteType* row =
          indices.get() + static_cast<std::size_t>(interlaced ? first + i : i) * width;
      if (!interlaced && DGifGetLine(gif.get(), row, width) == GIF_ERROR) {
        return Damaged(gif->Error);
      }
      FromIndices(row, width, *colours, transparent, band.Pixels(i), band.Alpha(i));
    }
    band.Hand(sink, first, count);
    if (DecodeTimeIsUp(limits)) return TookTooLong(limits);
  }
  return Streamed(width, height);
}

}  // namespace velora::platform::posix
