// The news overlay joined to a running show: the feed list built before the show, the
// show's news hooks, the layers composed over the show window's frame and the links
// opened through the platform.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/saver_context.h"
#include "news/news_overlay.h"
#include "platform/html.h"
#include "slideshow/fullscreen_form.h"

namespace velora::news {

// The article page drawn by the system's HTML engine; where there is none (it answers no
// page), or it fails, or gives a picture of another size, the page's text without markup.
ArticlePage DrawArticlePage(platform::HtmlPages& engine, std::string_view title,
                            std::string_view description, std::int32_t width, std::int32_t height,
                            platform::TextRenderer* text);

class ShowNews {
 public:
  // Builds the feed list from the settings, so that the show knows whether to start
  // the overlay.
  explicit ShowNews(host::SaverContext& context);
  ~ShowNews();
  ShowNews(const ShowNews&) = delete;
  ShowNews& operator=(const ShowNews&) = delete;

  // Fills the show's StartNews, StopNews and NewsKeyDown.
  void AddHooks(slideshow::ShowHooks& hooks);

  NewsOverlay& overlay() { return overlay_; }

 private:
  void Start(slideshow::TFullscreenForm& form, std::uint32_t first_delay_ms);
  void Stop();

  host::SaverContext& context_;
  slideshow::WindowControlHost* host_ = nullptr;
  NewsOverlay overlay_;
};

}  // namespace velora::news
