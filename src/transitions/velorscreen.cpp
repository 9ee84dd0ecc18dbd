// The transition control: properties, the frame loop, composing frames and painting.
#include "transitions/velorscreen.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "common/mul_div.h"
#include "transitions/blit.h"

namespace velora::transitions {

namespace {

// The part of a view inside `r`, which lies wholly in it.
BitmapView SubView(const BitmapView& view, const Rect& r) {
  return {view.Pixel(r.left, r.top), r.right - r.left, r.bottom - r.top, view.stride};
}

}  // namespace

// The worker of a threaded transition. It only sleeps and hands each step to the main
// thread, waiting until the step has run there. Everything it shares with the main
// thread lives in `Link`, which outlives both: the control cuts the link when it goes,
// after which a step or the end notice that reaches the main thread does nothing.
class TAnimateThread {
 public:
  explicit TAnimateThread(TCustomVelorscreen& control) : link_(std::make_shared<Link>()) {
    link_->control = &control;
    link_->host = &control.host_;
    thread_ = std::thread([link = link_] { Body(link); });
  }

  // Asks the thread to end after its current step; it then reports to the control.
  void Terminate() {
    std::lock_guard lock(link_->mutex);
    link_->terminated = true;
    link_->wake.notify_all();
  }

  // Ends the thread without reporting back: the control is going away.
  void Detach() {
    {
      std::lock_guard lock(link_->mutex);
      link_->terminated = true;
      link_->control = nullptr;
      link_->wake.notify_all();
    }
    Join();
  }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  ~TAnimateThread() { Detach(); }

 private:
  struct Link {
    std::mutex mutex;
    std::condition_variable wake;
    TCustomVelorscreen* control = nullptr;  // null once the control is gone
    ControlHost* host = nullptr;
    bool terminated = false;
    bool step_done = false;
    TCustomVelorscreen::TickResult result;
  };

  static void Body(const std::shared_ptr<Link>& link) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
      {
        std::lock_guard lock(link->mutex);
        if (link->terminated || !link->control) break;
        link->step_done = false;
      }
      const auto t0 = Clock::now();
      link->host->PostToMainThread([link] {
        TCustomVelorscreen::TickResult result{true, false, 0};
        {
          std::unique_lock lock(link->mutex);
          TCustomVelorscreen* control = link->control;
          lock.unlock();
          if (control) {
            // A failing step is skipped and the animation goes on.
            try {
              result = control->AnimationTick();
            } catch (const std::exception& e) {
              result = {false, false, control->delay_};
              link->host->ReportError("a step of the animation thread", e.what());
            } catch (...) {
              result = {false, false, control->delay_};
              link->host->ReportError("a step of the animation thread", "an unknown exception");
            }
          }
        }
        std::lock_guard lock(link->mutex);
        link->result = result;
        link->step_done = true;
        link->wake.notify_all();
      });
      std::uint32_t delay = 0;
      {
        std::unique_lock lock(link->mutex);
        link->wake.wait(lock, [&] { return link->step_done || link->terminated; });
        if (!link->step_done) break;  // terminated while the step waited
        if (link->result.stop || link->result.end) break;
        delay = link->result.delay;
        // Sleep the rest of the frame period; a termination wakes it at once.
        const auto until = t0 + std::chrono::milliseconds(delay);
        link->wake.wait_until(lock, until, [&] { return link->terminated; });
      }
    }
    // The end notice runs on the main thread, once the loop has finished.
    link->host->PostToMainThread([link] {
      TCustomVelorscreen* control;
      {
        std::lock_guard lock(link->mutex);
        control = link->control;
      }
      if (control) control->AnimationDone();
    });
  }

  std::shared_ptr<Link> link_;
  std::thread thread_;
};

TCustomVelorscreen::TCustomVelorscreen(ControlHost& host) : host_(host) {}

TCustomVelorscreen::~TCustomVelorscreen() {
  destroying_ = true;
  *alive_ = false;
  if (thread_) thread_->Detach();
  thread_.reset();
}

void TCustomVelorscreen::Raise(const TNotifyEvent& event) {
  if (event && !destroying_) event(*this);
}

void TCustomVelorscreen::RaiseDraw(const TCustomDrawEvent& event) {
  if (!event || destroying_) return;
  // The event may draw on the picture: it gets the transition's own copy.
  if (busy_ && !copied_picture_) CopyTransitionPicture();
  event(*this, picture_bitmap_.Image(), screen_.Image());
}

// Properties.

void TCustomVelorscreen::SetPicture(const Bitmap& picture) {
  SetPicture(picture.Clone());
}

void TCustomVelorscreen::SetPicture(Bitmap&& picture) {
  // A running transition goes on with the picture it started with.
  if (busy_ && !copied_picture_) CopyTransitionPicture();
  KeepScreenApartFromPicture();
  picture_ = std::move(picture);
  PictureChanged();
}

void TCustomVelorscreen::KeepScreenApartFromPicture() {
  if (!screen_is_picture_) return;
  std::lock_guard lock(screen_);
  screen_.Image() = std::move(picture_);
  screen_is_picture_ = false;
}

void TCustomVelorscreen::SetBgPicture(const Bitmap& picture) {
  bg_picture_ = picture.Clone();
  if (bg_mode_ != TBackgroundMode::bmNone && !painting_) Invalidate();
}

void TCustomVelorscreen::PictureChanged() {
  if (destroying_) return;
  if (!picture_.Empty() && auto_size_ && Align == TAlign::alNone) {
    width_ = picture_.Width();
    height_ = picture_.Height();
  }
  Raise(OnChange);
}

void TCustomVelorscreen::SetBgMode(TBackgroundMode mode) {
  if (mode == bg_mode_) return;
  bg_mode_ = mode;
  if (!bg_picture_.Empty() && !painting_) Invalidate();
}

void TCustomVelorscreen::SetAutoSize(bool value) {
  auto_size_ = value;
  if (value && !picture_.Empty() && Align == TAlign::alNone) {
    width_ = picture_.Width();
    height_ = picture_.Height();
  }
}

void TCustomVelorscreen::SetCenter(bool value) {
  if (value == center_) return;
  center_ = value;
  if (!picture_.Empty()) UpdateScreenRect();
  InvalidateIfShowing();
}

void TCustomVelorscreen::SetStretch(bool value) {
  if (value == stretch_) return;
  stretch_ = value;
  InvalidateIfShowing();
}

void TCustomVelorscreen::SetStretchFine(bool value) {
  if (value == stretch_fine_) return;
  stretch_fine_ = value;
  InvalidateIfShowing();
}

void TCustomVelorscreen::SetStep(std::int32_t value) {
  step_ = static_cast<std::uint16_t>(std::clamp(value == 0 ? 1 : value, 1, 100));
}

void TCustomVelorscreen::SetManual(bool value) {
  if (value == manual_) return;
  manual_ = value;
  if (!busy_) {
    // Idle: the next transition starts from its first value; nothing is composed.
    progress_ = reverse_ ? 100 : 0;
  } else if (!manual_) {
    RunAnimation();
  }
}

void TCustomVelorscreen::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                                   std::int32_t height) {
  Left = left;
  Top = top;
  const bool resized = width != width_ || height != height_;
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  if (resized) HandleResize();
}

void TCustomVelorscreen::HandleResize() {
  if (picture_.Empty()) return;
  UpdateScreenRect();
  if (!Shown().Empty() && !painting_) Invalidate();
}

void TCustomVelorscreen::Invalidate() {
  if (destroying_) return;
  host_.InvalidateRect(Rect{Left, Top, Left + width_, Top + height_});
}

void TCustomVelorscreen::InvalidateIfShowing() {
  if (!Shown().Empty() && !painting_) Invalidate();
}

// Geometry.

Rect TCustomVelorscreen::FitRectKeepAspect(const Rect& source, const Rect& target) {
  const auto sw = static_cast<std::int32_t>(source.Width());
  const auto sh = static_cast<std::int32_t>(source.Height());
  const auto tw = static_cast<std::int32_t>(target.Width());
  const auto th = static_cast<std::int32_t>(target.Height());
  if (sw == 0 || sh == 0) return {target.left, target.top, target.left, target.top};
  std::int32_t w, h;
  if (static_cast<double>(th) / sh > static_cast<double>(tw) / sw) {
    w = MulDiv(sw, tw, sw);
    h = MulDiv(sh, tw, sw);
  } else {
    w = MulDiv(sw, th, sh);
    h = MulDiv(sh, th, sh);
  }
  const std::int32_t x = target.left + (tw - w) / 2;
  const std::int32_t y = target.top + (th - h) / 2;
  return {x, y, x + w, y + h};
}

void TCustomVelorscreen::UpdateScreenRect() {
  const Bitmap& s = Shown();
  if (s.Empty()) return;
  screen_rect_ = {0, 0, s.Width(), s.Height()};
  if (center_)
    screen_rect_ = screen_rect_.Offset((width_ - s.Width()) / 2, (height_ - s.Height()) / 2);
}

Rect TCustomVelorscreen::ShownRect() const {
  if (!stretch_) return screen_rect_;
  if (stretch_fine_) return FitRectKeepAspect(screen_rect_, ClientRect());
  return ClientRect();
}

void TCustomVelorscreen::InvalidateFrameRect(Rect r) {
  if (stretch_) {
    const Rect t = stretch_fine_ ? FitRectKeepAspect(screen_rect_, ClientRect()) : ClientRect();
    const Rect& s = screen_rect_;
    const auto tw = static_cast<std::int32_t>(t.Width()),
               th = static_cast<std::int32_t>(t.Height());
    const auto sw = static_cast<std::int32_t>(s.Width()),
               sh = static_cast<std::int32_t>(s.Height());
    r = {t.left + MulDiv(r.left, tw, sw), t.top + MulDiv(r.top, th, sh),
         t.left + MulDiv(r.right, tw, sw), t.top + MulDiv(r.bottom, th, sh)};
  } else {
    if (center_) r = r.Offset(screen_rect_.left, screen_rect_.top);
    r = {std::max(r.left, screen_rect_.left), std::max(r.top, screen_rect_.top),
         std::min(r.right, screen_rect_.right), std::min(r.bottom, screen_rect_.bottom)};
  }
  if (destroying_) return;
  host_.InvalidateRect(r.Offset(Left, Top));
}

// Transitions.

void TCustomVelorscreen::Execute() {
  if (busy_ || picture_.Empty()) return;
  busy_ = true;
  try {
    PrepareTransition();
  } catch (...) {
    FreeTransitionBitmaps();
    busy_ = false;
    throw;
  }
  if (!manual_) RunAnimation();
}

void TCustomVelorscreen::FreeTransitionBitmaps() {
  // The old frame goes unless the next transition's frames were asked for during this
  // one; the picture's copy (made only for drawing events) goes.
  old_image_.ClearClip();
  if (!reserve_after_) old_image_.Image().Reset();
  picture_bitmap_.ClearClip();
  picture_bitmap_.Image().Reset();
  copied_picture_ = false;
  // What the effects kept for this transition goes with it.
  transition_state_.Clear();
}

void TCustomVelorscreen::ReserveTransitionFrames(std::int32_t width, std::int32_t height) {
  if (busy_) {
    // Made when this transition ends, not between its frames.
    reserve_after_ = Rect{0, 0, width, height};
    return;
  }
  reserve_after_.reset();
  // Memory fresh from the system is faulted in page by page as it is first written,
  // which costs milliseconds for a frame: written here, the transition finds it ready.
  // Both are drawn over by the transition before they are read.
  {
    std::lock_guard lock(old_image_);
    Bitmap& old_image = old_image_.Image();
    old_image.Resize(width, height);
    old_image.Fill(0);
  }
  // The screen goes on with the memory it has, or with the picture's it takes over when
  // the picture is replaced; a spare is made only when that is too small.
  const std::size_t needed =
      static_cast<std::size_t>(Bitmap::StrideFor(width)) * static_cast<std::size_t>(height);
  const Bitmap& screen_memory = screen_is_picture_ ? picture_ : screen_.Image();
  if (screen_memory.Capacity() >= needed) {
    screen_spare_.Reset();
  } else {
    screen_spare_.Resize(width, height);
    screen_spare_.Fill(0);
  }
}

const Bitmap& TCustomVelorscreen::TransitionPicture() const {
  return copied_picture_ ? picture_bitmap_.Image() : picture_;
}

void TCustomVelorscreen::CopyTransitionPicture() {
  std::lock_guard lock(picture_bitmap_);
  picture_bitmap_.Image().Resize(picture_.Width(), picture_.Height());
  Draw(picture_bitmap_.View(), 0, 0, picture_.View());
  copied_picture_ = true;
}

void TCustomVelorscreen::PrepareTransition() {
  const std::int32_t w = picture_.Width(), h = picture_.Height();
  transition_state_.Clear();
  // The screen needs its own bitmap again; the paint buffer still shows the old frame.
  // The old image: what the window shows where the screen bitmap will appear.
  old_image_.Image().Resize(w, h);
  old_image_.Image().Fill(0);
  if (painted_ && paint_buffer_.Image().Empty() && PaintsStraight(host_.Surface())) {
    // Painted straight into the surface, which may carry an overlay: the frame is
    // composed again from what the control shows, before the screen bitmap changes.
    Rect next{0, 0, w, h};
    if (center_) next = next.Offset((width_ - w) / 2, (height_ - h) / 2);
    const Rect inside = Intersect(next, ClientRect());
    if (!inside.Empty()) {
      ComposeClient(SubView(old_image_.View(), inside.Offset(-next.left, -next.top)), inside);
    }
  }
  screen_is_picture_ = false;
  last_frame_is_picture_ = false;
  {
    std::lock_guard lock(screen_);
    const std::size_t needed =
        static_cast<std::size_t>(Bitmap::StrideFor(w)) * static_cast<std::size_t>(h);
    if (screen_.Image().Capacity() < needed && screen_spare_.Capacity() >= needed)
      screen_.Image() = std::move(screen_spare_);
    screen_spare_.Reset();
    screen_.Image().Resize(w, h);
  }
  UpdateScreenRect();

  // Painted through the buffer: what it shows where the screen bitmap appears.
  const Bitmap& buffer = paint_buffer_.Image();
  if (!buffer.Empty()) {
    std::lock_guard lock(paint_buffer_);
    CopyRect(old_image_.View(), Rect{0, 0, w, h}, buffer.View(), ShownRect());
  }
  // Frames are composed straight from the picture unless a drawing event may change
  // what they are composed from.
  copied_picture_ = false;
  if (DrawEventsSet()) CopyTransitionPicture();
  // Until the first frame is composed, the screen shows what was there.
  Draw(screen_.View(), 0, 0, old_image_.Image().View());

  // A fresh seed per transition, taken without disturbing the shared generator.
  std::uint64_t z = (static_cast<std::uint64_t>(host_.TickCount()) << 32) + ++transitions_ +
                    reinterpret_cast<std::uintptr_t>(this);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  seed_ = FixedSeed ? *FixedSeed : static_cast<std::uint32_t>(z ^ (z >> 31));

  SetProgress(reverse_ ? 100 : 0);
}

std::int32_t TCustomVelorscreen::NextProgress() const {
  if (reverse_) return progress_ < step_ ? 0 : progress_ - step_;
  return progress_ + step_;
}

bool TCustomVelorscreen::EndReached() const {
  return reverse_ ? progress_ == 0 : progress_ == 100;
}

void TCustomVelorscreen::SetProgress(std::int32_t value) {
  value = std::clamp(value, 0, 100);
  if (!busy_ || value == progress_) return;
  if (value < progress_ && !painting_)
    InvalidateFrameRect(Rect{0, 0, screen_.Image().Width(), screen_.Image().Height()});
  progress_ = value;
  if (!SuspendFrames) ComposeFrame();
  Raise(OnProgress);
}

void TCustomVelorscreen::RunAnimation() {
  if (threaded_) {
    if (thread_) {
      // A finished thread whose end notice has not run yet: let it go first.
      thread_->Detach();
      thread_.reset();
    }
    thread_ = std::make_unique<TAnimateThread>(*this);
    return;
  }
  const std::shared_ptr<bool> alive = alive_;
  bool done = false;
  do {
    const std::uint32_t t0 = host_.TickCount();
    SetProgress(NextProgress());
    if (!*alive) return;
    done = EndReached();
    if (!done) {
      for (;;) {
        const std::uint32_t elapsed = host_.TickCount() - t0;
        if (elapsed > delay_ || !busy_ || manual_ || stopping_) break;
        host_.ProcessMessages(delay_ - elapsed + 1);
        if (!*alive) return;  // the control went away while we waited
      }
    }
  } while (!done && busy_ && !manual_ && !stopping_);
  if (done) AnimationDone();
}

TCustomVelorscreen::TickResult TCustomVelorscreen::AnimationTick() {
  if (manual_ || stopping_ || !busy_) return {true, false, 0};
  SetProgress(NextProgress());
  return {false, EndReached(), delay_};
}

void TCustomVelorscreen::AnimationDone() {
  if (thread_) {
    thread_->Join();
    thread_.reset();
  }
  if (!stopping_ && manual_) return;
  busy_ = false;
  const bool shows_picture = last_frame_is_picture_ && !copied_picture_;
  FreeTransitionBitmaps();
  if (shows_picture) {
    // The screen shows exactly the picture: one bitmap serves for both until the picture
    // changes.
    std::lock_guard lock(screen_);
    if (screen_.Image().Width() == picture_.Width() &&
        screen_.Image().Height() == picture_.Height()) {
      screen_.Image().Reset();
      screen_is_picture_ = true;
    }
  }
  if (reserve_after_) {
    const Rect size = *reserve_after_;
    ReserveTransitionFrames(size.right, size.bottom);
  }
  if (!destroying_ && !stopping_) Raise(OnComplete);
}

void TCustomVelorscreen::Stop() {
  if (!busy_ || stopping_) return;
  stopping_ = true;
  if (thread_) {
    thread_->Terminate();
  } else {
    AnimationDone();
  }
  stopping_ = false;
}

void TCustomVelorscreen::Clear() {
  if (busy_ || Shown().Empty()) return;
  std::unique_lock lock(screen_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  screen_.Image().Resize(0, 0);
  screen_is_picture_ = false;
  Invalidate();
}

// Frames.

void TCustomVelorscreen::ComposeFrame() {
  last_frame_is_picture_ = false;
  const TEffect* effect = FindEffect(style_);
  {
    std::scoped_lock locks(picture_bitmap_, screen_);
    const std::int32_t w = TransitionPicture().Width(), h = TransitionPicture().Height();
    {
      std::lock_guard old_lock(old_image_);
      Draw(screen_.View(), 0, 0, old_image_.Image().View());
    }
    RaiseDraw(OnBeforeNewFrame);
    FrameOut out;
    if (effect != nullptr) {
      // Taken after the event, which may have made the transition's own copy.
      const Bitmap& picture = TransitionPicture();
      const FrameGeometry g = MakeGeometry(w, h, progress_, step_);
      const EffectArgs args{.screen = screen_,
                            .picture = picture,
                            .W = w,
                            .H = h,
                            .X = g.X,
                            .Y = g.Y,
                            .P = g.P,
                            .progress = progress_,
                            .seed = seed_,
                            .variant = effect->variant,
                            .state = transition_state_};
      // The screen's clip is cleared after the effect, also when it throws.
      struct ClearClipOnExit {
        Canvas& canvas;
        ~ClearClipOnExit() { canvas.ClearClip(); }
      } clear{screen_};
      effect->draw(args, out);
    } else if (style_ == kNoEffect) {
      if (OnCustomDraw) {
        RaiseDraw(OnCustomDraw);
      } else {
        progress_ = 100;  // the picture at once, and the transition ends with this frame
      }
    }
    // Read again: a custom drawing may have made the transition's own copy.
    if (progress_ == 100) Draw(screen_.View(), 0, 0, TransitionPicture().View());
    last_frame_is_picture_ = progress_ == 100 && !OnAfterNewFrame;
    if (out.Areas().empty()) {
      InvalidateFrameRect(Rect{0, 0, w, h});
    } else {
      for (const Rect& area : out.Areas()) InvalidateFrameRect(area);
    }
    RaiseDraw(OnAfterNewFrame);
  }
  const bool at_once = effect == nullptr || effect->repaint == Repaint::kAtOnce;
  if (at_once && !painting_ && !destroying_) host_.Update();
}

// Painting.

void TCustomVelorscreen::HandlePaint() {
  if (painting_) return;
  painting_ = true;
  try {
    Paint();
  } catch (...) {
    painting_ = false;
    throw;
  }
  painting_ = false;
}

void TCustomVelorscreen::Paint() {
  painted_ = true;
  const BitmapView surface = host_.Surface();
  if (PaintsStraight(surface)) {
    {
      std::lock_guard lock(paint_buffer_);
      paint_buffer_.Image().Reset();
    }
    ComposeClient(SubView(surface, ClientRect().Offset(Left, Top)), ClientRect());
    return;
  }
  Bitmap& buffer = paint_buffer_.Image();
  {
    std::lock_guard lock(paint_buffer_);
    buffer.Resize(width_, height_);
    const Rect client = ClientRect();
    FillRect(buffer.View(), client, Color);
    DrawBackground(buffer.View(), 0, 0, nullptr);
    std::lock_guard screen_lock(screen_);
    const Bitmap& screen = Shown();
    if (!screen.Empty()) {
      if (!stretch_) {
        Draw(buffer.View(), screen_rect_.left, screen_rect_.top, screen.View());
      } else {
        StretchDraw(buffer.View(), ShownRect(), screen.View());
      }
    }
  }
  // The buffer onto the parent's surface; with TransparentDraw the pixels of the
  // transparent colour let the parent show through.
  const Rect area = Intersect(Rect{Left, Top, Left + width_, Top + height_},
                              Rect{0, 0, surface.width, surface.height});
  if (area.Empty()) return;
  const TColor transparent = RgbOf(TransparentColor);
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    const std::uint8_t* src = buffer.Row(y - Top) + 3 * (area.left - Left);
    std::uint8_t* dst = surface.Row(y) + 3 * area.left;
    const std::int32_t n = area.right - area.left;
    if (!TransparentDraw) {
      std::copy(src, src + 3 * n, dst);
      continue;
    }
    for (std::int32_t x = 0; x < n; ++x, src += 3, dst += 3) {
      if (MakeColor(src[2], src[1], src[0]) == transparent) continue;
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
}

bool TCustomVelorscreen::PaintsStraight(const BitmapView& surface) const {
  return PaintStraightToSurface && !TransparentDraw && !stretch_ && width_ > 0 && height_ > 0 &&
         Left >= 0 && Top >= 0 && width_ <= surface.width - Left && height_ <= surface.height - Top;
}

bool TCustomVelorscreen::RepaintArea(const Rect& area) {
  const BitmapView surface = host_.Surface();
  if (!PaintsStraight(surface) || !paint_buffer_.Image().Empty()) return false;
  const Rect placed{Left, Top, Left + width_, Top + height_};
  if (area.Empty() || Intersect(area, placed) != area) return false;
  ComposeClient(SubView(surface, area), area.Offset(-Left, -Top));
  return true;
}

void TCustomVelorscreen::ComposeClient(BitmapView target, const Rect& area) {
  const Rect local{0, 0, area.right - area.left, area.bottom - area.top};
  std::lock_guard screen_lock(screen_);
  const Bitmap& screen = Shown();
  // Where the screen bitmap lands, in the target's coordinates.
  const Rect shown = Rect{screen_rect_.left, screen_rect_.top, screen_rect_.left + screen.Width(),
                          screen_rect_.top + screen.Height()}
                         .Offset(-area.left, -area.top);
  // Colour and background only around it: the surface may be on its way to the screen,
  // so no pixel passes through a colour it does not end with.
  std::optional<Region> around;
  if (!screen.Empty()) around = Region::FromRect(local) - Region::FromRect(shown);
  const Region* clip = around ? &*around : nullptr;
  FillRect(target, local, Color, clip);
  DrawBackground(target, area.left, area.top, clip);
  if (!screen.Empty()) Draw(target, shown.left, shown.top, screen.View());
}

void TCustomVelorscreen::DrawBackground(BitmapView target, std::int32_t offset_x,
                                        std::int32_t offset_y, const Region* clip) {
  if (bg_picture_.Empty()) return;
  const std::int32_t bw = bg_picture_.Width(), bh = bg_picture_.Height();
  switch (bg_mode_) {
    case TBackgroundMode::bmTiled:
      for (std::int32_t row = 0; row <= height_ / bh; ++row)
        for (std::int32_t col = 0; col <= width_ / bw; ++col)
          Draw(target, col * bw - offset_x, row * bh - offset_y, bg_picture_.View(), clip);
      break;
    case TBackgroundMode::bmStretched:
      StretchDraw(target, ClientRect().Offset(-offset_x, -offset_y), bg_picture_.View(), clip);
      break;
    case TBackgroundMode::bmCentered:
      Draw(target, (width_ - bw) / 2 - offset_x, (height_ - bh) / 2 - offset_y, bg_picture_.View(),
           clip);
      break;
    case TBackgroundMode::bmNone:
      break;
  }
}

}  // namespace velora::transitions
