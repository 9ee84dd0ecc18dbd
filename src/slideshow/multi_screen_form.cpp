// Extra-monitor windows: a scaled copy of the show window on each monitor but the first.
#include "slideshow/multi_screen_form.h"

#include <algorithm>

#include "platform/log.h"
#include "slideshow/fullscreen_form.h"
#include "transitions/blit.h"

namespace velora::slideshow {

// Mirrors the show window onto further monitors by polling it. TMonitorForms is called through the
// show's hooks: it makes the forms when the show lays itself out and destroys them when the show
// closes. In each form the timer and the paint handler both lead to CopyShowWindow, which compares
// the show's present count with the one it last copied. The forms keep a plain reference to the
// show form, so they must be freed before it is.
std::unique_ptr<TMultiScreenForm> TMultiScreenForm::Create(host::SaverContext& context,
                                                           TFullscreenForm& show_form,
                                                           const platform::PixelRect& monitor) {
  std::unique_ptr<platform::Window> window = context.platform.windows->CreateTopWindow(monitor);
  if (!window) return nullptr;
  return std::unique_ptr<TMultiScreenForm>(
      new TMultiScreenForm(context, show_form, std::move(window)));
}

TMultiScreenForm::TMultiScreenForm(host::SaverContext& context, TFullscreenForm& show_form,
                                   std::unique_ptr<platform::Window> window)
    : settings_(context.settings),
      show_form_(show_form),
      window_(std::move(window)),
      timer1_(*context.platform.event_loop, kCopyInterval) {
  // A repaint must copy even when the show has presented nothing new, so it marks the copy stale
  // first.
  window_->SetPaintHandler([this] {
    stale_ = true;
    CopyShowWindow();
  });
  timer1_.OnTimer = [this] { Timer1Timer(); };
  timer1_.SetEnabled(true);
}

// Both handlers capture this, so they are detached before the members go.
TMultiScreenForm::~TMultiScreenForm() {
  timer1_.SetEnabled(false);
  window_->SetPaintHandler({});
}

void TMultiScreenForm::Timer1Timer() {
  if (!settings_.ImageSameMonitor) return;
  CopyShowWindow();
}

void TMultiScreenForm::CopyShowWindow() {
  // Read before the pixels and stored only after Present, so a copy that throws or finds no
  // surface leaves the old marks.
  const std::uint64_t presented = show_form_.control_host().PresentCount();
  if (!stale_ && presented == copied_present_) return;
  // The monitor keeps what it showed last when the copy fails; the next tick tries again.
  platform::RunOrLog(platform::LogArea::kMonitor, "copying the show window", [&] {
    const platform::SurfaceView from = show_form_.window().Surface();
    const platform::SurfaceView to = window_->Surface();
    if (!from.data || !to.data) return;
    const transitions::BitmapView dst{to.data, to.width, to.height, to.stride};
    const transitions::ConstBitmapView src{from.data, from.width, from.height, from.stride};
    // The target is the whole window, so proportions are not kept: a 1920x1080 show fills a
    // 1280x1024 monitor.
    transitions::StretchDraw(dst, transitions::Rect{0, 0, to.width, to.height}, src);
    window_->Present(nullptr);
    copied_present_ = presented;
    stale_ = false;
    ++copies_;
  });
}

void TMonitorForms::CreateMonitorForms(TFullscreenForm& show_form) {
  const std::vector<platform::MonitorInfo> monitors = context_.platform.windows->Monitors();
  if (monitors.empty() || !monitor_forms_.empty()) return;
  for (std::size_t i = 1; i < monitors.size(); ++i) {
    std::unique_ptr<TMultiScreenForm> form =
        TMultiScreenForm::Create(context_, show_form, monitors[i].bounds);
    if (!form) {
      platform::LogError(platform::LogArea::kMonitor, std::to_string(i),
                         "no window could be made on it");
      // Later monitors still get theirs, so list positions can differ from monitor numbers: if
      // monitor 1 fails, monitor 2's form is at index 0.
      continue;
    }
    form->window().Show();
    form->window().SetBounds(monitors[i].bounds);
    form->window().SetTopMost(true);
    monitor_forms_.push_back(std::move(form));
  }
}

void TMonitorForms::FreeMonitorForms() {
  // Releasing a window cannot fail in a way the show could act on.
  monitor_forms_.clear();
}

// The hooks capture this, so this object must outlive the show form, whose closing calls
// FreeMonitorForms.
void TMonitorForms::AddHooks(ShowHooks& hooks) {
  hooks.CreateMonitorForms = [this](TFullscreenForm& form) { CreateMonitorForms(form); };
  hooks.FreeMonitorForms = [this] { FreeMonitorForms(); };
}

// Ignores the arrangement: two stacked 1920-wide monitors give 3840, while SpannedBounds is 1920
// wide.
std::int32_t TotalMonitorWidth(const std::vector<platform::MonitorInfo>& monitors) {
  std::int32_t width = 0;
  for (const platform::MonitorInfo& m : monitors) width += m.bounds.right - m.bounds.left;
  return width;
}

platform::PixelRect SpannedBounds(const std::vector<platform::MonitorInfo>& monitors) {
  if (monitors.empty()) return {};
  // Starting from a real monitor keeps the origin out of the box unless a monitor reaches it.
  // Spans of -1280 to 0 and 0 to 1920 give -1280 to 1920.
  platform::PixelRect box = monitors.front().bounds;
  for (const platform::MonitorInfo& m : monitors) {
    box.left = std::min(box.left, m.bounds.left);
    box.top = std::min(box.top, m.bounds.top);
    box.right = std::max(box.right, m.bounds.right);
    box.bottom = std::max(box.bottom, m.bounds.bottom);
  }
  return box;
}

}  // namespace velora::slideshow
