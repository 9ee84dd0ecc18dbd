// Windows without a screen: memory surfaces and a record of every request.
#include "platform/headless/headless_windows.h"

#include <algorithm>
#include <cstring>

namespace velora::platform::headless {

// Models windows as pairs of 24-bit buffers in memory: drawing goes into the surface, and Present
// copies the changed part into a second buffer that can be read back. The window system gives
// ownership of each window to the caller and keeps only a list of plain pointers, which a callback
// from the window's destructor keeps up to date. Creating a child and destroying a foreign window
// both search that list by handle. Requests for painting and closing go to handlers, while cursor,
// screen saver and password requests are recorded.
HeadlessWindow::HeadlessWindow(WindowHandle handle, const PixelRect& bounds, WindowHandle parent,
                               std::function<void(HeadlessWindow*)> on_destroy)
    : handle_(handle), parent_(parent), on_destroy_(std::move(on_destroy)) {
  SetBounds(bounds);
}

// Runs while the object's address is still valid for comparison, so the callback can remove it
// from the live list.
HeadlessWindow::~HeadlessWindow() {
  if (on_destroy_) on_destroy_(this);
}

void HeadlessWindow::SetBounds(const PixelRect& bounds) {
  bounds_ = bounds;
  // A rectangle with swapped edges counts as empty instead of giving a negative size.
  const std::int32_t w = std::max(bounds.right - bounds.left, 0);
  const std::int32_t h = std::max(bounds.bottom - bounds.top, 0);
  // A pure move keeps the drawn and presented pixels. A change of size clears both, and pointers
  // from an earlier Surface call must no longer be used.
  if (w == width_ && h == height_) return;
  width_ = w;
  height_ = h;
  stride_ = (static_cast<std::ptrdiff_t>(w) * 3 + 3) & ~std::ptrdiff_t{3};
  pixels_.assign(static_cast<std::size_t>(stride_ * h), 0);
  // Both buffers share size and stride, so one offset addresses the same pixel in each.
  presented_.assign(pixels_.size(), 0);
}

void HeadlessWindow::SetTopMost(bool on) {
  topmost_ = on;
  topmost_requests_.push_back(on);
}

SurfaceView HeadlessWindow::Surface() {
  // A window without area has no pixels, and the view then carries a null pointer.
  return SurfaceView{pixels_.empty() ? nullptr : pixels_.data(), width_, height_, stride_};
}

void HeadlessWindow::Present(const PixelRect* dirty) {
  PixelRect r{0, 0, width_, height_};
  if (dirty) {
    // The record keeps the rectangle as requested; only the copy below is clipped. In a window 100
    // wide, a request from -10 to 120 is stored unchanged but copies columns 0 to 99.
    presents_.emplace_back(*dirty);
    r = {std::max(dirty->left, 0), std::max(dirty->top, 0), std::min(dirty->right, width_),
         std::min(dirty->bottom, height_)};
  } else {
    presents_.emplace_back(std::nullopt);
  }
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    const std::size_t at = static_cast<std::size_t>(y * stride_ + 3 * r.left);
    // A rectangle wholly outside the window can leave right below left after clipping; the length
    // is then zero and nothing is copied.
    const std::size_t n = static_cast<std::size_t>(3 * std::max(r.right - r.left, 0));
    if (n) std::memcpy(presented_.data() + at, pixels_.data() + at, n);
  }
}

namespace {
// Pixels are stored as blue, green, red, and the result has red in the lowest byte: the bytes 00
// 00 FF (hex) give 0x000000FF. The caller checks the coordinates.
std::uint32_t ColorAt(const std::vector<std::uint8_t>& pixels, std::ptrdiff_t stride,
                      std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = pixels.data() + y * stride + 3 * x;
  return std::uint32_t{p[2]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[0]} << 16);
}
}  // namespace

std::uint32_t HeadlessWindow::PixelAt(std::int32_t x, std::int32_t y) const {
  // A point outside the window reads as 0, the same value as a black pixel.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ColorAt(pixels_, stride_, x, y);
}

std::uint32_t HeadlessWindow::PresentedPixel(std::int32_t x, std::int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return ColorAt(presented_, stride_, x, y);
}

void HeadlessWindow::RequestPaint() {
  if (paint_) {
    // The handler is copied before the call, so it may replace the stored one, or destroy this
    // window, while it runs.
    const auto handler = paint_;
    handler();
  }
}

void HeadlessWindow::RequestClose() {
  if (close_) {
    // Copied for the same reason as in RequestPaint: closing commonly destroys the window, so no
    // member may be touched after the call.
    const auto handler = close_;
    handler();
  }
}

HeadlessWindowSystem::HeadlessWindowSystem()
    : live_(std::make_shared<std::vector<HeadlessWindow*>>()) {
  monitors_.push_back(MonitorInfo{PixelRect{0, 0, 640, 480}, true});
}

HeadlessWindowSystem::~HeadlessWindowSystem() = default;

std::unique_ptr<Window> HeadlessWindowSystem::CreateTopWindow(const PixelRect& bounds) {
  if (refuse_windows_) return nullptr;
  // The callback holds a weak reference, so a window that outlives the window system finds no list
  // and does nothing.
  std::weak_ptr<std::vector<HeadlessWindow*>> live = live_;
  auto window =
      std::make_unique<HeadlessWindow>(next_handle_++, bounds, 0, [live](HeadlessWindow* w) {
        if (const auto list = live.lock()) std::erase(*list, w);
      });
  live_->push_back(window.get());
  return window;
}

std::unique_ptr<Window> HeadlessWindowSystem::CreateChildWindow(WindowHandle parent) {
  if (refuse_windows_) return nullptr;
  PixelRect area;
  // Foreign windows are looked up first, then the live windows of this system. A parent found in
  // neither gives no child.
  if (const auto it = foreign_.find(parent); it != foreign_.end()) {
    area = it->second;
  } else {
    const auto own = std::find_if(live_->begin(), live_->end(),
                                  [&](HeadlessWindow* w) { return w->Handle() == parent; });
    if (own == live_->end()) return nullptr;
    area = (*own)->Bounds();
  }
  // A child fills its parent's client area.
  const PixelRect bounds{0, 0, area.right - area.left, area.bottom - area.top};
  std::weak_ptr<std::vector<HeadlessWindow*>> live = live_;
  auto window =
      std::make_unique<HeadlessWindow>(next_handle_++, bounds, parent, [live](HeadlessWindow* w) {
        if (const auto list = live.lock()) std::erase(*list, w);
      });
  live_->push_back(window.get());
  return window;
}

void HeadlessWindowSystem::ShowCursor(bool visible) {
  // This is a running count, not a flag: two requests to hide need two to show before it is back
  // at its start.
  cursor_count_ += visible ? 1 : -1;
  cursor_requests_.push_back(visible);
}

void HeadlessWindowSystem::SetScreenSaverRunning(bool running) {
  screen_saver_running_ = running;
  screen_saver_requests_.push_back(running);
}

void HeadlessWindowSystem::AddForeignWindow(WindowHandle handle, const PixelRect& bounds) {
  // Adding a known handle again replaces its bounds; children that already exist keep their size.
  foreign_[handle] = bounds;
}

void HeadlessWindowSystem::DestroyForeignWindow(WindowHandle handle) {
  // The handle is removed first, so a close handler can no longer create a child under it.
  foreign_.erase(handle);
  // Handles are collected before any handler runs, because a handler can change the live list and
  // would invalidate an iteration over it.
  std::vector<WindowHandle> children;
  for (HeadlessWindow* w : *live_)
    if (w->parent() == handle) children.push_back(w->Handle());
  // A close handler may destroy its window (and others): look each child up anew.
  for (const WindowHandle child : children) {
    const auto it = std::find_if(live_->begin(), live_->end(),
                                 [&](HeadlessWindow* w) { return w->Handle() == child; });
    if (it != live_->end()) (*it)->RequestClose();
  }
}

// Records the arguments and returns the preset verdict; the outcome does not depend on them.
PasswordServices::Verdict HeadlessPasswordServices::VerifyScreenSavePassword(
    const std::string& system_folder, WindowHandle window) {
  verify_calls_.push_back(Call{system_folder, window});
  return verdict_;
}

void HeadlessPasswordServices::ChangeScreenSavePassword(const std::string& system_folder,
                                                        WindowHandle parent) {
  // The request is only recorded, and no password is changed.
  change_calls_.push_back(Call{system_folder, parent});
}

}  // namespace velora::platform::headless
