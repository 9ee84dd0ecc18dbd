// The previews drawn into the settings window's little preview area: the live slideshow
// shrunk to the area, or one fixed picture chosen when the saver was built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/saver_context.h"
#include "platform/windows.h"
#include "slideshow/picture_runner.h"
#include "slideshow/window_control_host.h"
#include "transitions/bitmap.h"
#include "transitions/rect.h"

namespace velora::slideshow {

// Where a preview window goes, in the preview area's client coordinates.
struct PreviewPlacement {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// Places a window whose client area is client_width x client_height inside a frame of
// window_width x window_height over the preview area: the frame lies outside the area
// (Left and Top are zero or negative) and the client area covers the whole area with 10
// pixels to spare.
PreviewPlacement PlaceOverPreviewArea(std::int32_t client_width, std::int32_t client_height,
                                      std::int32_t window_width, std::int32_t window_height,
                                      const platform::PixelRect& area);

// What both previews share: the window in the preview area (or a top-level window of the
// design size when no area was given), its placement, and the end of the preview when
// the area goes away.
class PreviewWindow {
 public:
  PreviewWindow(host::SaverContext& context, std::int32_t design_width, std::int32_t design_height);
  virtual ~PreviewWindow();
  PreviewWindow(const PreviewWindow&) = delete;
  PreviewWindow& operator=(const PreviewWindow&) = delete;

  // Shows the window; FormShow starts the preview.
  void Show();
  // Ends the preview and the application's loop.
  void Close();
  // True once closed, and from the start when the preview area does not exist.
  bool Closed() const { return closed_; }

  // Places the window over the preview area (nothing without one).
  void FormCreate();
  virtual void FormShow() = 0;

  platform::Window& window() { return *window_; }

 protected:
  virtual void FormClose() {}

  host::SaverContext& context_;
  std::unique_ptr<platform::Window> window_;

 private:
  bool closed_ = false;
};

// The live preview: the real slideshow with its own picture runner, fitted to the
// preview's size. Its transitions run in the control's animation thread; it starts no
// music and no news, takes no input, and never hides the cursor.
class TPreviewForm : public PreviewWindow {
 public:
  static constexpr std::int32_t kDesignWidth = 517;
  static constexpr std::int32_t kDesignHeight = 392;

  explicit TPreviewForm(host::SaverContext& context);
  ~TPreviewForm() override;

  void FormShow() override;
  // The picture runner; null before the show and after the close.
  TRunVelorscreen* RunScreen() { return run_screen_.get(); }
  WindowControlHost* control_host() { return control_host_.get(); }

 private:
  void FormClose() override;

  std::unique_ptr<WindowControlHost> control_host_;
  std::unique_ptr<TRunVelorscreen> run_screen_;
};

// The static preview: Build_StaticImage stretched into Image1, or the saver's name in
// Label1 when that picture cannot be loaded.
class TCommercePreviewForm : public PreviewWindow {
 public:
  static constexpr std::int32_t kDesignWidth = 696;
  static constexpr std::int32_t kDesignHeight = 480;
  // Image1's place and size in the client area, and Label1's place.
  static constexpr transitions::Rect kImage1{4, 4, 4 + 152, 4 + 112};
  static constexpr std::int32_t kLabel1Left = 8;
  static constexpr std::int32_t kLabel1Top = 8;
  static constexpr std::int32_t kLabel1PixelSize = 13;

  explicit TCommercePreviewForm(host::SaverContext& context);
  ~TCommercePreviewForm() override;

  void FormShow() override;

  bool Label1Visible() const { return label1_visible_; }
  const std::string& Label1Caption() const { return label1_caption_; }
  // Image1's picture, already at Image1's size; empty when none was loaded.
  const transitions::Bitmap& Image1() const { return image1_; }

 private:
  // Composes the window: black, with Image1's picture or Label1's text.
  void Paint();

  transitions::Bitmap image1_;
  bool label1_visible_ = false;
  std::string label1_caption_;
};

// Runs the live or the static preview until its window closes or its area goes away.
// Does nothing on a platform without an event loop or windows.
void RunPreviewWindow(host::SaverContext& context);
void RunStaticPreviewWindow(host::SaverContext& context);

}  // namespace velora::slideshow
