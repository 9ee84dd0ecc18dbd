#include "slideshow/picture_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/mul_div.h"
#include "common/random.h"
#include "common/text.h"
#include "slideshow/resample.h"
#include "transitions/blit.h"

namespace velora::slideshow {

namespace {

using transitions::Bitmap;
using transitions::BitmapView;
using transitions::Color;
using transitions::ConstBitmapView;
using transitions::Rect;

// Pictures at least this large on both axes are scaled in fit mode 4; smaller ones tile.
constexpr std::int32_t kTileBelow = 250;

// x taken to the nearest whole number, halves to the even neighbour.
std::int32_t RoundEven(double x) {
  return static_cast<std::int32_t>(std::nearbyint(x));
}

// The extension with its dot in upper case; empty when the file name has none.
std::string UpperExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return text::UpperAscii(path.substr(dot));
}

bool KeepsStoredColours(const std::string& ext) {
  return ext == ".JPG" || ext == ".JPEG" || ext == ".GIF" || ext == ".BMP";
}

// Decodes into `out` (resized, so its memory is reused). False with the reason on error.
bool DecodeInto(platform::PictureDecoder* decoder, std::string_view path, Color background,
                const platform::DecodeLimits& limits, Bitmap& out, std::string& error) {
  if (decoder == nullptr) {
    error = "no picture decoder";
    return false;
  }
  platform::DecodeResult r = decoder->Decode(path, limits);
  if (!r.ok) {
    error = r.error.empty() ? "unreadable picture" : r.error;
    return false;
  }
  const platform::DecodedPicture& p = r.picture;
  const std::int64_t row_bytes = std::int64_t{p.width} * 3;
  if (p.width <= 0 || p.height <= 0 || p.stride < row_bytes ||
      p.pixels.size() <
          static_cast<std::size_t>(std::int64_t{p.stride} * (p.height - 1) + row_bytes)) {
    error = "the decoder gave no usable picture";
    return false;
  }
  const bool blend = !p.alpha.empty() && !KeepsStoredColours(UpperExtension(path));
  if (blend && p.alpha.size() < static_cast<std::size_t>(std::int64_t{p.width} * p.height)) {
    error = "the decoder gave a short alpha plane";
    return false;
  }
  out.Resize(p.width, p.height);
  const int bb = static_cast<int>(background >> 16 & 0xFF);
  const int bg = static_cast<int>(background >> 8 & 0xFF);
  const int br = static_cast<int>(background & 0xFF);
  for (std::int32_t y = 0; y < p.height; ++y) {
    const std::uint8_t* s = p.pixels.data() + static_cast<std::size_t>(p.stride) * y;
    std::uint8_t* d = out.Row(y);
    if (!blend) {
      std::memcpy(d, s, static_cast<std::size_t>(row_bytes));
      continue;
    }
    // Transparent parts show the background colour.
    const std::uint8_t* a = p.alpha.data() + static_cast<std::size_t>(p.width) * y;
    for (std::int32_t x = 0; x < p.width; ++x, s += 3, d += 3) {
      const int al = a[x], na = 255 - al;
      d[0] = static_cast<std::uint8_t>((s[0] * al + bb * na + 127) / 255);
      d[1] = static_cast<std::uint8_t>((s[1] * al + bg * na + 127) / 255);
      d[2] = static_cast<std::uint8_t>((s[2] * al + br * na + 127) / 255);
    }
  }
  return true;
}

// Fills `dst` with `pattern` repeated from the top-left corner.
void Tile(Bitmap& dst, const Bitmap& pattern) {
  const std::int32_t pw = pattern.Width(), ph = pattern.Height();
  for (std::int32_t y = 0; y < dst.Height(); ++y) {
    const std::uint8_t* s = pattern.Row(y % ph);
    std::uint8_t* d = dst.Row(y);
    for (std::int32_t x = 0; x < dst.Width(); x += pw) {
      const std::int32_t n = std::min(pw, dst.Width() - x);
      std::memcpy(d + 3 * static_cast<std::ptrdiff_t>(x), s, 3 * static_cast<std::size_t>(n));
    }
  }
}

// Draws the coverage mask at (left, top) in the colour, clipped to the bitmap.
void ComposeMask(Bitmap& dst, const platform::TextMask& mask, std::int32_t left, std::int32_t top,
                 Color color) {
  const int cb = static_cast<int>(color >> 16 & 0xFF);
  const int cg = static_cast<int>(color >> 8 & 0xFF);
  const int cr = static_cast<int>(color & 0xFF);
  const std::int64_t x0 = std::max<std::int64_t>(0, left);
  const std::int64_t x1 = std::min<std::int64_t>(dst.Width(), std::int64_t{left} + mask.width);
  const std::int64_t y0 = std::max<std::int64_t>(0, top);
  const std::int64_t y1 = std::min<std::int64_t>(dst.Height(), std::int64_t{top} + mask.height);
  for (std::int64_t y = y0; y < y1; ++y) {
    const std::uint8_t* m = mask.coverage.data() + (y - top) * mask.width;
    std::uint8_t* d = dst.Row(static_cast<std::int32_t>(y));
    for (std::int64_t x = x0; x < x1; ++x) {
      const int c = m[x - left];
      if (c == 0) continue;
      std::uint8_t* p = d + 3 * x;
      const int nc = 255 - c;
      p[0] = static_cast<std::uint8_t>((p[0] * nc + cb * c + 127) / 255);
      p[1] = static_cast<std::uint8_t>((p[1] * nc + cg * c + 127) / 255);
      p[2] = static_cast<std::uint8_t>((p[2] * nc + cr * c + 127) / 255);
    }
  }
}

void CopyPixels(Bitmap& dst, const Bitmap& src) {
  dst.Resize(src.Width(), src.Height());
  for (std::int32_t y = 0; y < src.Height(); ++y) {
    std::memcpy(dst.Row(y), src.Row(y), 3 * static_cast<std::size_t>(src.Width()));
  }
}

}  // namespace

LoadedPicture LoadPictureByExtension(platform::PictureDecoder* decoder, std::string_view path,
                                     Color background, const platform::DecodeLimits& limits) {
  LoadedPicture result;
  try {
    result.ok = DecodeInto(decoder, path, background, limits, result.bitmap, result.error);
  } catch (const std::exception& e) {
    result.ok = false;
    result.error = e.what();
  }
  if (!result.ok) result.bitmap.Reset();
  return result;
}

TPictureLoader::TPictureLoader(transitions::TCustomVelorscreen& control,
                               platform::PictureDecoder* decoder, platform::TextRenderer* text)
    : control_(control), decoder_(decoder), text_(text) {}

void TPictureLoader::SetBackdropPicture(Bitmap picture) {
  backdrop_ = std::move(picture);
  stretched_valid_ = false;
}

Color TPictureLoader::Background() const {
  return static_cast<Color>(control_.Color) & 0x00FFFFFFu;
}

platform::DecodeLimits TPictureLoader::LimitsFor(std::int32_t w, std::int32_t h) const {
  platform::DecodeLimits limits;
  if (!FitOnLoad || w <= 0 || h <= 0) return limits;
  // Only the modes that scale may receive a picture decoded at a reduced scale; in mode 4
  // the reduced picture must still be as large as the tiling threshold.
  switch (FitMode) {
    case 0:
    case 2:
    case 3:
      limits.want_width = w;
      limits.want_height = h;
      break;
    case 4:
      limits.want_width = std::max(w, kTileBelow);
      limits.want_height = std::max(h, kTileBelow);
      break;
    default:
      break;
  }
  return limits;
}

Bitmap& TPictureLoader::Spare(std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0) throw std::invalid_argument("empty bitmap");
  spare_.Resize(w, h);
  return spare_;
}

void TPictureLoader::Commit() {
  std::swap(work_, spare_);
}

void TPictureLoader::LoadPictureFile(std::string_view path) {
  // The control's size is read once: the steps below must agree on it.
  const std::int32_t w = control_.Width(), h = control_.Height();
  try {
    std::string error;
    if (!DecodeInto(decoder_, path, Background(), LimitsFor(w, h), work_, error)) return;
  } catch (...) {
    return;
  }
  try {
    if (FitOnLoad && w > 0 && h > 0) {
      Fit(w, h);
      PictureRect = {0, 0, work_.Width(), work_.Height()};
      PlaceOnBackdrop(w, h);
      DrawCaption(w, h);
      CopyToPrevious();
      AddCoverMargin(w, h);
    }
  } catch (...) {
    // The picture stays as the last completed step left it.
  }
  try {
    control_.SetPicture(work_);
  } catch (...) {
  }
}

void TPictureLoader::Fit(std::int32_t w, std::int32_t h) {
  const std::int32_t pw = work_.Width(), ph = work_.Height();
  const bool larger = pw > w || ph > h;
  switch (FitMode) {
    case 0:
      if (larger) ScaleKeepingAspect(w, h);
      break;
    case 1:
      if (larger) {
        // Per axis: the middle of a larger picture, or all of a smaller one centred.
        Bitmap& b = Spare(w, h);
        b.Fill(Background());
        const std::int32_t sx = pw > w ? (pw - w) / 2 : 0, dx = pw > w ? 0 : (w - pw) / 2;
        const std::int32_t sy = ph > h ? (ph - h) / 2 : 0, dy = ph > h ? 0 : (h - ph) / 2;
        const std::int32_t cw = std::min(pw, w), ch = std::min(ph, h);
        transitions::CopyRect(b.View(), Rect{dx, dy, dx + cw, dy + ch}, work_.View(),
                              Rect{sx, sy, sx + cw, sy + ch});
        Commit();
      }
      break;
    case 2:
      ScaleKeepingAspect(w, h);
      break;
    case 3:
      if (pw != w || ph != h) {
        ResampleInto(Spare(w, h).View(), work_.View());
        Commit();
      }
      break;
    case 4:
      if (pw < kTileBelow || ph < kTileBelow) {
        Tile(Spare(w, h), work_);
        Commit();
      } else {
        ScaleKeepingAspect(w, h);
      }
      break;
    default:
      break;
  }
}

void TPictureLoader::ScaleKeepingAspect(std::int32_t w, std::int32_t h) {
  const std::int32_t pw = work_.Width(), ph = work_.Height();
  const double rx = static_cast<double>(pw) / w, ry = static_cast<double>(ph) / h;
  std::int32_t nw = w, nh = h;
  if (rx > ry) {
    nh = RoundEven(ph / rx);
  } else {
    nw = RoundEven(pw / ry);
  }
  // A sliver of a picture keeps at least one pixel rather than vanishing.
  nw = std::max(nw, 1);
  nh = std::max(nh, 1);
  if (nw == pw && nh == ph) return;
  ResampleInto(Spare(nw, nh).View(), work_.View());
  Commit();
}

void TPictureLoader::PlaceOnBackdrop(std::int32_t w, std::int32_t h) {
  const std::int32_t pw = work_.Width(), ph = work_.Height();
  const bool random = RandomPlacement && (pw < w || ph < h);
  const bool backdrop = BackdropMode == 1 || BackdropMode == 2;
  if (!random && !backdrop) return;
  Bitmap& b = Spare(w, h);
  if (BackdropMode == 1 && !backdrop_.Empty()) {
    Tile(b, backdrop_);
  } else if (BackdropMode == 2 && !backdrop_.Empty()) {
    if (!stretched_valid_ || stretched_backdrop_.Width() != w ||
        stretched_backdrop_.Height() != h) {
      stretched_valid_ = false;
      stretched_backdrop_.Resize(w, h);
      ResampleInto(stretched_backdrop_.View(), backdrop_.View());
      stretched_valid_ = true;
    }
    transitions::Draw(b.View(), 0, 0, stretched_backdrop_.View());
  } else {
    b.Fill(Background());
  }
  std::int32_t left = (w - pw) / 2, top = (h - ph) / 2;
  if (random) {
    left = Random(w - pw);
    top = Random(h - ph);
  }
  transitions::Draw(b.View(), left, top, work_.View());
  Commit();
}

void TPictureLoader::DrawCaption(std::int32_t w, std::int32_t h) {
  if (CaptionText.empty() || CaptionPosition < 1 || CaptionPosition > 5) return;
  Bitmap& b = Spare(w, h);
  b.Fill(Background());
  transitions::Draw(b.View(), (w - work_.Width()) / 2, (h - work_.Height()) / 2, work_.View());

  std::optional<platform::TextMask> mask;
  if (text_ != nullptr) {
    platform::FontRequest font;
    font.name = CaptionFont.Name;
    font.pixel_size = std::max(1, MulDiv(CaptionFont.Size, text_->ScreenDpi(), 72));
    font.bold = CaptionFont.Bold;
    font.italic = CaptionFont.Italic;
    font.underline = CaptionFont.Underline;
    font.strike_out = CaptionFont.StrikeOut;
    mask = text_->Render(CaptionText, font);
  }
  if (mask && mask->width > 0 && mask->height > 0 &&
      mask->coverage.size() >= static_cast<std::size_t>(mask->width) * mask->height) {
    const std::int32_t tw = mask->width, th = mask->height;
    const std::int32_t ph = static_cast<std::int32_t>(PictureRect.Height());
    std::int32_t left = (w - tw) / 2, top = 0;
    switch (CaptionPosition) {
      case 1:
        top = (h - ph) / 2 + ph + 10;
        break;
      case 2:
        top = (h - ph) / 2 - (th + 10);
        break;
      case 3:
        top = h - (th + 10);
        break;
      case 4:
        top = 10;
        break;
      default:
        left = CaptionX;
        top = CaptionY;
        break;
    }
    if (CaptionPosition <= 4) {
      top = std::max(top, 10);
      top = std::min(top, h - (th + 10));
      left = std::max(left, 0);
    } else {
      left = std::max(left, 0);
      top = std::max(top, 0);
      if (left > w) left = w - tw;
      if (top > h) top = h - th;
    }
    ComposeMask(b, *mask, left, top, static_cast<Color>(CaptionFont.Color) & 0x00FFFFFFu);
  }
  Commit();
}

void TPictureLoader::CopyToPrevious() {
  if (!previous_) previous_ = work_.Clone();
}

void TPictureLoader::AddCoverMargin(std::int32_t w, std::int32_t h) {
  if (BackdropMode == 1 || BackdropMode == 2) return;
  const std::int32_t pw = work_.Width(), ph = work_.Height();
  const std::int32_t rw = PreviewMode ? w : previous_->Width();
  const std::int32_t rh = PreviewMode ? h : previous_->Height();
  const bool margin = PreviewMode || pw < rw || ph < rh;
  if (margin) {
    const std::int32_t nw = std::max(pw, rw) + 3, nh = std::max(ph, rh) + 3;
    Bitmap& b = Spare(nw, nh);
    b.Fill(Background());
    transitions::Draw(b.View(), RoundEven((nw - pw) / 2.0) + 1, RoundEven((nh - ph) / 2.0) + 1,
                      work_.View());
  }
  CopyPixels(*previous_, work_);
  if (margin) Commit();
}

}  // namespace velora::slideshow
