// The transition control that shows a picture and animates the change to the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "transitions/bitmap.h"
#include "transitions/canvas.h"
#include "transitions/control_host.h"
#include "transitions/effect_catalog.h"
#include "transitions/rect.h"

namespace velora::transitions {

class TCustomVelorscreen;
class TAnimateThread;

enum class TBackgroundMode { bmNone, bmTiled, bmStretched, bmCentered };
enum class TAlign { alNone, alClient };
enum class TThreadPriority {
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

using TNotifyEvent = std::function<void(TCustomVelorscreen& sender)>;
// Picture is the copy of the new picture, Screen the frame being composed.
using TCustomDrawEvent =
    std::function<void(TCustomVelorscreen& sender, Bitmap& picture, Bitmap& screen)>;

// A windowless picture control that shows one picture and animates the change to the
// next one through one of 172 effects. It composes every frame into its own bitmaps,
// paints through a client-sized buffer into the surface its host gives it, and paces
// the frames either in a loop on the calling thread or from a worker thread that only
// sleeps and hands each step to the main thread.
class TCustomVelorscreen {
 public:
  explicit TCustomVelorscreen(ControlHost& host);
  ~TCustomVelorscreen();
  TCustomVelorscreen(const TCustomVelorscreen&) = delete;
  TCustomVelorscreen& operator=(const TCustomVelorscreen&) = delete;

  // Operations.
  void Execute();
  void Stop();
  void Clear();
  void SetProgress(std::int32_t value);
  // Handles the window's paint request: composes the paint buffer and draws it.
  void HandlePaint();
  // Handles a change of the client size.
  void HandleResize();
  // Makes the frames the next transition to a picture of this size needs and writes them
  // once, so that its first frame does not wait for fresh memory (between transitions
  // they are otherwise released). Called during a transition, they are made when it
  // ends. Nothing shown changes.
  void ReserveTransitionFrames(std::int32_t width, std::int32_t height);

  // The new picture (an empty bitmap clears it) and the background picture; both
  // assign copies, or take a bitmap handed over without copying its pixels.
  const Bitmap& Picture() const { return picture_; }
  void SetPicture(const Bitmap& picture);
  void SetPicture(Bitmap&& picture);
  const Bitmap& BgPicture() const { return bg_picture_; }
  void SetBgPicture(const Bitmap& picture);

  // Published properties.
  TBackgroundMode BgMode() const { return bg_mode_; }
  void SetBgMode(TBackgroundMode mode);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool value);
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  bool StretchFine() const { return stretch_fine_; }
  void SetStretchFine(bool value);
  TShowStyle Style() const { return style_; }
  void SetStyle(TShowStyle style) { style_ = style; }
  std::uint16_t Step() const { return step_; }
  void SetStep(std::int32_t value);
  std::uint16_t Delay() const { return delay_; }
  void SetDelay(std::uint16_t value) { delay_ = value; }
  bool Reverse() const { return reverse_; }
  void SetReverse(bool value) { reverse_ = value; }
  bool Manual() const { return manual_; }
  void SetManual(bool value);
  bool Threaded() const { return threaded_; }
  void SetThreaded(bool value) { threaded_ = value; }
  TThreadPriority ThreadPriority() const { return thread_priority_; }
  void SetThreadPriority(TThreadPriority value) { thread_priority_ = value; }

  TNotifyEvent OnChange;
  TNotifyEvent OnProgress;
  TNotifyEvent OnComplete;
  TCustomDrawEvent OnBeforeNewFrame;
  TCustomDrawEvent OnAfterNewFrame;
  TCustomDrawEvent OnCustomDraw;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;

  // The inherited placement properties: position in the parent, client size, colour.
  TAlign Align = TAlign::alNone;
  TColor Color = clWindow;
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);

  // Run-time state.
  std::int32_t Progress() const { return progress_; }
  bool Busy() const { return busy_; }
  bool Stopping() const { return stopping_; }
  bool Painting() const { return painting_; }
  bool SuspendFrames = false;
  bool TransparentDraw = false;
  TColor TransparentColor = 0;
  // Paint composes straight into the host's surface, without a client-sized buffer of its
  // own (PaintBuffer() stays empty), when nothing lets the parent show through
  // (TransparentDraw off), nothing is stretched and the control lies wholly inside the
  // surface. RepaintArea then restores parts of the surface.
  bool PaintStraightToSurface = false;
  // Composes an area of the surface (in the parent's coordinates) that lies wholly in the
  // control again, as a paint would, e.g. under an overlay that moved. False, drawing
  // nothing, when the control does not paint straight into the surface.
  bool RepaintArea(const Rect& area);
  const Rect& ScreenRect() const { return screen_rect_; }
  const Bitmap& ScreenBitmap() const { return Shown(); }
  const Bitmap& PaintBuffer() const { return paint_buffer_.Image(); }
  // The seed of the running transition, fixed for its frames and new for the next one.
  std::uint32_t TransitionSeed() const { return seed_; }
  // What the effects keep for the frames of the running transition (the dissolve's map);
  // empty between transitions.
  const TransitionState& EffectState() const { return transition_state_; }
  // When set, every transition takes this seed instead of a fresh one, so that its frames
  // can be composed again exactly (frames recorded for comparison).
  std::optional<std::uint32_t> FixedSeed;

  // Helpers of the geometry.
  static Rect FitRectKeepAspect(const Rect& source, const Rect& target);
  void UpdateScreenRect();
  void InvalidateFrameRect(Rect r);

 protected:
  virtual void PictureChanged();

 private:
  friend class TAnimateThread;

  struct TickResult {
    bool stop = false;        // the thread should end without stepping further
    bool end = false;         // the end was reached with this step
    std::uint32_t delay = 0;  // the frame period to keep
  };

  void PrepareTransition();
  // The frame for the current progress: the old image, the effect of the style's row
  // drawn over it (without a row, style 0 draws through OnCustomDraw or shows the picture
  // at once), the whole picture at 100.
  void ComposeFrame();
  void RunAnimation();
  void AnimationDone();
  TickResult AnimationTick();
  std::int32_t NextProgress() const;
  bool EndReached() const;
  void Paint();
  // Whether Paint composes straight into this surface.
  bool PaintsStraight(const BitmapView& surface) const;
  // Composes the client area `area` (colour, background, screen bitmap) into `target`,
  // whose top-left pixel is the area's; each pixel is written once. Not for a stretched
  // screen bitmap.
  void ComposeClient(BitmapView target, const Rect& area);
  // The background picture over the target, whose top-left pixel is the client's
  // (offset_x, offset_y), outside the clip's complement.
  void DrawBackground(BitmapView target, std::int32_t offset_x, std::int32_t offset_y,
                      const Region* clip);
  void Invalidate();
  void InvalidateIfShowing();
  Rect ClientRect() const { return {0, 0, width_, height_}; }
  Rect ShownRect() const;  // where the screen bitmap appears in the client area
  void FreeTransitionBitmaps();
  // What the screen bitmap shows: after a transition that ended on the picture, the
  // picture itself (the screen's own copy is released until the picture changes).
  const Bitmap& Shown() const { return screen_is_picture_ ? picture_ : screen_.Image(); }
  // Hands the picture that is being replaced to the screen bitmap, which goes on
  // showing it.
  void KeepScreenApartFromPicture();
  // The picture a transition composes from: Picture itself, or its copy in the picture
  // bitmap when a drawing event may change that copy or Picture changed mid-transition.
  const Bitmap& TransitionPicture() const;
  bool DrawEventsSet() const { return OnBeforeNewFrame || OnAfterNewFrame || OnCustomDraw; }
  // Makes the picture bitmap the copy a running transition composes from.
  void CopyTransitionPicture();
  void Raise(const TNotifyEvent& event);
  void RaiseDraw(const TCustomDrawEvent& event);

  ControlHost& host_;
  // Tells a frame loop that waits in message processing that the control is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool destroying_ = false;

  Bitmap picture_;
  Bitmap bg_picture_;
  TBackgroundMode bg_mode_ = TBackgroundMode::bmTiled;
  bool auto_size_ = true;
  bool center_ = false;
  bool stretch_ = false;
  bool stretch_fine_ = false;
  TShowStyle style_ = 101;
  std::uint16_t step_ = 4;
  std::uint16_t delay_ = 30;
  bool reverse_ = false;
  bool manual_ = false;
  bool threaded_ = true;
  TThreadPriority thread_priority_ = TThreadPriority::tpNormal;
  std::int32_t width_ = 100;
  std::int32_t height_ = 100;

  std::int32_t progress_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  bool painting_ = false;
  // Paint has run at least once: the window shows a frame of the control.
  bool painted_ = false;
  Rect screen_rect_{};
  std::uint32_t seed_ = 0;
  std::uint32_t transitions_ = 0;
  // What the effects keep for the frames of the running transition; emptied when it ends.
  TransitionState transition_state_;

  // The screen and the paint buffer keep their memory across transitions; the old image
  // and the picture bitmap exist only while Busy, so that the next picture can be
  // prepared during the interval without them (the old image comes back, reserved ahead,
  // once the next picture is ready). The picture bitmap is a copy of the picture only
  // when `copied_picture_` is set.
  Canvas screen_;
  Canvas paint_buffer_;
  Canvas old_image_;
  Canvas picture_bitmap_;
  bool copied_picture_ = false;
  // Memory reserved for the screen of the next transition when what it has is too small.
  Bitmap screen_spare_;
  // The size of the frames asked for during a transition, made when it ends.
  std::optional<Rect> reserve_after_;
  // The last frame composed was the whole picture with nothing drawn over it.
  bool last_frame_is_picture_ = false;
  // The screen bitmap is released and Picture stands for it.
  bool screen_is_picture_ = false;
  std::unique_ptr<TAnimateThread> thread_;
};

// The control as the forms use it; it publishes the properties and adds nothing.
class TVelorscreen : public TCustomVelorscreen {
 public:
  using TCustomVelorscreen::TCustomVelorscreen;
};

}  // namespace velora::transitions
