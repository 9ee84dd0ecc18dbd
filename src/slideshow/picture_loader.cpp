// Picture loading: decode, fit, place on the backdrop, caption and cover margin.
#include "slideshow/picture_loader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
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
std::optional<Extent> FittedSize(PictureFit fit, std::int32_t pw, std::int32_t ph,
                                 std::int32_t w, std::int32_t h) {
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
                Bitmap* scaled = nullptr, const ScaleTo& scale_to = {},
                bool* was_scaled = nullptr, const std::atomic<bool>* cancel = nullptr) {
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

// Decodes on worker threads that have not finished yet, in the whole process.
std::atomic<int> g_decodes_running{0};

}  // namespace

// A decode on a worker thread. The job owns everything the decode writes, so that the
// loader may go away (the show ends while a large picture decodes) without waiting: the
// thread then finishes alone and its result is dropped.
struct PictureLoader::DecodeJob {
  std::string path;
  TColor background = 0;
  platform::DecodeLimits limits;
  ScaleTo scale_to;
  platform::PictureDecoder* decoder = nullptr;
  platform::EventLoop* loop = nullptr;
  Bitmap work;
  Bitmap spare;
  bool ok = false;
  bool scaled = false;
  std::string error;
  std::atomic<bool> cancel{false};

  void Run() {
    try {
      ok = DecodeInto(decoder, path, background, limits, work, error, &spare, scale_to, &scaled,
                      &cancel);
    } catch (const std::exception& e) {
      ok = false;
      error = e.what();
    } catch (...) {
      ok = false;
      error = "decoding failed";
    }
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      // Wakes the waiting loop; once the job is abandoned the loop may be gone.
      if (!abandoned_) loop->PostToMainThread([] {});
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

namespace {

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

void CopyPixels(Bitmap& dst, const Bitmap& src) {
  dst.Resize(src.Width(), src.Height());
  for (std::int32_t y = 0; y < src.Height(); ++y) {
    std::memcpy(dst.Row(y), src.Row(y), 3 * static_cast<std::size_t>(src.Width()));
  }
}

}  // namespace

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
    : control_(control), decoder_(decoder), text_(text) {}

PictureLoader::~PictureLoader() {
  *alive_ = false;
  if (job_) job_->Abandon();
}

void PictureLoader::SetEventLoop(platform::EventLoop* loop) {
  loop_ = loop != nullptr && loop->RealTimeClock() ? loop : nullptr;
}

bool PictureLoader::DecodeAside(std::string_view path, const platform::DecodeLimits& limits,
                                 ScaleTo scale_to, std::string& error, bool& scaled) {
  platform::EventLoop& loop = *loop_;
  if (loop.QuitRequested()) return false;
  auto job = std::make_shared<DecodeJob>();
  job->path = std::string(path);
  job->background = Background();
  job->limits = limits;
  job->scale_to = std::move(scale_to);
  job->decoder = decoder_;
  job->loop = &loop;
  // The bitmaps travel with the job and come back with the picture, keeping their memory.
  job->work = std::move(work_);
  job->spare = std::move(spare_);
  ++g_decodes_running;
  try {
    std::thread([job] { job->Run(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: decode here, as without a loop.
    --g_decodes_running;
    work_ = std::move(job->work);
    spare_ = std::move(job->spare);
    return DecodeInto(decoder_, path, job->background, limits, work_, error, &spare_,
                      job->scale_to, &scaled);
  }
  job_ = job;
  const std::shared_ptr<bool> alive = alive_;
  // Input, timers and paints stay live meanwhile: a key may end the show at once.
  while (!job->Finished() && !loop.QuitRequested()) {
    loop.ProcessMessages(kDecodeWaitMs);
    if (!*alive) return false;  // the loader went away; the job is abandoned
  }
  job_.reset();
  if (!job->Finished()) {
    job->Abandon();
    return false;
  }
  work_ = std::move(job->work);
  spare_ = std::move(job->spare);
  error = std::move(job->error);
  scaled = job->scaled;
  return job->ok;
}

void PictureLoader::SetBackdropPicture(Bitmap picture) {
  backdrop_ = std::move(picture);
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

Bitmap& PictureLoader::Spare(std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0) throw std::invalid_argument("empty bitmap");
  spare_.Resize(w, h);
  return spare_;
}

void PictureLoader::Commit() {
  std::swap(work_, spare_);
}

bool PictureLoader::LoadPictureFile(std::string_view path) {
  // The control's size is read once: the steps below must agree on it.
  const std::int32_t w = control_.Width(), h = control_.Height();
  const bool fit = FitOnLoad && w > 0 && h > 0;
  bool scaled = false;
  try {
    std::string error;
    // When the fit scales the picture, it is scaled while it is decoded, into the spare.
    ScaleTo scale_to;
    if (fit) {
      scale_to = [fit_mode = FitMode, w, h](std::int32_t pw, std::int32_t ph) {
        return FittedSize(fit_mode, pw, ph, w, h);
      };
    }
    const bool decoded =
        loop_ != nullptr
            ? DecodeAside(path, LimitsFor(w, h), std::move(scale_to), error, scaled)
            : DecodeInto(decoder_, path, Background(), LimitsFor(w, h), work_, error, &spare_,
                         scale_to, &scaled);
    if (!decoded) {
      // An empty reason: the load was given up because the show ends.
      if (!error.empty()) platform::LogError("picture", path, error);
      return false;
    }
    if (scaled) Commit();
  } catch (const std::exception& e) {
    platform::LogError("picture", path, e.what());
    return false;
  } catch (...) {
    platform::LogError("picture", path, "decoding failed");
    return false;
  }
  try {
    if (fit) {
      if (!scaled) Fit(w, h);
      PictureRect = {0, 0, work_.Width(), work_.Height()};
      PlaceOnBackdrop(w, h);
      DrawCaption(w, h);
      CopyToPrevious();
      AddCoverMargin(w, h);
    }
  } catch (const std::exception& e) {
    // The picture stays as the last completed step left it.
    platform::LogError("picture", path, std::string("fitting and placing: ") + e.what());
  } catch (...) {
    platform::LogError("picture", path, "fitting and placing failed");
  }
  try {
    control_.SetPicture(work_);
  } catch (const std::exception& e) {
    platform::LogError("picture", path, std::string("handing to the control: ") + e.what());
    return false;
  } catch (...) {
    platform::LogError("picture", path, "handing to the control failed");
    return false;
  }
  return true;
}

std::optional<std::pair<std::int32_t, std::int32_t>> PictureLoader::ScaledSize(
    std::int32_t pw, std::int32_t ph, std::int32_t w, std::int32_t h) const {
  return FittedSize(FitMode, pw, ph, w, h);
}

void PictureLoader::Fit(std::int32_t w, std::int32_t h) {
  const std::int32_t pw = work_.Width(), ph = work_.Height();
  if (const auto size = ScaledSize(pw, ph, w, h)) {
    ResampleInto(Spare(size->first, size->second).View(), work_.View());
    Commit();
    return;
  }
  if (FitMode == PictureFit::kOriginal && (pw > w || ph > h)) {
    // Per axis: the middle of a larger picture, or all of a smaller one centred.
    Bitmap& b = Spare(w, h);
    b.Fill(Background());
    const std::int32_t sx = pw > w ? (pw - w) / 2 : 0, dx = pw > w ? 0 : (w - pw) / 2;
    const std::int32_t sy = ph > h ? (ph - h) / 2 : 0, dy = ph > h ? 0 : (h - ph) / 2;
    const std::int32_t cw = std::min(pw, w), ch = std::min(ph, h);
    transitions::CopyRect(b.View(), Rect{dx, dy, dx + cw, dy + ch}, work_.View(),
                          Rect{sx, sy, sx + cw, sy + ch});
    Commit();
  } else if (FitMode == PictureFit::kTileSmall && (pw < kTileBelow || ph < kTileBelow)) {
    Tile(Spare(w, h), work_);
    Commit();
  }
}

void PictureLoader::PlaceOnBackdrop(std::int32_t w, std::int32_t h) {
  const std::int32_t pw = work_.Width(), ph = work_.Height();
  const bool random = RandomPlacement && (pw < w || ph < h);
  const bool backdrop = HasBackdropPicture();
  if (!random && !backdrop) return;
  Bitmap& b = Spare(w, h);
  if (BackdropMode == Backdrop::kTiled && !backdrop_.Empty()) {
    Tile(b, backdrop_);
  } else if (BackdropMode == Backdrop::kStretched && !backdrop_.Empty()) {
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

void PictureLoader::DrawCaption(std::int32_t w, std::int32_t h) {
  if (CaptionText.empty() || CaptionPosition == CaptionPlace::kNone ||
      CaptionPosition > CaptionPlace::kFixed) {
    return;
  }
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
    // A caption is one line as wide as the screen at most: the text is cut to what can
    // show before it is measured and drawn, so a caption of megabytes costs no more
    // than one that fills the line.
    font.max_width = w;
    mask = text_->Render(VisiblePrefix(CaptionText, w), font);
  }
  if (mask && mask->width > 0 && mask->height > 0 &&
      mask->coverage.size() >= static_cast<std::size_t>(mask->width) * mask->height) {
    const std::int32_t tw = mask->width, th = mask->height;
    const std::int32_t ph = static_cast<std::int32_t>(PictureRect.Height());
    std::int32_t left = (w - tw) / 2, top = 0;
    switch (CaptionPosition) {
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
        left = CaptionX;
        top = CaptionY;
        break;
    }
    if (CaptionPosition != CaptionPlace::kFixed) {
      top = std::max(top, 10);
      top = std::min(top, h - (th + 10));
      left = std::max(left, 0);
    } else {
      left = std::max(left, 0);
      top = std::max(top, 0);
      if (left > w) left = w - tw;
      if (top > h) top = h - th;
    }
    ComposeMask(b.View(), *mask, left, top, RgbOf(CaptionFont.Color));
  }
  Commit();
}

void PictureLoader::CopyToPrevious() {
  if (!previous_) previous_ = work_.Clone();
}

void PictureLoader::AddCoverMargin(std::int32_t w, std::int32_t h) {
  if (HasBackdropPicture()) return;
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
