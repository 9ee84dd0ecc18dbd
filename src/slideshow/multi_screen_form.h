// The windows that repeat the show on the monitors beyond the first, and the rectangle of
// a show spread over all monitors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/saver_context.h"
#include "platform/common/timer.h"
#include "platform/event_loop.h"
#include "platform/windows.h"

namespace velora::slideshow {

class TFullscreenForm;
struct ShowHooks;

// A black borderless window on one extra monitor that repeats the show window's picture,
// scaled to its own size, every 25 ms. It copies only when the show window has put
// something new on the screen since the last copy (or when its own window needs a
// repaint), so a picture that waits costs nothing.
class TMultiScreenForm {
 public:
  static constexpr std::uint32_t kCopyInterval = 25;

  // Null when the system cannot make the window.
  static std::unique_ptr<TMultiScreenForm> Create(host::SaverContext& context,
                                                  TFullscreenForm& show_form,
                                                  const platform::PixelRect& monitor);
  ~TMultiScreenForm();
  TMultiScreenForm(const TMultiScreenForm&) = delete;
  TMultiScreenForm& operator=(const TMultiScreenForm&) = delete;

  // Copies the show window's picture when ImageSameMonitor is on.
  void Timer1Timer();

  platform::Window& window() { return *window_; }
  platform::Timer& Timer1() { return timer1_; }
  // How many copies were made so far.
  std::uint64_t CopyCount() const { return copies_; }

 private:
  TMultiScreenForm(host::SaverContext& context, TFullscreenForm& show_form,
                   std::unique_ptr<platform::Window> window);
  void CopyShowWindow();

  const host::TSaverSetting& settings_;
  TFullscreenForm& show_form_;
  std::unique_ptr<platform::Window> window_;
  platform::Timer timer1_;
  std::uint64_t copied_present_ = 0;
  bool stale_ = true;
  std::uint64_t copies_ = 0;
};

// The extra-monitor windows of one run: created at the show's start on monitors 1 to the
// last (monitor 0 is the show window's), released at its end.
class TMonitorForms {
 public:
  explicit TMonitorForms(host::SaverContext& context) : context_(context) {}
  ~TMonitorForms() { FreeMonitorForms(); }
  TMonitorForms(const TMonitorForms&) = delete;
  TMonitorForms& operator=(const TMonitorForms&) = delete;

  // One window per monitor but the first; nothing when the windows exist already.
  void CreateMonitorForms(TFullscreenForm& show_form);
  void FreeMonitorForms();
  const std::vector<std::unique_ptr<TMultiScreenForm>>& MonitorForms() const {
    return monitor_forms_;
  }
  // Lets the show create and free these windows.
  void AddHooks(ShowHooks& hooks);

 private:
  host::SaverContext& context_;
  std::vector<std::unique_ptr<TMultiScreenForm>> monitor_forms_;
};

// The sum of the widths of all monitors.
std::int32_t TotalMonitorWidth(const std::vector<platform::MonitorInfo>& monitors);

// The rectangle a spanned show covers: the bounding box of all monitors, wherever they
// lie on the desktop and whatever their sizes.
platform::PixelRect SpannedBounds(const std::vector<platform::MonitorInfo>& monitors);

}  // namespace velora::slideshow
