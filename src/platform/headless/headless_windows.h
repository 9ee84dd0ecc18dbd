// Windows without a screen: memory surfaces and a record of every request.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace velora::platform::headless {

// A window without a screen: its surface lives in memory and every request is recorded
// for tests.
class HeadlessWindow : public Window {
 public:
  HeadlessWindow(WindowHandle handle, const PixelRect& bounds, WindowHandle parent,
                 std::function<void(HeadlessWindow*)> on_destroy);
  ~HeadlessWindow() override;

  WindowHandle Handle() override { return handle_; }
  void SetBounds(const PixelRect& bounds) override;
  PixelRect Bounds() override { return bounds_; }
  void Show() override { visible_ = true; }
  void Hide() override { visible_ = false; }
  bool Visible() override { return visible_; }
  void SetTopMost(bool on) override;
  SurfaceView Surface() override;
  void Present(const PixelRect* dirty) override;
  void SetPaintHandler(std::function<void()> handler) override { paint_ = std::move(handler); }
  void SetCloseHandler(std::function<void()> handler) override { close_ = std::move(handler); }

  // Observation and requests of the "system".
  WindowHandle parent() const { return parent_; }
  bool topmost() const { return topmost_; }
  // Every SetTopMost request in order.
  const std::vector<bool>& topmost_requests() const { return topmost_requests_; }
  // Every Present: the dirty rectangle, or nullopt for the whole surface.
  const std::vector<std::optional<PixelRect>>& presents() const { return presents_; }
  // Drops that record, which a long run would grow without end.
  void ForgetPresents() {
    presents_.clear();
    presents_.shrink_to_fit();
  }
  // The colour 0x00BBGGRR of a surface pixel.
  std::uint32_t PixelAt(std::int32_t x, std::int32_t y) const;
  // The colour at a pixel as it was last presented.
  std::uint32_t PresentedPixel(std::int32_t x, std::int32_t y) const;
  // The system asks the window to repaint or to close.
  void RequestPaint();
  void RequestClose();

 private:
  WindowHandle handle_;
  PixelRect bounds_;
  WindowHandle parent_;
  std::function<void(HeadlessWindow*)> on_destroy_;
  bool visible_ = false;
  bool topmost_ = false;
  std::vector<bool> topmost_requests_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::ptrdiff_t stride_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<std::uint8_t> presented_;
  std::vector<std::optional<PixelRect>> presents_;
  std::function<void()> paint_;
  std::function<void()> close_;
};

// Windows, monitors and a cursor without a screen. It starts with one primary monitor of
// 640 x 480 pixels. The cursor keeps a display count as Windows does: every "show" adds
// one, every "hide" takes one away, and the cursor is visible while the count is not
// negative.
class HeadlessWindowSystem : public WindowSystem {
 public:
  HeadlessWindowSystem();
  ~HeadlessWindowSystem() override;

  std::vector<MonitorInfo> Monitors() override { return monitors_; }
  std::unique_ptr<Window> CreateTopWindow(const PixelRect& bounds) override;
  std::unique_ptr<Window> CreateChildWindow(WindowHandle parent) override;
  void ShowCursor(bool visible) override;
  void SetScreenSaverRunning(bool running) override;

  // Set-up and observation for tests.
  void set_monitors(std::vector<MonitorInfo> monitors) { monitors_ = std::move(monitors); }
  // Makes CreateTopWindow and CreateChildWindow fail, as a system without a display does.
  void set_refuse_windows(bool refuse) { refuse_windows_ = refuse; }
  // A window of another program that children may be created in.
  void AddForeignWindow(WindowHandle handle, const PixelRect& bounds);
  // That window goes away: its children are asked to close, as a system tells a child
  // whose parent was destroyed.
  void DestroyForeignWindow(WindowHandle handle);
  bool cursor_visible() const { return cursor_count_ >= 0; }
  std::int32_t cursor_count() const { return cursor_count_; }
  // Every ShowCursor request in order.
  const std::vector<bool>& cursor_requests() const { return cursor_requests_; }
  bool screen_saver_running() const { return screen_saver_running_; }
  const std::vector<bool>& screen_saver_requests() const { return screen_saver_requests_; }
  // The windows alive now, in the order they were created.
  const std::vector<HeadlessWindow*>& windows() const { return *live_; }

 private:
  std::vector<MonitorInfo> monitors_;
  std::map<WindowHandle, PixelRect> foreign_;
  bool refuse_windows_ = false;
  WindowHandle next_handle_ = 0x1000;
  std::int32_t cursor_count_ = 0;
  std::vector<bool> cursor_requests_;
  bool screen_saver_running_ = false;
  std::vector<bool> screen_saver_requests_;
  // Shared with the windows, which may outlive the system.
  std::shared_ptr<std::vector<HeadlessWindow*>> live_;
};

// Password services whose verdict a test sets; by default the system has none.
class HeadlessPasswordServices : public PasswordServices {
 public:
  struct Call {
    std::string system_folder;
    WindowHandle window = 0;
  };

  Verdict VerifyScreenSavePassword(const std::string& system_folder, WindowHandle window) override;
  void ChangeScreenSavePassword(const std::string& system_folder, WindowHandle parent) override;

  void set_verdict(Verdict verdict) { verdict_ = verdict; }
  const std::vector<Call>& verify_calls() const { return verify_calls_; }
  const std::vector<Call>& change_calls() const { return change_calls_; }

 private:
  Verdict verdict_ = Verdict::kNoService;
  std::vector<Call> verify_calls_;
  std::vector<Call> change_calls_;
};

}  // namespace velora::platform::headless
