// JPEG through libjpeg. libjpeg reports fatal errors by calling error_exit, which must not
// return; ours longjmps back to the setjmp of the step that made the call. Each step is a
// function that holds no object with a destructor, so the jump skips nothing that needs
// cleaning up; the buffers live in the caller.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/exif.h"
#include "platform/posix/posix_picture_codecs.h"

// jpeglib.h expects FILE and size_t to be declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace velora::platform::posix {
namespace {

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are ignored (cameras write harmless ones) except the end of the data in the
// middle of the picture: a truncated file is refused rather than shown half grey.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) OnJpegError(info);
}

struct JpegSession {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  bool created = false;

  JpegSession() = default;
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;
  ~JpegSession() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

bool ReadHeader(JpegSession& s, const std::uint8_t* data, std::size_t size) {
  s.info.err = jpeg_std_error(&s.errors.pub);
  s.errors.pub.error_exit = OnJpegError;
  s.errors.pub.emit_message = OnJpegMessage;
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  jpeg_mem_src(&s.info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s.info, TRUE);
  return true;
}

bool CalcOutput(JpegSession& s) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_calc_output_dimensions(&s.info);
  return true;
}

// Decodes all rows; `rows` points at one row start per output line. CMYK pictures are
// read through `cmyk_row` (four bytes per pixel) and converted here.
bool ReadRows(JpegSession& s, std::uint8_t* const* rows, std::uint8_t* cmyk_row) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_start_decompress(&s.info);
  const bool inverted = s.info.saw_Adobe_marker;
  while (s.info.output_scanline < s.info.output_height) {
    const JDIMENSION line = s.info.output_scanline;
    if (cmyk_row == nullptr) {
      JSAMPARRAY at = const_cast<JSAMPARRAY>(rows + line);
      if (jpeg_read_scanlines(&s.info, at, s.info.output_height - line) == 0) return false;
      continue;
    }
    JSAMPROW one = cmyk_row;
    if (jpeg_read_scanlines(&s.info, &one, 1) != 1) return false;
    std::uint8_t* out = rows[line];
    for (JDIMENSION x = 0; x < s.info.output_width; ++x) {
      unsigned c = cmyk_row[x * 4], m = cmyk_row[x * 4 + 1], y = cmyk_row[x * 4 + 2],
               k = cmyk_row[x * 4 + 3];
      // Adobe writes CMYK inverted; plain CMYK is turned into the same form first.
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      out[x * 3] = static_cast<std::uint8_t>((y * k + 127) / 255);
      out[x * 3 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      out[x * 3 + 2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    }
  }
  jpeg_finish_decompress(&s.info);
  return true;
}

// The smallest of 1/8, 1/4, 1/2 that keeps the picture at least the wanted size, as a
// denominator; 1 when none does or no size is wanted.
int ChooseScale(std::int64_t width, std::int64_t height, std::int64_t want_w, std::int64_t want_h) {
  if (want_w <= 0 || want_h <= 0) return 1;
  for (int d : {8, 4, 2}) {
    if ((width + d - 1) / d >= want_w && (height + d - 1) / d >= want_h) return d;
  }
  return 1;
}

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

DecodeResult Damaged(const JpegSession& s) {
  return Fail(std::string("damaged JPEG: ") +
              (s.errors.message[0] != 0 ? s.errors.message : "the data ends early"));
}

}  // namespace

DecodeResult DecodeJpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  JpegSession s;
  if (!ReadHeader(s, bytes.data(), bytes.size())) return Damaged(s);
  if (std::string size = CheckPictureSize(s.info.image_width, s.info.image_height, limits);
      !size.empty()) {
    return Fail(size);
  }
  const int orientation = exif::ReadJpegOrientation(bytes).value_or(1);
  // The wanted size is that of the upright picture; the stored one may lie on its side.
  const bool swap = exif::OrientationSwapsAxes(orientation);
  const int denominator = ChooseScale(s.info.image_width, s.info.image_height,
                                      swap ? limits.want_height : limits.want_width,
                                      swap ? limits.want_width : limits.want_height);
  s.info.scale_num = 1;
  s.info.scale_denom = static_cast<unsigned>(denominator);
  const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  s.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  if (!CalcOutput(s)) return Damaged(s);

  DecodeResult result;
  DecodedPicture& p = result.picture;
  p.width = static_cast<std::int32_t>(s.info.output_width);
  p.height = static_cast<std::int32_t>(s.info.output_height);
  p.stride = (p.width * 3 + 3) & ~3;
  p.scale_denominator = denominator;
  p.format = "jpeg";
  p.pixels.resize(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height));
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(p.height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = p.pixels.data() + y * p.stride;
  std::vector<std::uint8_t> cmyk_row(cmyk ? static_cast<std::size_t>(p.width) * 4 : 0);
  if (!ReadRows(s, rows.data(), cmyk ? cmyk_row.data() : nullptr)) return Damaged(s);
  exif::ApplyOrientation(p, orientation);
  result.ok = true;
  return result;
}

}  // namespace velora::platform::posix
