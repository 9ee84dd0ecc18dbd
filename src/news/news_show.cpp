// The news overlay inside the show window: started and stopped by the show, its layers
// composed by the show window's control host over each frame it presents.

#include "news/news_show.h"

#include <cstring>
#include <optional>
#include <vector>

#ifdef VELORA_HTML_ARTICLE
#include "news/html_article.h"
#endif

namespace velora::news {
namespace {

// Collects what the overlay needs from the context as plain pointers. Nothing is owned here, so
// the context's platform services, store and settings must outlive the overlay that receives the
// environment.
NewsEnvironment MakeEnvironment(host::SaverContext& context) {
  NewsEnvironment env;
  env.loop = context.platform.event_loop.get();
  env.network = context.platform.network.get();
  env.store = &context.store;
  env.settings = &context.settings;
  env.text = context.platform.text.get();
  platform::DialogView* dialog = context.platform.dialog.get();
  env.open_link = [dialog](const std::string& url) { dialog->OpenLink(url); };
#ifdef VELORA_HTML_ARTICLE
  // The renderer pointer goes into a local so that the lambda captures a copy of it; a reference
  // to env would dangle once this function returns.
  platform::TextRenderer* text = env.text;
  env.render_article = [text](const TRssIEForm& article, std::int32_t width, std::int32_t height) {
    return RenderArticleHtml(ArticleHtml(article.Title, article.Description), width, height, text);
  };
#else
  // The system's HTML engine; where there is none, or it fails, the page's text without
  // markup.
  platform::HtmlPages* html = context.platform.html.get();
  // A local copy for the lambda to capture, as env itself ends with this function.
  platform::TextRenderer* text = env.text;
  env.render_article = [html, text](const TRssIEForm& article, std::int32_t width,
                                    std::int32_t height) {
    return DrawArticlePage(*html, article.Title, article.Description, width, height, text);
  };
#endif
  return env;
}

}  // namespace

ArticlePage DrawArticlePage(platform::HtmlPages& engine, std::string_view title,
                            std::string_view description, std::int32_t width, std::int32_t height,
                            platform::TextRenderer* text) {
  std::optional<platform::HtmlPagePicture> page =
      engine.Draw(ArticleHtml(title, description), width, height);
  // The engine's picture is used only when it has the size asked for and its buffer holds every
  // row. Rows may be padded: at 5 pixels wide a row needs 15 bytes, and a stride of 16 passes.
  if (page && page->picture.width == width && page->picture.height == height &&
      page->picture.stride >= width * 3 &&
      page->picture.pixels.size() >= static_cast<std::size_t>(page->picture.stride) * height) {
    ArticlePage drawn;
    drawn.pixels = transitions::Bitmap(width, height);
    const transitions::BitmapView to = drawn.pixels.View();
    // Copied row by row because the two bitmaps may pad their rows differently; only the width * 3
    // bytes of pixels are taken.
    for (std::int32_t y = 0; y < height; ++y)
      std::memcpy(to.Row(y),
                  page->picture.pixels.data() + static_cast<std::size_t>(y) * page->picture.stride,
                  static_cast<std::size_t>(width) * 3);
    drawn.content_width = page->content_width;
    drawn.content_height = page->content_height;
    return drawn;
  }
  return RenderArticleText(title, description, width, height, text);
}

ShowNews::ShowNews(host::SaverContext& context)
    : context_(context), overlay_(MakeEnvironment(context)) {
  // Set here and not in MakeEnvironment because it needs this object. Until Start has set host_,
  // and again after Stop, a request to repaint does nothing.
  overlay_.env.invalidate = [this](const transitions::Rect& area) {
    if (host_) host_->InvalidateOverlay(area);
  };
  if (context_.settings.UseFeed) overlay_.BuildFeedList();
}

// The control host holds a lambda that points at this object, so it must be detached before
// overlay_ is destroyed.
ShowNews::~ShowNews() {
  Stop();
}

// The hooks capture this object, so they must not be called after it is gone.
void ShowNews::AddHooks(slideshow::ShowHooks& hooks) {
  hooks.StartNews = [this](slideshow::TFullscreenForm& form, std::uint32_t first_delay_ms) {
    Start(form, first_delay_ms);
  };
  hooks.StopNews = [this] { Stop(); };
  hooks.NewsKeyDown = [this](std::int32_t key) { return overlay_.NewsKeyDown(key); };
}

// host_ is set and the compositor installed before StartNews, so that a repaint requested while
// the overlay starts already reaches the window. The screen width is that of the first monitor
// listed, or the window's own width when none is listed.
void ShowNews::Start(slideshow::TFullscreenForm& form, std::uint32_t first_delay_ms) {
  const platform::PixelRect host = form.window().Bounds();
  std::int32_t screen_width = host.right - host.left;
  const std::vector<platform::MonitorInfo> monitors = context_.platform.windows->Monitors();
  if (!monitors.empty())
    screen_width = monitors.front().bounds.right - monitors.front().bounds.left;
  host_ = &form.control_host();
  host_->SetOverlay([this](transitions::BitmapView surface, const transitions::Rect& area) {
    overlay_.ComposeOver(surface, area);
  });
  overlay_.StartNews(host.right - host.left, host.bottom - host.top, screen_width, &form.rssPanel,
                     first_delay_ms);
}

// May be called again, as the destructor does after the hook: with host_ already null only the
// overlay's own StopNews runs. The empty function takes the compositor out of the host before the
// pointer to it is dropped.
void ShowNews::Stop() {
  overlay_.StopNews();
  if (host_) host_->SetOverlay({});
  host_ = nullptr;
}

}  // namespace velora::news
