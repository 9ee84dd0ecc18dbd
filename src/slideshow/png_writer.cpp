// The PNG encoder of frames: chunks, zlib stream and CRC.
#include "slideshow/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "common/files.h"

namespace velora::slideshow {

namespace {

using transitions::ConstBitmapView;

// Turns a bottom-level B, G, R bitmap into a complete PNG byte string in memory and, on request,
// stores it as a file. Each row is reordered to R, G, B, tried with the five filters below, and
// kept in its cheapest form; the filtered rows are then deflated in one call and wrapped in
// chunks. The enumerator values are themselves written as each row's filter byte, so they must
// keep these numbers. An empty string is the encoder's failure signal, which the file writer turns
// into an error text.
enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Most significant byte first, as PNG requires: 258 is appended as 0, 0, 1, 2.
void PutU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16 & 0xFF));
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

// A chunk: length, type, data and the CRC over type and data.
void PutChunk(std::string& out, const char (&type)[5], std::string_view data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, because the CRC leaves the length out.
  const std::size_t type_at = out.size();
  out.append(type, 4);
  out.append(data);
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(out.data() + type_at);
  std::size_t n = out.size() - type_at;
  while (n > 0) {
    // crc32 takes a 32-bit count, so longer data is fed in parts of at most 1 GiB.
    const auto part = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    crc = crc32(crc, p, part);
    p += part;
    n -= part;
  }
  PutU32(out, static_cast<std::uint32_t>(crc));
}

// Picks the neighbour (a left, b above, c above left) nearest to a + b - c. With 10, 20, 15 the
// estimate is 15 and c wins. Ties must go to a, then b, or decoders would rebuild different bytes.
std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  if (pb <= pc) return static_cast<std::uint8_t>(b);
  return static_cast<std::uint8_t>(c);
}

// Filters one RGB row (`cur`, `prev` the row above or zeros) into `out` with the filter.
void FilterRow(Filter f, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
               std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    // Three bytes back is the same channel of the pixel to the left; the first pixel has none and
    // uses 0.
    const int a = i >= 3 ? cur[i - 3] : 0;
    const int b = prev[i];
    const int c = i >= 3 ? prev[i - 3] : 0;
    int predicted = 0;
    switch (f) {
      case kNone:
        predicted = 0;
        break;
      case kSub:
        predicted = a;
        break;
      case kUp:
        predicted = b;
        break;
      case kAverage:
        predicted = (a + b) / 2;
        break;
      case kPaeth:
        predicted = Paeth(a, b, c);
        break;
    }
    // Wraps modulo 256, which decoding undoes: 5 - 250 is stored as 11, and 250 + 11 wraps back to
    // 5.
    out[i] = static_cast<std::uint8_t>(cur[i] - predicted);
  }
}

// The sum of the residuals read as signed bytes: small for well-predicted rows.
std::uint64_t Cost(const std::uint8_t* row, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i)
    sum += static_cast<std::uint64_t>(std::abs(static_cast<std::int8_t>(row[i])));
  return sum;
}

}  // namespace

std::string EncodePng(ConstBitmapView image, int level) {
  if (image.Empty() || image.data == nullptr) return {};
  const std::size_t w = static_cast<std::size_t>(image.width);
  const std::size_t h = static_cast<std::size_t>(image.height);
  const std::size_t row_bytes = 3 * w;
  // zlib's one-call interface counts in uLong, which is 32 bits on Windows.
  if ((row_bytes + 1) * h > std::numeric_limits<std::uint32_t>::max() / 2) return {};

  // The filtered scan lines: a filter byte, then the row's residuals in R, G, B order.
  std::vector<std::uint8_t> raw((row_bytes + 1) * h);
  std::vector<std::uint8_t> cur(row_bytes), prev(row_bytes, 0), trial(row_bytes);
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* src = image.Row(static_cast<std::int32_t>(y));
    for (std::size_t x = 0; x < w; ++x) {
      cur[3 * x] = src[3 * x + 2];
      cur[3 * x + 1] = src[3 * x + 1];
      cur[3 * x + 2] = src[3 * x];
    }
    std::uint8_t* line = raw.data() + y * (row_bytes + 1);
    Filter best = kNone;
    // Starts at the maximum so that kNone is always accepted and the line is always filled; on
    // equal costs the earlier filter stays.
    std::uint64_t best_cost = ~std::uint64_t{0};
    for (Filter f : {kNone, kSub, kUp, kAverage, kPaeth}) {
      FilterRow(f, cur.data(), prev.data(), row_bytes, trial.data());
      const std::uint64_t cost = Cost(trial.data(), row_bytes);
      if (cost < best_cost) {
        best_cost = cost;
        best = f;
        std::memcpy(line + 1, trial.data(), row_bytes);
      }
    }
    line[0] = best;
    // The unfiltered row becomes the next row's `prev`; the old buffer is fully overwritten.
    std::swap(cur, prev);
  }

  // The worst-case size, so incompressible rows still fit; compress2 replaces it with the size
  // actually used.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(),
                static_cast<uLong>(raw.size()), std::clamp(level, 0, 9)) != Z_OK)
    return {};
  packed.resize(packed_size);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutU32(header, static_cast<std::uint32_t>(w));
  PutU32(header, static_cast<std::uint32_t>(h));
  header.push_back(8);  // bits per channel
  header.push_back(2);  // colour type: RGB
  header.push_back(0);  // deflate
  header.push_back(0);  // adaptive filtering
  header.push_back(0);  // no interlace
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

bool WritePng(std::string_view path, ConstBitmapView image, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (image.Empty()) return fail("the frame is empty");
  std::string bytes;
  // Allocation failures while encoding are reported as an ordinary false result.
  try {
    bytes = EncodePng(image);
  } catch (const std::exception& e) {
    return fail(std::string("cannot encode the frame: ") + e.what());
  }
  if (bytes.empty()) return fail("cannot encode the frame");
  if (!files::WriteFileAtomic(path, bytes)) return fail("cannot write '" + std::string(path) + "'");
  return true;
}

}  // namespace velora::slideshow
