// PNG through libpng. libpng reports fatal errors by calling its error function, which
// must not return; ours longjmps back to the setjmp of the step that made the call. Each
// step is a function that holds no object with a destructor, so the jump skips nothing
// that needs cleaning up; the buffers live in the caller, and the sink is called only
// between steps.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/pictures/posix_picture_codecs.h"

namespace velora::platform::posix {
namespace {

struct PngSession {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const DecodeLimits* limits = nullptr;
  bool timed_out = false;
  char message[200] = {};

  PngSession() = default;
  PngSession(const PngSession&) = delete;
  PngSession& operator=(const PngSession&) = delete;
  ~PngSession() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void OnPngError(png_structp png, png_const_charp text) {
  auto* s = static_cast<PngSession*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", text != nullptr ? text : "");
  png_longjmp(png, 1);
}

// Warnings (an unknown or damaged ancillary chunk) leave the picture as it is.
void OnPngWarning(png_structp, png_const_charp) {}

// Called after every row libpng reads (of every pass): the decode stops once its time
// is up.
void OnPngRow(png_structp png, png_uint_32, int) {
  auto* s = static_cast<PngSession*>(png_get_error_ptr(png));
  if (s->limits != nullptr && DecodeTimeIsUp(*s->limits)) {
    s->timed_out = true;
    png_error(png, "time");
  }
}

// libpng's reads: all the bytes asked for, or its "Read Error" as its own file reader
// reports a file that ends early.
void ReadFromSource(png_structp png, png_bytep into, png_size_t count) {
  auto* file = static_cast<PictureSource*>(png_get_io_ptr(png));
  if (file->Read(into, count) != count) png_error(png, "Read Error");
}

// The picture's size and the transformations to blue, green, red (and alpha) bytes of
// 8 bits; the number of interlace passes in `passes`, 0 on error.
bool ReadInfo(PngSession& s, PictureSource& file, int& passes) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_set_read_fn(s.png, &file, ReadFromSource);
  png_read_info(s.png, s.info);
  const int type = png_get_color_type(s.png, s.info);
  png_set_expand(s.png);  // palette to colours, small grey levels to bytes, tRNS to alpha
  png_set_strip_16(s.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s.png);
  png_set_bgr(s.png);
  passes = png_set_interlace_handling(s.png);
  png_read_update_info(s.png, s.info);
  return true;
}

// Reads the next `count` rows of a picture stored without interlacing.
bool ReadRows(PngSession& s, std::uint8_t* const* rows, std::int32_t count) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  for (std::int32_t i = 0; i < count; ++i) png_read_row(s.png, rows[i], nullptr);
  return true;
}

// Reads an interlaced picture whole (every pass over every row).
bool ReadImage(PngSession& s, std::uint8_t* const* rows) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_image(s.png, const_cast<png_bytepp>(rows));
  return true;
}

// Reads what follows the pixels, so that a file cut off after them is noticed too.
bool ReadEnd(PngSession& s) {
  if (setjmp(png_jmpbuf(s.png))) return false;
  png_read_end(s.png, nullptr);
  return true;
}

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

DecodeResult Damaged(const PngSession& s) {
  if (s.timed_out) return TookTooLong(*s.limits);
  return Fail(std::string("damaged PNG: ") +
              (s.message[0] != 0 ? s.message : "the data ends early"));
}

}  // namespace

DecodeResult DecodePng(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  PngSession s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError, OnPngWarning);
  if (s.png == nullptr) return Fail("not enough memory to decode the picture");
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) return Fail("not enough memory to decode the picture");
  // The limits are checked here, on the size in the header, rather than by libpng.
  png_set_user_limits(s.png, 0x7fffffff, 0x7fffffff);
  // No chunk of the file is held beyond the memory bound, and text (which the show does
  // not read, and which may be compressed a thousand to one) is passed over unread.
  s.limits = &limits;
  png_set_chunk_malloc_max(s.png, static_cast<png_alloc_size_t>(limits.max_bytes));
  static constexpr png_byte kText[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X',
                                       't', 0,   'i', 'T', 'X', 't', 0};
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
  png_set_read_status_fn(s.png, OnPngRow);
  int passes = 0;
  if (!ReadInfo(s, file, passes)) return Damaged(s);
  const auto width = static_cast<std::int32_t>(png_get_image_width(s.png, s.info));
  const auto height = static_cast<std::int32_t>(png_get_image_height(s.png, s.info));
  if (std::string refused = CheckPictureSize(png_get_image_width(s.png, s.info),
                                             png_get_image_height(s.png, s.info), limits);
      !refused.empty()) {
    return Fail(refused);
  }
  const bool has_alpha = png_get_channels(s.png, s.info) == 4;
  const std::size_t in_stride = static_cast<std::size_t>(width) * (has_alpha ? 4 : 3);
  // An interlaced picture is held whole (its last pass touches every row).
  if (passes > 1) {
    if (std::string memory = CheckPictureMemory(
            width, height, static_cast<std::int64_t>(in_stride) * height, limits);
        !memory.empty()) {
      return Fail(memory);
    }
  }

  RowBand band(width, has_alpha);
  // Rows arrive in libpng's layout; without alpha that is the band's own.
  const std::int32_t held = passes > 1 ? height : (has_alpha ? kBandRows : 0);
  std::vector<std::uint8_t> raw(in_stride * static_cast<std::size_t>(held));
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(std::max(held, kBandRows)));
  if (passes > 1) {
    for (std::int32_t y = 0; y < height; ++y) rows[y] = raw.data() + y * in_stride;
    if (!ReadImage(s, rows.data())) return Damaged(s);
  }
  sink.Begin(width, height, has_alpha);
  for (std::int32_t first = 0; first < height; first += kBandRows) {
    const std::int32_t count = std::min(kBandRows, height - first);
    const std::uint8_t* const* from = rows.data() + (passes > 1 ? first : 0);
    if (passes == 1) {
      for (std::int32_t i = 0; i < count; ++i) {
        rows[i] = has_alpha ? raw.data() + i * in_stride : band.Pixels(i);
      }
      if (!ReadRows(s, rows.data(), count)) return Damaged(s);
    }
    if (passes == 1 && DecodeTimeIsUp(limits)) return TookTooLong(limits);
    if (has_alpha) {
      for (std::int32_t i = 0; i < count; ++i) {
        SplitBgra(from[i], width, band.Pixels(i), band.Alpha(i));
      }
    } else if (passes > 1) {
      for (std::int32_t i = 0; i < count; ++i) {
        std::memcpy(band.Pixels(i), from[i], in_stride);
      }
    }
    band.Hand(sink, first, count);
  }
  if (!ReadEnd(s)) return Damaged(s);
  return Streamed(width, height);
}

}  // namespace velora::platform::posix
