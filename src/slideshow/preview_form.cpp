// The live and the static preview windows and their placement over the preview area.
#include "slideshow/preview_form.h"

#include <algorithm>

#include "host/startup.h"
#include "platform/log.h"
#include "slideshow/picture_loader.h"
#include "transitions/blit.h"

namespace velora::slideshow {
namespace {

constexpr TColor kBlack = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;

// Our windows have no frame: the client area is the whole window.
std::unique_ptr<platform::Window> MakePreviewWindow(host::SaverContext& context,
                                                    std::int32_t design_width,
                                                    std::int32_t design_height) {
  platform::WindowSystem& windows = *context.platform.windows;
  const platform::WindowHandle area = context.run.ParentWindow;
  if (area != 0) return windows.CreateChildWindow(area);
  // No preview area: a window of the design size in the middle of the primary monitor.
  const std::vector<platform::MonitorInfo> monitors = windows.Monitors();
  const platform::PixelRect screen = monitors.empty()
                                         ? platform::PixelRect{0, 0, design_width, design_height}
                                         : monitors.front().bounds;
  const std::int32_t left = screen.left + (screen.right - screen.left - design_width) / 2;
  const std::int32_t top = screen.top + (screen.bottom - screen.top - design_height) / 2;
  return windows.CreateTopWindow({left, top, left + design_width, top + design_height});
}

}  // namespace

PreviewPlacement PlaceOverPreviewArea(std::int32_t client_width, std::int32_t client_height,
                                      std::int32_t window_width, std::int32_t window_height,
                                      const platform::PixelRect& area) {
  PreviewPlacement p;
  p.Top = client_height - window_height;
  p.Left = client_width - window_width;
  p.Width = (area.right - area.left) - p.Left + 10;
  p.Height = (area.bottom - area.top) - p.Top + 10;
  return p;
}

PreviewWindow::PreviewWindow(host::SaverContext& context, std::int32_t design_width,
                             std::int32_t design_height)
    : context_(context), window_(MakePreviewWindow(context, design_width, design_height)) {
  if (!window_) {
    // The preview area is gone already (or no window can be made): nothing to preview.
    closed_ = true;
    return;
  }
  // The settings window closed or moved on to another saver: the preview ends with it.
  window_->SetCloseHandler([this] { Close(); });
  FormCreate();
}

PreviewWindow::~PreviewWindow() {
  if (window_) {
    window_->SetCloseHandler({});
    window_->SetPaintHandler({});
  }
}

void PreviewWindow::FormCreate() {
  if (context_.run.ParentWindow == 0 || !window_) return;
  // A child fills the preview area when it is made, so its rectangle is the area's.
  const platform::PixelRect area = window_->Bounds();
  const std::int32_t w = area.right - area.left, h = area.bottom - area.top;
  const PreviewPlacement p = PlaceOverPreviewArea(w, h, w, h, area);
  window_->SetBounds({p.Left, p.Top, p.Left + p.Width, p.Top + p.Height});
}

void PreviewWindow::Show() {
  if (closed_) return;
  window_->Show();
  FormShow();
}

void PreviewWindow::Close() {
  if (closed_) return;
  closed_ = true;
  platform::RunOrLog(platform::LogArea::kPreview, "closing the preview", [&] { FormClose(); });
  context_.platform.event_loop->Quit();
}

TPreviewForm::TPreviewForm(host::SaverContext& context)
    : PreviewWindow(context, kDesignWidth, kDesignHeight) {
  if (window_)
    control_host_ = std::make_unique<WindowControlHost>(*context.platform.event_loop, *window_);
}

TPreviewForm::~TPreviewForm() {
  run_screen_.reset();
  control_host_.reset();
}

void TPreviewForm::FormShow() {
  // The runner's control fills the window; as a preview runner it loads no backdrop,
  // sets no caption and fits every picture to this window's own size. Its control keeps
  // Threaded on: transitions run in the animation thread and Execute returns at once.
  run_screen_ = std::make_unique<TRunVelorscreen>(context_, *control_host_, true);
}

void TPreviewForm::FormClose() {
  if (!run_screen_) return;
  run_screen_->PictureTimer().SetEnabled(false);
  run_screen_.reset();
}

TCommercePreviewForm::TCommercePreviewForm(host::SaverContext& context)
    : PreviewWindow(context, kDesignWidth, kDesignHeight) {
  if (window_) window_->SetPaintHandler([this] { Paint(); });
}

TCommercePreviewForm::~TCommercePreviewForm() = default;

void TCommercePreviewForm::FormShow() {
  const std::int32_t w = kImage1.right - kImage1.left, h = kImage1.bottom - kImage1.top;
  platform::DecodeLimits limits;
  // Decoded no larger than needed: the picture only ever appears at Image1's size.
  limits.want_width = w;
  limits.want_height = h;
  LoadedPicture picture = LoadPictureByExtension(
      context_.platform.pictures.get(), context_.settings.Build_StaticImage, kBlack, limits);
  if (picture.ok && !picture.bitmap.Empty()) {
    image1_ = transitions::Bitmap(w, h);
    transitions::StretchDraw(image1_.View(), {0, 0, w, h}, picture.bitmap.View());
  } else {
    platform::LogError(platform::LogArea::kPreview, context_.settings.Build_StaticImage,
                       picture.error.empty() ? "cannot be loaded" : picture.error);
    label1_caption_ =
        host::SaverNameOf(context_.paths.ProgramFile, context_.system(), context_.conventions());
    label1_visible_ = true;
  }
  Paint();
}

void TCommercePreviewForm::Paint() {
  const platform::SurfaceView s = window_->Surface();
  if (!s.data) return;
  const transitions::BitmapView surface{s.data, s.width, s.height, s.stride};
  transitions::FillRect(surface, {0, 0, s.width, s.height}, kBlack);
  if (!image1_.Empty()) transitions::Draw(surface, kImage1.left, kImage1.top, image1_.View());
  if (label1_visible_) {
    platform::FontRequest font;
    font.name = "MS Sans Serif";
    font.pixel_size = kLabel1PixelSize;
    font.bold = true;
    font.max_width = std::max(1, s.width - kLabel1Left);
    if (const auto mask = context_.platform.text->Render(label1_caption_, font)) {
      if (mask->coverage.size() >= static_cast<std::size_t>(mask->width) * mask->height)
        ComposeMask(surface, *mask, kLabel1Left, kLabel1Top, kWhite);
    }
  }
  window_->Present(nullptr);
}

namespace {
template <typename Form>
void RunPreview(host::SaverContext& context) {
  Form form(context);
  form.Show();
  if (!form.Closed()) context.platform.event_loop->Run();
}
}  // namespace

void RunPreviewWindow(host::SaverContext& context) {
  RunPreview<TPreviewForm>(context);
}

void RunStaticPreviewWindow(host::SaverContext& context) {
  RunPreview<TCommercePreviewForm>(context);
}

}  // namespace velora::slideshow
