// The portable bitmap, grey-map and pixel-map formats: "P1" to "P6", the width, height
// and (but for bitmaps) the largest value as text with "#" comments, then the samples
// as text or as bytes (two, most significant first, above 255); and the arbitrary map,
// "P7" with WIDTH, HEIGHT, DEPTH, MAXVAL and TUPLTYPE lines up to ENDHDR. Samples are
// scaled to bytes by their largest value, to the nearest.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

// The next number of a text header or of text samples, past blanks and comments; -1
// when none comes. A bitmap's text samples are single digits, which may touch.
std::int64_t TextNumber(PictureReader& r, bool one_digit = false) {
  int c = r.Byte();
  while (c >= 0 && (std::isspace(c) || c == '#')) {
    if (c == '#') {
      while (c >= 0 && c != '\n' && c != '\r') c = r.Byte();
    }
    c = r.Byte();
  }
  if (c < '0' || c > '9') return -1;
  std::int64_t n = c - '0';
  if (one_digit) return n;
  for (c = r.Byte(); c >= '0' && c <= '9'; c = r.Byte()) {
    if (n < (std::int64_t{1} << 40)) n = n * 10 + (c - '0');
  }
  // The byte after the number (one blank before binary samples) is consumed.
  return n;
}

// One line of an arbitrary map's header, without its line end.
std::string HeaderLine(PictureReader& r) {
  std::string line;
  for (int c = r.Byte(); c >= 0 && c != '\n' && line.size() < 4096; c = r.Byte()) {
    if (c != '\r') line.push_back(static_cast<char>(c));
  }
  return line;
}

enum class Layout { kBlackIsOne, kWhiteIsOne, kGrey, kGreyAlpha, kRgb, kRgbAlpha };

struct Netpbm {
  std::int64_t width = -1;
  std::int64_t height = -1;
  std::int64_t depth = 0;
  std::int64_t maxval = 1;
  Layout layout = Layout::kGrey;
  bool text = false;
  bool packed_bits = false;  // P4: eight pixels a byte, rows padded to bytes
};

std::optional<std::string> ReadHeader(PictureReader& r, Netpbm& n) {
  const std::uint8_t p = r.U8();
  const std::uint8_t kind = r.U8();
  if (p != 'P' || kind < '1' || kind > '7') return "damaged picture: not a portable pixmap";
  if (kind != '7') {
    const bool bitmap = kind == '1' || kind == '4';
    n.width = TextNumber(r);
    n.height = TextNumber(r);
    n.maxval = bitmap ? 1 : TextNumber(r);
    n.text = kind <= '3';
    n.packed_bits = kind == '4';
    n.layout = bitmap                         ? Layout::kBlackIsOne
               : (kind == '3' || kind == '6') ? Layout::kRgb
                                              : Layout::kGrey;
    n.depth = n.layout == Layout::kRgb ? 3 : 1;
  } else {
    std::string tuple;
    for (int lines = 0; lines < 10000; ++lines) {
      const std::string line = HeaderLine(r);
      if (r.Ended()) return "damaged picture: the arbitrary map's header has no end";
      if (line.rfind("ENDHDR", 0) == 0) break;
      const std::size_t space = line.find_first_of(" \t");
      const std::string key = line.substr(0, space);
      const std::string value =
          space == std::string::npos ? "" : line.substr(line.find_first_not_of(" \t", space));
      const auto number = [&] {
        std::int64_t v = -1;
        for (char c : value) {
          if (c < '0' || c > '9') break;
          v = (v < 0 ? 0 : v) * 10 + (c - '0');
          if (v > (std::int64_t{1} << 40)) break;
        }
        return v;
      };
      if (key == "WIDTH") n.width = number();
      if (key == "HEIGHT") n.height = number();
      if (key == "DEPTH") n.depth = number();
      if (key == "MAXVAL") n.maxval = number();
      if (key == "TUPLTYPE") tuple = value;
    }
    const bool bw = tuple.rfind("BLACKANDWHITE", 0) == 0;
    const bool with_alpha = n.depth == 2 || n.depth >= 4;
    if (n.depth < 1 || n.depth > 4) {
      return "damaged picture: an arbitrary map of depth " + std::to_string(n.depth);
    }
    n.layout = n.depth >= 3 ? (with_alpha ? Layout::kRgbAlpha : Layout::kRgb)
               : bw         ? (with_alpha ? Layout::kGreyAlpha : Layout::kWhiteIsOne)
                            : (with_alpha ? Layout::kGreyAlpha : Layout::kGrey);
    // A black-and-white map's samples are 0 and 1: scaled by its largest value of 1.
    if (bw && with_alpha) n.maxval = std::max<std::int64_t>(n.maxval, 1);
  }
  if (n.maxval < 1 || n.maxval > 65535) {
    return "damaged picture: a portable pixmap's largest value must be 1 to 65535";
  }
  if (n.width <= 0 || n.height <= 0) {
    return "damaged picture: the portable pixmap's header cannot be read";
  }
  return std::nullopt;
}

DecodeResult DecodeRows(PictureSource& file, const DecodeLimits& limits, PictureRowSink& sink) {
  PictureReader r(file);
  Netpbm n;
  if (std::optional<std::string> bad = ReadHeader(r, n)) return Refused(*bad);
  if (std::string size = CheckPictureSize(n.width, n.height, limits); !size.empty()) {
    return Refused(size);
  }
  const auto width = static_cast<std::int32_t>(n.width);
  const auto height = static_cast<std::int32_t>(n.height);
  const bool alpha = n.layout == Layout::kGreyAlpha || n.layout == Layout::kRgbAlpha;
  const std::size_t samples = static_cast<std::size_t>(width) * n.depth;
  const unsigned bytes = n.maxval > 255 ? 2 : 1;
  const std::size_t stored =
      n.packed_bits ? (static_cast<std::size_t>(width) + 7) / 8 : samples * bytes;
  std::vector<std::uint8_t> raw(n.text ? 0 : stored);
  std::vector<std::uint16_t> values(samples);
  // Sample values to bytes, to the nearest.
  std::vector<std::uint8_t> scale(static_cast<std::size_t>(n.maxval) + 1);
  for (std::size_t v = 0; v < scale.size(); ++v) {
    scale[v] = static_cast<std::uint8_t>((v * 255 + n.maxval / 2) / n.maxval);
  }

  BandedRows rows(sink, limits, width, height, alpha);
  for (std::int32_t y = 0; y < height; ++y) {
    if (n.text) {
      for (std::uint16_t& v : values) {
        const std::int64_t t = TextNumber(r, n.layout == Layout::kBlackIsOne);
        if (t < 0) return Refused("damaged picture: the portable pixmap's rows are cut off");
        v = static_cast<std::uint16_t>(std::min(t, n.maxval));
      }
    } else {
      r.Read(raw.data(), raw.size());
      if (r.Ended()) break;
      for (std::size_t i = 0; i < samples; ++i) {
        unsigned v = 0;
        if (n.packed_bits) {
          v = (raw[i / 8] >> (7 - i % 8)) & 1;
        } else if (bytes == 2) {
          v = (raw[2 * i] << 8) | raw[2 * i + 1];
        } else {
          v = raw[i];
        }
        values[i] = static_cast<std::uint16_t>(std::min<std::int64_t>(v, n.maxval));
      }
    }
    std::uint8_t* out = rows.Pixels();
    std::uint8_t* a = rows.Alpha();
    const std::uint16_t* v = values.data();
    for (std::int32_t x = 0; x < width; ++x, out += 3) {
      switch (n.layout) {
        case Layout::kBlackIsOne:
        case Layout::kWhiteIsOne: {
          const bool white = (*v++ != 0) == (n.layout == Layout::kWhiteIsOne);
          out[0] = out[1] = out[2] = white ? 255 : 0;
          break;
        }
        case Layout::kGrey:
        case Layout::kGreyAlpha:
          out[0] = out[1] = out[2] = scale[*v++];
          if (n.layout == Layout::kGreyAlpha) a[x] = scale[*v++];
          v += n.depth - (n.layout == Layout::kGreyAlpha ? 2 : 1);
          break;
        case Layout::kRgb:
        case Layout::kRgbAlpha:
          out[2] = scale[v[0]];
          out[1] = scale[v[1]];
          out[0] = scale[v[2]];
          if (n.layout == Layout::kRgbAlpha) a[x] = scale[v[3]];
          v += n.depth;
          break;
      }
    }
    if (!rows.Done()) break;
  }
  return rows.Result("damaged picture: the portable pixmap's rows are cut off");
}

}  // namespace

CodecAnswer DecodeNetpbm(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                         PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, limits, rows); });
}

}  // namespace velora::platform
