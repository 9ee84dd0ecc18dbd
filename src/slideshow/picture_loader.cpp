// Picture loading: decode, fit, place on the backdrop, caption and cover margin.
#include "slideshow/picture_loader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/mul_div.h"
#include "common/random.h"
#include "common/text.h"
#include "platform/log.h"
#include "slideshow/resample.h"
#include "transitions/blit.h"

namespace velora::slideshow {

namespace {

using transitions::Bitmap;
using transitions::BitmapView;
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

// A width and height.
using Extent = std::pair<std::int32_t, std::int32_t>;
// The size a decoded picture of the given size is scaled to by the fit, or nothing.
using ScaleTo = std::function<std::optional<Extent>(std::int32_t, std::int32_t)>;

// Takes the decoded rows as they come: transparent parts are composed onto the
// background, then each row either goes into `whole` or, when there is a `scaled` bitmap
// and the fit is going to scale the picture anyway, straight into the scaler writing it,
// so a large photograph never sits in memory at its decoded size.
class LoadSink final : public platform::PictureRowSink {
 public:
  LoadSink(TColor background, bool blend, Bitmap& whole, Bitmap* scaled, ScaleTo scale_to,
           const std::atomic<bool>* cancel)
      : blend_(blend),
        whole_(whole),
        scaled_(scaled),
        scale_to_(std::move(scale_to)),
        cancel_(cancel) {
    bb_ = BlueOf(background);
    bg_ = GreenOf(background);
    br_ = RedOf(background);
  }

  void Begin(std::int32_t width, std::int32_t height, bool has_alpha) override {
    StopWhenCancelled();
    width_ = width;
    height_ = height;
    if (width <= 0 || height <= 0) throw std::runtime_error("the decoder gave no usable picture");
    blend_ = blend_ && has_alpha;
    const std::optional<Extent> target =
        scaled_ != nullptr && scale_to_ ? scale_to_(width, height) : std::nullopt;
    if (target) {
      scaled_->Resize(target->first, target->second);
      resampler_.emplace(scaled_->View(), width, height);
      if (blend_) row_.resize(3 * static_cast<std::size_t>(width));
    } else {
      whole_.Resize(width, height);
    }
  }

  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t* pixels,
            std::ptrdiff_t stride, const std::uint8_t* alpha) override {
    StopWhenCancelled();
    if (first != next_ || count < 0 || first + count > height_) {
      throw std::runtime_error("the decoder gave rows out of order");
    }
    if (blend_ && alpha == nullptr) throw std::runtime_error("the decoder gave no alpha");
    for (std::int32_t i = 0; i < count; ++i, pixels += stride) {
      const std::int32_t y = first + i;
      if (!blend_) {
        if (resampler_) {
          resampler_->PushRow(pixels);
        } else {
          std::memcpy(whole_.Row(y), pixels, 3 * static_cast<std::size_t>(width_));
        }
        continue;
      }
      std::uint8_t* d = resampler_ ? row_.data() : whole_.Row(y);
      Blend(pixels, alpha + static_cast<std::size_t>(width_) * i, d);
      if (resampler_) resampler_->PushRow(d);
    }
    next_ += count;
  }

  // True when every row came; `scaled` then holds the fitted picture when Scaled().
  bool Complete() const { return height_ > 0 && next_ == height_; }
  bool Scaled() const { return resampler_.has_value(); }

 private:
  // A decoder that streams stops at its next band once the load is no longer wanted.
  void StopWhenCancelled() const {
    if (cancel_ != nullptr && cancel_->load()) throw std::runtime_error("loading cancelled");
  }

  // Transparent parts show the background colour.
  void Blend(const std::uint8_t* s, const std::uint8_t* a, std::uint8_t* d) const {
    for (std::int32_t x = 0; x < width_; ++x, s += 3, d += 3) {
      const int al = a[x], na = 255 - al;
      d[0] = static_cast<std::uint8_t>((s[0] * al + bb_ * na + 127) / 255);
      d[1] = static_cast<std::uint8_t>((s[1] * al + bg_ * na + 127) / 255);
      d[2] = static_cast<std::uint8_t>((s[2] * al + br_ * na + 127) / 255);
    }
  }

  bool blend_;
  int bb_ = 0, bg_ = 0, br_ = 0;
  Bitmap& whole_;
  Bitmap* scaled_;
  ScaleTo scale_to_;
  const std::atomic<bool>* cancel_;
  std::optional<Resampler> resampler_;
  std::vector<std::uint8_t> row_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t next_ = 0;
};

// The size the fit mode scales a pw x ph picture to on a w x h control; nothing when it
// does not scale it (cropping, tiling, or already the size).
std::optional<Extent> FittedSize(PictureFit fit, std::int32_t pw, std::int32_t ph, std::int32_t w,
                                 std::int32_t h) {
  const bool larger = pw > w || ph > h;
  bool keep_aspect = false;
  switch (fit) {
    case PictureFit::kShrinkToFit:
      keep_aspect = larger;
      break;
    case PictureFit::kScaleToFit:
      keep_aspect = true;
      break;
    case PictureFit::kStretch:
      if (pw != w || ph != h) return std::pair{w, h};
      return std::nullopt;
    case PictureFit::kTileSmall:
      keep_aspect = pw >= kTileBelow && ph >= kTileBelow;
      break;
    default:
      break;
  }
  if (!keep_aspect) return std::nullopt;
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
  if (nw == pw && nh == ph) return std::nullopt;
  return std::pair{nw, nh};
}

// Decodes into `out` (resized, so its memory is reused) or, when `scale_to` names a size
// for the decoded picture, scaled into `scaled`; `was_scaled` says which. False with the
// reason on error.
bool DecodeInto(platform::PictureDecoder* decoder, std::string_view path, TColor background,
                const platform::DecodeLimits& limits, Bitmap& out, std::string& error,
                Bitmap* scaled = nullptr, const ScaleTo& scale_to = {}, bool* was_scaled = nullptr,
                const std::atomic<bool>* cancel = nullptr) {
  if (decoder == nullptr) {
    error = "no picture decoder";
    return false;
  }
  LoadSink sink(background, !KeepsStoredColours(UpperExtension(path)), out, scaled, scale_to,
                cancel);
  platform::DecodeResult r = decoder->DecodeRows(path, limits, sink);
  if (!r.ok) {
    error = r.error.empty() ? "unreadable picture" : r.error;
    return false;
  }
  if (!sink.Complete()) {
    error = "the decoder gave no usable picture";
    return false;
  }
  if (was_scaled != nullptr) *was_scaled = sink.Scaled();
  return true;
}

// Preparations running on worker threads that have not finished yet, in the whole process.
std::atomic<int> g_decodes_running{0};

// Waits for a prepared picture that was not ready when asked for, in the whole process.
std::atomic<std::int64_t> g_waits{0};
std::atomic<std::int64_t> g_wait_us{0};

// The start of `text` that a line `width` pixels wide can show: as many characters as
// pixels, four times over (for marks and joiners, which take no width), and a few more.
std::string_view VisiblePrefix(std::string_view text, std::int32_t width) {
  std::size_t left = static_cast<std::size_t>(std::max(width, 0)) * 4 + 64;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    // A character begins at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && left-- == 0) break;
  }
  return text.substr(0, i);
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

}  // namespace

// One picture's preparation: decode, fit, placement, caption, previous-picture copy and
// cover margin. It holds a copy of every setting it reads and the bitmaps it writes (lent
// by the loader and given back with the picture), so it can run on a worker thread while
// the loader's settings change, or after the loader has gone.
struct PictureLoader::Preparation {
  // What to prepare and how, fixed when the preparation starts.
  std::string path;
  platform::PictureDecoder* decoder = nullptr;
  std::int32_t w = 0, h = 0;
  bool fit = false;
  PictureFit fit_mode = PictureFit::kShrinkToFit;
  TColor background = 0;
  platform::DecodeLimits limits;
  Backdrop backdrop_mode = Backdrop::kColor;
  std::shared_ptr<const Bitmap> backdrop;
  bool random_placement = false;
  // A copy of the shared generator's state; the draws made from it are counted.
  std::uint32_t random_state = 0;
  std::int32_t random_draws = 0;
  // The caption: drawn when `caption` is set; its text is rendered beforehand on the
  // loader's thread (the text service is not shared with workers). A rendering that
  // failed ends the preparation at the caption step, with this reason.
  bool caption = false;
  std::optional<platform::TextMask> caption_mask;
  std::string caption_failure;
  CaptionPlace caption_position = CaptionPlace::kNone;
  std::int32_t caption_x = 0, caption_y = 0;
  TColor caption_color = 0;
  bool preview_mode = false;

  // Lent by the loader.
  Bitmap work;
  Bitmap spare;
  Bitmap stretched_backdrop;
  bool stretched_valid = false;
  std::optional<PictureSize> previous;

  // Results.
  bool decoded = false;
  std::string error;       // why the picture could not be decoded
  std::string step_error;  // why a step after the decode failed
  bool rect_set = false;
  Rect picture_rect{};
  // Not run: the show ended before it could start.
  bool given_up = false;

  void Run(const std::atomic<bool>* cancel);

 private:
  bool HasBackdropPicture() const {
    return backdrop_mode == Backdrop::kTiled || backdrop_mode == Backdrop::kStretched;
  }
  Bitmap& Spare(std::int32_t sw, std::int32_t sh) {
    if (sw <= 0 || sh <= 0) throw std::invalid_argument("empty bitmap");
    spare.Resize(sw, sh);
    return spare;
  }
  void Commit() { std::swap(work, spare); }
  // The spare's memory is not kept while the picture waits for its turn.
  void ReleaseSpare() { spare.Reset(); }
  void RunSteps(const std::atomic<bool>* cancel);
  void Fit();
  void PlaceOnBackdrop();
  void DrawCaption();
  void AddCoverMargin();
};

void PictureLoader::Preparation::Run(const std::atomic<bool>* cancel) {
  RunSteps(cancel);
  ReleaseSpare();
}

void PictureLoader::Preparation::RunSteps(const std::atomic<bool>* cancel) {
  bool scaled = false;
  try {
    // When the fit scales the picture, it is scaled while it is decoded, into the spare.
    ScaleTo scale_to;
    if (fit) {
      scale_to = [fit_mode = fit_mode, w = w, h = h](std::int32_t pw, std::int32_t ph) {
        return FittedSize(fit_mode, pw, ph, w, h);
      };
    }
    decoded = DecodeInto(decoder, path, background, limits, work, error, &spare, scale_to, &scaled,
                         cancel);
    if (!decoded) return;
    if (scaled) Commit();
  } catch (const std::exception& e) {
    decoded = false;
    error = e.what();
    return;
  } catch (...) {
    decoded = false;
    error = "decoding failed";
    return;
  }
  if (!fit) return;
  try {
    if (!scaled) Fit();
    picture_rect = {0, 0, work.Width(), work.Height()};
    rect_set = true;
    PlaceOnBackdrop();
    DrawCaption();
    if (!previous) previous = PictureSize{work.Width(), work.Height()};
    AddCoverMargin();
  } catch (const std::exception& e) {
    // The picture stays as the last completed step left it.
    step_error = std::string("fitting and placing: ") + e.what();
  } catch (...) {
    step_error = "fitting and placing failed";
  }
}

void PictureLoader::Preparation::Fit() {
  const std::int32_t pw = work.Width(), ph = work.Height();
  if (const auto size = FittedSize(fit_mode, pw, ph, w, h)) {
    ResampleInto(Spare(size->first, size->second).View(), work.View());
    Commit();
    return;
  }
  if (fit_mode == PictureFit::kOriginal && (pw > w || ph > h)) {
    // Per axis: the middle of a larger picture, or all of a smaller one centred.
    Bitmap& b = Spare(w, h);
    b.Fill(background);
    const std::int32_t sx = pw > w ? (pw - w) / 2 : 0, dx = pw > w ? 0 : (w - pw) / 2;
    const std::int32_t sy = ph > h ? (ph - h) / 2 : 0, dy = ph > h ? 0 : (h - ph) / 2;
    const std::int32_t cw = std::min(pw, w), ch = std::min(ph, h);
    transitions::CopyRect(b.View(), Rect{dx, dy, dx + cw, dy + ch}, work.View(),
                          Rect{sx, sy, sx + cw, sy + ch});
    Commit();
  } else if (fit_mode == PictureFit::kTileSmall && (pw < kTileBelow || ph < kTileBelow)) {
    Tile(Spare(w, h), work);
    Commit();
  }
}

void PictureLoader::Preparation::PlaceOnBackdrop() {
  const std::int32_t pw = work.Width(), ph = work.Height();
  const bool random = random_placement && (pw < w || ph < h);
  const bool has_backdrop = HasBackdropPicture();
  if (!random && !has_backdrop) return;
  Bitmap& b = Spare(w, h);
  if (backdrop_mode == Backdrop::kTiled && backdrop && !backdrop->Empty()) {
    Tile(b, *backdrop);
  } else if (backdrop_mode == Backdrop::kStretched && backdrop && !backdrop->Empty()) {
    if (!stretched_valid || stretched_backdrop.Width() != w || stretched_backdrop.Height() != h) {
      stretched_valid = false;
      stretched_backdrop.Resize(w, h);
      ResampleInto(stretched_backdrop.View(), backdrop->View());
      stretched_valid = true;
    }
    transitions::Draw(b.View(), 0, 0, stretched_backdrop.View());
  } else {
    b.Fill(background);
  }
  std::int32_t left = (w - pw) / 2, top = (h - ph) / 2;
  if (random) {
    left = SharedRandom::RandomFrom(random_state, w - pw);
    top = SharedRandom::RandomFrom(random_state, h - ph);
    random_draws += 2;
  }
  transitions::Draw(b.View(), left, top, work.View());
  Commit();
}

void PictureLoader::Preparation::DrawCaption() {
  if (!caption) return;
  Bitmap& b = Spare(w, h);
  b.Fill(background);
  transitions::Draw(b.View(), (w - work.Width()) / 2, (h - work.Height()) / 2, work.View());
  if (!caption_failure.empty()) throw std::runtime_error(caption_failure);

  const std::optional<platform::TextMask>& mask = caption_mask;
  if (mask && mask->width > 0 && mask->height > 0 &&
      mask->coverage.size() >= static_cast<std::size_t>(mask->width) * mask->height) {
    const std::int32_t tw = mask->width, th = mask->height;
    const std::int32_t ph = static_cast<std::int32_t>(picture_rect.Height());
    std::int32_t left = (w - tw) / 2, top = 0;
    switch (caption_position) {
      case CaptionPlace::kBelowPicture:
        top = (h - ph) / 2 + ph + 10;
        break;
      case CaptionPlace::kAbovePicture:
        top = (h - ph) / 2 - (th + 10);
        break;
      case CaptionPlace::kControlBottom:
        top = h - (th + 10);
        break;
      case CaptionPlace::kControlTop:
        top = 10;
        break;
      default:
        left = caption_x;
        top = caption_y;
        break;
    }
    if (caption_position != CaptionPlace::kFixed) {
      top = std::max(top, 10);
      top = std::min(top, h - (th + 10));
      left = std::max(left, 0);
    } else {
      left = std::max(left, 0);
      top = std::max(top, 0);
      if (left > w) left = w - tw;
      if (top > h) top = h - th;
    }
    ComposeMask(b.View(), *mask, left, top, caption_color);
  }
  Commit();
}

void PictureLoader::Preparation::AddCoverMargin() {
  if (HasBackdropPicture()) return;
  const std::int32_t pw = work.Width(), ph = work.Height();
  const std::int32_t rw = preview_mode ? w : previous->width;
  const std::int32_t rh = preview_mode ? h : previous->height;
  const bool margin = preview_mode || pw < rw || ph < rh;
  if (margin) {
    const std::int32_t nw = std::max(pw, rw) + 3, nh = std::max(ph, rh) + 3;
    Bitmap& b = Spare(nw, nh);
    b.Fill(background);
    transitions::Draw(b.View(), RoundEven((nw - pw) / 2.0) + 1, RoundEven((nh - ph) / 2.0) + 1,
                      work.View());
  }
  *previous = PictureSize{pw, ph};
  if (margin) Commit();
}

// A preparation on a worker thread. The job owns the preparation, so that the loader may
// go away (the show ends while a large picture decodes) without waiting: the thread then
// finishes alone and its result is dropped.
struct PictureLoader::PreparationJob {
  Preparation prep;
  platform::EventLoop* loop = nullptr;
  // Run on the loop's thread once the preparation is done, unless the job was abandoned.
  std::function<void()> on_done;
  std::atomic<bool> cancel{false};

  void Run() {
    prep.Run(&cancel);
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      // Wakes the waiting loop; once the job is abandoned the loop may be gone.
      if (!abandoned_) loop->PostToMainThread(std::move(on_done));
    }
    --g_decodes_running;
  }

  bool Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // Nobody waits for the result any more: a streaming decoder stops at its next band.
  void Abandon() {
    cancel = true;
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }

 private:
  std::mutex mutex_;
  bool finished_ = false;
  bool abandoned_ = false;
};

bool PictureDecodesRunning() {
  return g_decodes_running.load() > 0;
}

PreparationWaits PreparationWaitsSoFar() {
  return {g_waits.load(), g_wait_us.load()};
}

void ComposeMask(transitions::BitmapView dst, const platform::TextMask& mask, std::int32_t left,
                 std::int32_t top, TColor color) {
  const int cb = BlueOf(color);
  const int cg = GreenOf(color);
  const int cr = RedOf(color);
  const std::int64_t x0 = std::max<std::int64_t>(0, left);
  const std::int64_t x1 = std::min<std::int64_t>(dst.width, std::int64_t{left} + mask.width);
  const std::int64_t y0 = std::max<std::int64_t>(0, top);
  const std::int64_t y1 = std::min<std::int64_t>(dst.height, std::int64_t{top} + mask.height);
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

LoadedPicture LoadPictureByExtension(platform::PictureDecoder* decoder, std::string_view path,
                                     TColor background, const platform::DecodeLimits& limits) {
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

PictureLoader::PictureLoader(transitions::TCustomVelorscreen& control,
                             platform::PictureDecoder* decoder, platform::TextRenderer* text)
    : control_(control),
      decoder_(decoder),
      text_(text),
      backdrop_(std::make_shared<const Bitmap>()) {}

PictureLoader::~PictureLoader() {
  *alive_ = false;
  if (job_) job_->Abandon();
}

void PictureLoader::SetEventLoop(platform::EventLoop* loop) {
  loop_ = loop != nullptr && loop->RealTimeClock() ? loop : nullptr;
}

void PictureLoader::SetBackdropPicture(Bitmap picture) {
  // A preparation under way keeps the backdrop it started with.
  backdrop_ = std::make_shared<const Bitmap>(std::move(picture));
  stretched_valid_ = false;
}

TColor PictureLoader::Background() const {
  return RgbOf(control_.Color);
}

platform::DecodeLimits PictureLoader::LimitsFor(std::int32_t w, std::int32_t h) const {
  platform::DecodeLimits limits;
  if (!FitOnLoad || w <= 0 || h <= 0) return limits;
  // Only the modes that scale may receive a picture decoded at a reduced scale; in mode 4
  // the reduced picture must still be as large as the tiling threshold.
  switch (FitMode) {
    case PictureFit::kShrinkToFit:
    case PictureFit::kScaleToFit:
      limits.want_width = w;
      limits.want_height = h;
      // Both keep the aspect ratio: the decoder may go straight to the fitted size.
      limits.fit_inside = true;
      break;
    case PictureFit::kStretch:
      limits.want_width = w;
      limits.want_height = h;
      break;
    case PictureFit::kTileSmall:
      limits.want_width = std::max(w, kTileBelow);
      limits.want_height = std::max(h, kTileBelow);
      break;
    default:
      break;
  }
  return limits;
}

std::unique_ptr<PictureLoader::Preparation> PictureLoader::StartPreparation(std::string_view path) {
  auto p = std::make_unique<Preparation>();
  // The control's size is read once: the steps must agree on it.
  const std::int32_t w = control_.Width(), h = control_.Height();
  p->path = std::string(path);
  p->decoder = decoder_;
  p->w = w;
  p->h = h;
  p->fit = FitOnLoad && w > 0 && h > 0;
  p->fit_mode = FitMode;
  p->background = Background();
  p->limits = LimitsFor(w, h);
  p->backdrop_mode = BackdropMode;
  p->backdrop = backdrop_;
  p->random_placement = RandomPlacement;
  p->random_state = SharedRandom::State();
  p->caption = !CaptionText.empty() && CaptionPosition != CaptionPlace::kNone &&
               CaptionPosition <= CaptionPlace::kFixed;
  p->caption_position = CaptionPosition;
  p->caption_x = CaptionX;
  p->caption_y = CaptionY;
  p->caption_color = RgbOf(CaptionFont.Color);
  p->preview_mode = PreviewMode;
  if (p->fit && p->caption && text_ != nullptr) {
    platform::FontRequest font;
    font.name = CaptionFont.Name;
    font.pixel_size = std::max(1, MulDiv(CaptionFont.Size, text_->ScreenDpi(), 72));
    font.bold = CaptionFont.Bold;
    font.italic = CaptionFont.Italic;
    font.underline = CaptionFont.Underline;
    font.strike_out = CaptionFont.StrikeOut;
    // A caption is one line as wide as the screen at most: the text is cut to what can
    // show before it is measured and drawn, so a caption of megabytes costs no more
    // than one that fills the line.
    font.max_width = w;
    try {
      p->caption_mask = text_->Render(VisiblePrefix(CaptionText, w), font);
    } catch (const std::exception& e) {
      p->caption_failure = e.what();
    } catch (...) {
      p->caption_failure = "the caption could not be drawn";
    }
  }
  // The bitmaps travel with the preparation and come back with the picture, keeping
  // their memory.
  p->work = std::move(work_);
  p->spare = std::move(spare_);
  p->stretched_backdrop = std::move(stretched_backdrop_);
  p->stretched_valid = stretched_valid_;
  stretched_valid_ = false;
  p->previous = std::move(previous_);
  previous_.reset();
  return p;
}

bool PictureLoader::FinishPreparation(Preparation& p, bool given_up) {
  work_ = std::move(p.work);
  spare_ = std::move(p.spare);
  stretched_backdrop_ = std::move(p.stretched_backdrop);
  stretched_valid_ = p.stretched_valid;
  previous_ = std::move(p.previous);
  if (given_up) return false;
  if (!p.decoded) {
    platform::LogError(platform::LogArea::kPicture, p.path, p.error);
    return false;
  }
  // The shared generator moves on by the draws the placement made, as if it had drawn
  // them itself.
  for (std::int32_t i = 0; i < p.random_draws; ++i) Random(0);
  if (p.rect_set) PictureRect = p.picture_rect;
  if (!p.step_error.empty()) platform::LogError(platform::LogArea::kPicture, p.path, p.step_error);
  try {
    // Handed over without a copy: the next preparation starts from an empty bitmap.
    control_.SetPicture(std::move(work_));
  } catch (const std::exception& e) {
    platform::LogError(platform::LogArea::kPicture, p.path,
                       std::string("handing to the control: ") + e.what());
    return false;
  } catch (...) {
    platform::LogError(platform::LogArea::kPicture, p.path, "handing to the control failed");
    return false;
  }
  return true;
}

void PictureLoader::PrepareAside(std::string_view path) {
  DiscardPrepared();
  std::unique_ptr<Preparation> p = StartPreparation(path);
  if (loop_ == nullptr) {
    // Without a loop to keep running there is nothing to gain from a worker.
    p->Run(nullptr);
    done_ = std::move(p);
    return;
  }
  if (loop_->QuitRequested()) {
    p->given_up = true;
    done_ = std::move(p);
    return;
  }
  auto job = std::make_shared<PreparationJob>();
  job->prep = std::move(*p);
  job->loop = loop_;
  std::weak_ptr<PreparationJob> weak = job;
  job->on_done = [alive = std::weak_ptr<bool>(alive_), this, weak] {
    // Runs on the loop's thread: the loader may have gone, or moved on to another picture.
    const std::shared_ptr<bool> a = alive.lock();
    if (!a || !*a) return;
    const std::shared_ptr<PreparationJob> j = weak.lock();
    if (!j || j != job_) return;
    // The decoder's memory is gone now: the frames the picture's transition needs are
    // made ready while the interval runs, not when it ends.
    if (j->prep.decoded)
      control_.ReserveTransitionFrames(j->prep.work.Width(), j->prep.work.Height());
    if (OnPrepared) OnPrepared();
  };
  ++g_decodes_running;
  try {
    std::thread([job] { job->Run(); }).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: prepare here.
    platform::LogError(platform::LogArea::kPicture, "no worker thread, prepared on the loop",
                       e.what());
    --g_decodes_running;
    job->prep.Run(nullptr);
    done_ = std::make_unique<Preparation>(std::move(job->prep));
    return;
  }
  job_ = std::move(job);
}

bool PictureLoader::HasPrepared() const {
  return job_ != nullptr || done_ != nullptr;
}

bool PictureLoader::PreparedReady() const {
  return done_ != nullptr || (job_ != nullptr && job_->Finished());
}

bool PictureLoader::PreparedFailed() const {
  if (done_) return !done_->decoded;
  return job_ != nullptr && job_->Finished() && !job_->prep.decoded;
}

bool PictureLoader::TakePrepared() {
  return Take(true);
}

bool PictureLoader::Take(bool count_wait) {
  if (done_) {
    std::unique_ptr<Preparation> p = std::move(done_);
    return FinishPreparation(*p, p->given_up);
  }
  if (!job_) return false;
  const std::shared_ptr<PreparationJob> job = job_;
  const std::shared_ptr<bool> alive = alive_;
  if (!job->Finished()) {
    // Input, timers and paints stay live meanwhile: a key may end the show at once.
    const auto start = std::chrono::steady_clock::now();
    while (!job->Finished() && !loop_->QuitRequested()) {
      loop_->ProcessMessages(kDecodeWaitMs);
      if (!*alive) return false;  // the loader went away; the job is abandoned
    }
    if (count_wait && job_ == job && job->Finished()) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
      ++g_waits;
      g_wait_us += us;
      platform::LogError(platform::LogArea::kPicture, job->prep.path,
                         "not prepared in time: waited " + std::to_string(us / 1000) + " ms");
    }
  }
  if (job_ != job) return false;  // discarded meanwhile
  job_.reset();
  if (!job->Finished()) {
    // The show ends: the worker finishes alone.
    job->Abandon();
    return false;
  }
  return FinishPreparation(job->prep, false);
}

void PictureLoader::DiscardPrepared() {
  if (done_) {
    std::unique_ptr<Preparation> p = std::move(done_);
    FinishPreparation(*p, true);
  }
  if (!job_) return;
  const std::shared_ptr<PreparationJob> job = std::move(job_);
  if (job->Finished()) {
    FinishPreparation(job->prep, true);
  } else {
    // Its bitmaps go with it; the next preparation makes new ones.
    job->Abandon();
  }
}

bool PictureLoader::LoadPictureFile(std::string_view path) {
  if (loop_ != nullptr) {
    PrepareAside(path);
    return Take(false);
  }
  std::unique_ptr<Preparation> p = StartPreparation(path);
  p->Run(nullptr);
  return FinishPreparation(*p, false);
}

}  // namespace velora::slideshow
