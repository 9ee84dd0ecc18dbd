// Photoshop documents: the composite image that closes the file, its channels one after
// the other, each stored or in PackBits runs counted in a table at its start. Each output
// row reads the rows of the channels it needs where they lie, so the picture is never
// held whole. The layers are not read: the composite is what the document shows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/picture_reader.h"
#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

enum class Mode : unsigned {
  kBitmap = 0,
  kGrey = 1,
  kIndexed = 2,
  kRgb = 3,
  kCmyk = 4,
  kMultichannel = 7,
  kDuotone = 8,
  kLab = 9,
};

std::uint8_t Clamp(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

// CIE L*a*b* (L 0 to 255 for 0 to 100, a and b offset by 128) under D50, as sRGB bytes.
std::array<std::uint8_t, 3> LabToRgb(std::uint8_t l8, std::uint8_t a8, std::uint8_t b8) {
  const double l = l8 * 100.0 / 255.0, a = a8 - 128.0, b = b8 - 128.0;
  const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  const auto f = [](double t) {
    return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
  };
  const double x = 0.9642 * f(fx), y = f(fy), z = 0.8249 * f(fz);
  // D50 to linear sRGB (Bradford-adapted), then the sRGB curve.
  const double rl = 3.1339 * x - 1.6169 * y - 0.4906 * z;
  const double gl = -0.9785 * x + 1.9160 * y + 0.0333 * z;
  const double bl = 0.0720 * x - 0.2290 * y + 1.4057 * z;
  const auto gamma = [](double c) {
    c = std::clamp(c, 0.0, 1.0);
    return 255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
  };
  return {Clamp(gamma(rl)), Clamp(gamma(gl)), Clamp(gamma(bl))};
}

class PsdDecoder {
 public:
  PsdDecoder(PictureSource& file, const DecodeLimits& limits) : r_(file), limits_(limits) {}

  DecodeResult Decode(PictureRowSink& sink) {
    r_.Skip(4);
    const bool large = r_.Be16() == 2;
    r_.Skip(6);
    channels_ = r_.Be16();
    height_ = static_cast<std::int32_t>(r_.Be32());
    width_ = static_cast<std::int32_t>(r_.Be32());
    depth_ = r_.Be16();
    mode_ = static_cast<Mode>(r_.Be16());
    if (std::string size = CheckPictureSize(width_, height_, limits_); !size.empty()) {
      return Refused(size);
    }
    // The colour mode's data: the palette of an indexed picture, red, green, blue planes.
    const std::uint32_t mode_data = r_.Be32();
    const std::uint64_t after_mode = r_.Tell() + mode_data;
    if (mode_ == Mode::kIndexed && mode_data >= 768) {
      std::array<std::uint8_t, 768> planes{};
      r_.Read(planes.data(), planes.size());
      for (int i = 0; i < 256; ++i) palette_[i] = {planes[i], planes[256 + i], planes[512 + i]};
    }
    r_.Seek(after_mode);
    r_.Skip(r_.Be32());  // the image resources
    // The layers: only whether the composite keeps the merged transparency (a negative
    // layer count says its first extra channel is that).
    const std::uint64_t layers = large ? r_.Be64() : r_.Be32();
    const std::uint64_t after_layers = r_.Tell() + layers;
    if (layers >= (large ? 8u : 4u) + 2u) {
      r_.Skip(large ? 8 : 4);
      merged_alpha_ = static_cast<std::int16_t>(r_.Be16()) < 0;
    }
    r_.Seek(after_layers);
    if (r_.Ended() || r_.Tell() >= r_.Size()) {
      return Refused("damaged picture: the Photoshop document ends before its composite image");
    }
    const unsigned compression = r_.Be16();
    if (compression > 1) {
      return Refused(
          "Photoshop documents whose composite is compressed with zip are not supported");
    }
    if (depth_ == 1 && mode_ != Mode::kBitmap) {
      return Refused("damaged picture: only a bitmap Photoshop document has 1-bit channels");
    }
    colour_channels_ = mode_ == Mode::kRgb || mode_ == Mode::kLab ? 3
                       : mode_ == Mode::kCmyk                     ? 4
                                                                  : 1;
    if (channels_ < colour_channels_) {
      return Refused("damaged picture: the Photoshop document lacks colour channels");
    }
    alpha_ = merged_alpha_ && channels_ > colour_channels_;
    used_ = colour_channels_ + (alpha_ ? 1 : 0);
    row_bytes_ = depth_ == 1 ? (static_cast<std::size_t>(width_) + 7) / 8
                             : static_cast<std::size_t>(width_) * (depth_ / 8);
    if (!Locate(compression == 1, large)) {
      return Refused("damaged picture: the Photoshop document's composite image is cut off");
    }
    return Rows(sink);
  }

 private:
  // Where each row of the used channels starts.
  bool Locate(bool runs, bool large) {
    starts_.resize(static_cast<std::size_t>(used_) * height_);
    const std::uint64_t rows = static_cast<std::uint64_t>(channels_) * height_;
    std::uint64_t at = r_.Tell() + (runs ? rows * (large ? 4 : 2) : 0);
    for (std::uint64_t i = 0; i < rows; ++i) {
      const std::uint64_t length = !runs ? row_bytes_ : large ? r_.Be32() : r_.Be16();
      starts_[i] = at;
      at += length;
      // The used channels come first: the table's later entries are not needed.
      if (i + 1 >= starts_.size()) break;
    }
    runs_ = runs;
    return !r_.Ended() && starts_.back() <= r_.Size();
  }

  // One channel row into bytes, 0 to 255.
  bool ReadRow(unsigned channel, std::int32_t y, std::uint8_t* out) {
    r_.Seek(starts_[static_cast<std::size_t>(channel) * height_ + y]);
    raw_.resize(row_bytes_);
    if (!runs_) {
      r_.Read(raw_.data(), raw_.size());
    } else {
      std::size_t at = 0;
      while (at < raw_.size() && !r_.Ended()) {
        const int n = static_cast<std::int8_t>(r_.U8());
        if (n >= 0) {
          const std::size_t take = std::min<std::size_t>(n + 1, raw_.size() - at);
          r_.Read(raw_.data() + at, take);
          at += take;
        } else if (n != -128) {
          const std::uint8_t v = r_.U8();
          const std::size_t take = std::min<std::size_t>(1 - n, raw_.size() - at);
          std::memset(raw_.data() + at, v, take);
          at += take;
        }
      }
    }
    if (r_.Ended()) return false;
    for (std::int32_t x = 0; x < width_; ++x) {
      switch (depth_) {
        case 1:
          out[x] = (raw_[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
          break;
        case 8:
          out[x] = raw_[x];
          break;
        case 16:
          out[x] = static_cast<std::uint8_t>(((raw_[2 * x] << 8 | raw_[2 * x + 1]) + 128) / 257);
          break;
        default: {
          // 32-bit floats of linear light, shown through the sRGB curve.
          std::uint32_t bits = static_cast<std::uint32_t>(raw_[4 * x]) << 24 |
                               raw_[4 * x + 1] << 16 | raw_[4 * x + 2] << 8 | raw_[4 * x + 3];
          float f = 0;
          std::memcpy(&f, &bits, sizeof f);
          const double c = std::isfinite(f) ? std::clamp(static_cast<double>(f), 0.0, 1.0) : 0.0;
          out[x] = Clamp(255 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055));
          break;
        }
      }
    }
    return true;
  }

  DecodeResult Rows(PictureRowSink& sink) {
    std::vector<std::vector<std::uint8_t>> planes(used_, std::vector<std::uint8_t>(width_));
    BandedRows out(sink, limits_, width_, height_, alpha_);
    for (std::int32_t y = 0; y < height_; ++y) {
      bool whole = true;
      for (unsigned c = 0; c < colour_channels_ && whole; ++c) {
        whole = ReadRow(c, y, planes[c].data());
      }
      // The merged transparency is the first channel after the colours.
      if (whole && alpha_) whole = ReadRow(colour_channels_, y, planes[colour_channels_].data());
      if (!whole) break;
      std::uint8_t* px = out.Pixels();
      for (std::int32_t x = 0; x < width_; ++x, px += 3) {
        std::array<std::uint8_t, 3> rgb{};
        const std::uint8_t c0 = planes[0][x];
        switch (mode_) {
          case Mode::kRgb:
            rgb = {c0, planes[1][x], planes[2][x]};
            break;
          case Mode::kIndexed:
            rgb = palette_[c0];
            break;
          case Mode::kCmyk: {
            // Stored as 255 less the ink: a channel times the black channel.
            const unsigned k = planes[3][x];
            rgb = {static_cast<std::uint8_t>((c0 * k + 127) / 255),
                   static_cast<std::uint8_t>((planes[1][x] * k + 127) / 255),
                   static_cast<std::uint8_t>((planes[2][x] * k + 127) / 255)};
            break;
          }
          case Mode::kLab:
            rgb = LabToRgb(c0, planes[1][x], planes[2][x]);
            break;
          default:  // bitmap, grey, duotone and multichannel: the first channel as grey
            rgb = {c0, c0, c0};
            break;
        }
        px[0] = rgb[2];
        px[1] = rgb[1];
        px[2] = rgb[0];
      }
      if (alpha_) std::memcpy(out.Alpha(), planes[colour_channels_].data(), width_);
      if (!out.Done()) break;
    }
    return out.Result("damaged picture: the Photoshop document's composite image is cut off");
  }

  PictureReader r_;
  const DecodeLimits& limits_;
  unsigned channels_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  unsigned depth_ = 8;
  Mode mode_ = Mode::kRgb;
  std::array<std::array<std::uint8_t, 3>, 256> palette_{};
  bool merged_alpha_ = false;
  bool alpha_ = false;
  unsigned colour_channels_ = 3;
  unsigned used_ = 3;
  std::size_t row_bytes_ = 0;
  bool runs_ = false;
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint8_t> raw_;
};

}  // namespace

CodecAnswer DecodePsd(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink) {
  return IntoSink(sniff, sink, [&](PictureRowSink& rows) {
    PsdDecoder decoder(file, limits);
    return decoder.Decode(rows);
  });
}

}  // namespace velora::platform
