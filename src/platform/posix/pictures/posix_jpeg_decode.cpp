// JPEG through libjpeg. libjpeg reports fatal errors by calling error_exit, which must not
// return; ours longjmps back to the setjmp of the step that made the call. Each step is a
// function that holds no object with a destructor, so the jump skips nothing that needs
// cleaning up; the buffers live in the caller.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/exif.h"
#include "platform/posix/pictures/posix_picture_codecs.h"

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
  jpeg_progress_mgr progress{};
  const DecodeLimits* limits = nullptr;
  bool timed_out = false;
  bool created = false;
  // The first APP1 segment that holds EXIF data, after its "Exif\0\0" mark.
  std::vector<std::uint8_t> exif;
  bool exif_seen = false;

  JpegSession() = default;
  JpegSession(const JpegSession&) = delete;
  JpegSession& operator=(const JpegSession&) = delete;
  ~JpegSession() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Feeds libjpeg from the file in 64 KiB reads (its own file source reads 4 KiB at a
// time, which for an 8-megabyte photograph is two thousand system calls).
struct FileSource {
  jpeg_source_mgr pub;
  PictureSource* file;
  bool started;
  JOCTET buffer[65536];
};

void InitSource(j_decompress_ptr info) {
  reinterpret_cast<FileSource*>(info->src)->started = false;
}

boolean FillInputBuffer(j_decompress_ptr info) {
  auto* src = reinterpret_cast<FileSource*>(info->src);
  std::size_t n = src->file->Read(src->buffer, sizeof src->buffer);
  if (n == 0) {
    if (!src->started) ERREXIT(info, JERR_INPUT_EMPTY);
    // The data ends early: an end-of-image marker lets libjpeg finish, and the warning
    // turns the picture down (see OnJpegMessage).
    WARNMS(info, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->started = true;
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  auto* src = reinterpret_cast<FileSource*>(info->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    FillInputBuffer(info);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

constexpr std::uint8_t kExifMark[] = {'E', 'x', 'i', 'f', 0, 0};

// The next byte of the source; the source never suspends (at the end it gives an end
// marker), so this always has one.
std::uint8_t NextByte(j_decompress_ptr info) {
  jpeg_source_mgr* src = info->src;
  if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(info);
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// APP1 segments: the first that holds EXIF data is kept for the orientation; the others
// (XMP packets, which some photographs carry by the megabyte) are skipped unread.
boolean ReadApp1(j_decompress_ptr info) {
  auto* s = static_cast<JpegSession*>(info->client_data);
  long left = static_cast<long>(NextByte(info)) << 8;
  left += NextByte(info);
  left -= 2;
  if (left > 0 && !s->exif_seen) {
    std::uint8_t mark[sizeof kExifMark];
    const long n = std::min<long>(left, sizeof mark);
    for (long i = 0; i < n; ++i) mark[i] = NextByte(info);
    left -= n;
    if (n == sizeof mark && std::memcmp(mark, kExifMark, sizeof mark) == 0) {
      s->exif_seen = true;
      s->exif.resize(static_cast<std::size_t>(left));
      for (std::uint8_t& b : s->exif) b = NextByte(info);
      left = 0;
    }
  }
  if (left > 0) (*info->src->skip_input_data)(info, left);
  return TRUE;
}

// libjpeg's progress hook, called between scans and rows: the decode stops once its
// time is up.
void OnJpegProgress(j_common_ptr info) {
  auto* s = static_cast<JpegSession*>(info->client_data);
  if (s->limits != nullptr && DecodeTimeIsUp(*s->limits)) {
    s->timed_out = true;
    (*info->err->error_exit)(info);
  }
}

bool ReadHeader(JpegSession& s, PictureSource* file) {
  s.info.err = jpeg_std_error(&s.errors.pub);
  s.errors.pub.error_exit = OnJpegError;
  s.errors.pub.emit_message = OnJpegMessage;
  if (setjmp(s.errors.jump)) return false;
  jpeg_create_decompress(&s.info);
  s.created = true;
  // libjpeg holds no more than the bound (it has no backing store: a picture that needs
  // more is an error), and asks the clock as it goes.
  s.info.mem->max_memory_to_use = static_cast<long>(
      std::min<std::int64_t>(s.limits->max_bytes, std::numeric_limits<long>::max()));
  s.progress.progress_monitor = OnJpegProgress;
  s.info.progress = &s.progress;
  auto* src = static_cast<FileSource*>((*s.info.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&s.info), JPOOL_PERMANENT, sizeof(FileSource)));
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
  src->file = file;
  s.info.src = &src->pub;
  s.info.client_data = &s;
  jpeg_set_marker_processor(&s.info, JPEG_APP0 + 1, ReadApp1);
  jpeg_read_header(&s.info, TRUE);
  return true;
}

bool CalcOutput(JpegSession& s) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_calc_output_dimensions(&s.info);
  return true;
}

bool Start(JpegSession& s) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_start_decompress(&s.info);
  return true;
}

// Reads up to `count` rows; how many were read, 0 on error.
JDIMENSION ReadScanlines(JpegSession& s, JSAMPROW* rows, JDIMENSION count) {
  if (setjmp(s.errors.jump)) return 0;
  return jpeg_read_scanlines(&s.info, rows, count);
}

bool Finish(JpegSession& s) {
  if (setjmp(s.errors.jump)) return false;
  jpeg_finish_decompress(&s.info);
  return true;
}

// The orientation of the first APP1 segment that holds EXIF data; 1 when there is none.
int SavedOrientation(const JpegSession& s) {
  if (!s.exif_seen) return 1;
  return exif::ReadExifOrientation({s.exif.data(), s.exif.size()}).value_or(1);
}

// Adobe writes CMYK inverted; plain CMYK is turned into the same form first.
void CmykToBgr(const std::uint8_t* in, std::uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
  }
}

// Decodes every row into `rows` (one row start per output line).
bool ReadAllRows(JpegSession& s, std::uint8_t* const* rows, bool cmyk) {
  const bool inverted = s.info.saw_Adobe_marker;
  std::vector<std::uint8_t> cmyk_row(cmyk ? static_cast<std::size_t>(s.info.output_width) * 4 : 0);
  while (s.info.output_scanline < s.info.output_height) {
    const JDIMENSION line = s.info.output_scanline;
    if (!cmyk) {
      JSAMPROW* at = const_cast<JSAMPROW*>(rows + line);
      if (ReadScanlines(s, at, s.info.output_height - line) == 0) return false;
      continue;
    }
    JSAMPROW one = cmyk_row.data();
    if (ReadScanlines(s, &one, 1) != 1) return false;
    CmykToBgr(cmyk_row.data(), rows[line], s.info.output_width, inverted);
  }
  return Finish(s);
}

// Decodes the rows in bands straight into the sink.
bool StreamRows(JpegSession& s, PictureRowSink& sink) {
  constexpr JDIMENSION kBand = 16;
  const std::size_t stride = static_cast<std::size_t>(s.info.output_width) * 3;
  std::vector<std::uint8_t> band(stride * kBand);
  JSAMPROW rows[kBand];
  for (JDIMENSION i = 0; i < kBand; ++i) rows[i] = band.data() + i * stride;
  sink.Begin(static_cast<std::int32_t>(s.info.output_width),
             static_cast<std::int32_t>(s.info.output_height), false);
  while (s.info.output_scanline < s.info.output_height) {
    const JDIMENSION first = s.info.output_scanline;
    const JDIMENSION want = std::min(kBand, s.info.output_height - first);
    JDIMENSION got = 0;
    while (got < want) {
      const JDIMENSION n = ReadScanlines(s, rows + got, want - got);
      if (n == 0) return false;
      got += n;
    }
    sink.Rows(static_cast<std::int32_t>(first), static_cast<std::int32_t>(got), band.data(),
              static_cast<std::ptrdiff_t>(stride), nullptr);
  }
  return Finish(s);
}

// The smallest scale M/8 (M from 1 to 8) at which the picture stays at least the wanted
// size, as M; 8 when no size is wanted. libjpeg decodes at any such scale straight from
// the coefficients (an M x M inverse transform per block), and a scaled side is the
// stored one times M/8 rounded up.
int ChooseEighths(std::int64_t width, std::int64_t height, std::int64_t want_w,
                  std::int64_t want_h) {
  if (want_w <= 0 || want_h <= 0) return 8;
  for (int m = 1; m < 8; ++m) {
    if ((width * m + 7) / 8 >= want_w && (height * m + 7) / 8 >= want_h) return m;
  }
  return 8;
}

DecodeResult Fail(std::string text) {
  DecodeResult r;
  r.error = std::move(text);
  return r;
}

DecodeResult Damaged(const JpegSession& s) {
  if (s.timed_out) return TookTooLong(*s.limits);
  if (s.errors.pub.msg_code == JERR_NO_BACKING_STORE) {
    return Fail(CheckPictureMemory(s.info.image_width, s.info.image_height, s.limits->max_bytes + 1,
                                   *s.limits));
  }
  return Fail(std::string("damaged JPEG: ") +
              (s.errors.message[0] != 0 ? s.errors.message : "the data ends early"));
}

// The bytes libjpeg holds for a picture of several scans (progressive, or coded in
// several passes): every block's coefficients, two bytes each, over the whole picture.
std::int64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&info))) return 0;
  std::int64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    const std::int64_t w = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor;
    const std::int64_t h = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor;
    bytes += w * comp.h_samp_factor * h * comp.v_samp_factor * DCTSIZE2 * 2;
  }
  return bytes;
}

}  // namespace

DecodeResult DecodeJpeg(PictureSource& file, const DecodeLimits& limits, PictureRowSink* sink) {
  JpegSession s;
  s.limits = &limits;
  if (!ReadHeader(s, &file)) return Damaged(s);
  if (std::string size = CheckPictureSize(s.info.image_width, s.info.image_height, limits);
      !size.empty()) {
    return Fail(size);
  }
  if (std::string memory = CheckPictureMemory(s.info.image_width, s.info.image_height,
                                              CoefficientBytes(s.info), limits);
      !memory.empty()) {
    return Fail(memory);
  }
  const int orientation = SavedOrientation(s);
  // The wanted size is that of the upright picture; the stored one may lie on its side.
  // A picture that is going to be fitted needs to be only as large as its fitted size.
  const bool swap = exif::OrientationSwapsAxes(orientation);
  const std::int64_t upright_w = swap ? s.info.image_height : s.info.image_width;
  const std::int64_t upright_h = swap ? s.info.image_width : s.info.image_height;
  const auto [need_w, need_h] = limits.fit_inside ? FittedInside(upright_w, upright_h, limits)
                                                  : std::pair<std::int64_t, std::int64_t>{
                                                        limits.want_width, limits.want_height};
  const int eighths = ChooseEighths(s.info.image_width, s.info.image_height, swap ? need_h : need_w,
                                    swap ? need_w : need_h);
  s.info.scale_num = static_cast<unsigned>(eighths);
  s.info.scale_denom = 8;
  const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  s.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  if (!CalcOutput(s)) return Damaged(s);

  DecodeResult result;
  DecodedPicture& p = result.picture;
  p.width = static_cast<std::int32_t>(s.info.output_width);
  p.height = static_cast<std::int32_t>(s.info.output_height);
  p.stride = (p.width * 3 + 3) & ~3;
  p.scale_eighths = eighths;
  p.format = "jpeg";
  if (!Start(s)) return Damaged(s);
  // Upright colour pictures go to a sink as they are decoded; the rest is decoded whole,
  // turned, and then handed over.
  if (sink != nullptr && orientation == 1 && !cmyk) {
    if (!StreamRows(s, *sink)) return Damaged(s);
    result.ok = true;
    return result;
  }
  if (sink != nullptr) {
    const std::int64_t whole = std::int64_t{p.stride} * p.height + CoefficientBytes(s.info);
    if (std::string memory = CheckPictureMemory(p.width, p.height, whole, limits);
        !memory.empty()) {
      return Fail(memory);
    }
  }
  p.pixels.resize(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height));
  ClearRowPadding(p);
  std::vector<std::uint8_t*> rows(static_cast<std::size_t>(p.height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = p.pixels.data() + y * p.stride;
  if (!ReadAllRows(s, rows.data(), cmyk)) return Damaged(s);
  ApplyOrientation(p, orientation);
  if (sink != nullptr) DeliverRows(p, *sink);
  result.ok = true;
  return result;
}

}  // namespace velora::platform::posix
