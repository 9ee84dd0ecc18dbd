// The article page: any HTML laid out and drawn (with the headless text service, which
// measures and draws like a font without needing one), and the plain-text page built
// from the same bytes as a title and a description.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "news/html_article.h"
#include "news/news_layers.h"
#include "news/rss_font_form.h"
#include "platform/headless/headless_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<velora::platform::TextRenderer> text =
      velora::platform::headless::CreateHeadlessTextRenderer();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)velora::news::RenderArticleHtml(bytes, 320, 240, text.get());
  const std::size_t cut = bytes.find('\n');
  const std::string_view title = bytes.substr(0, cut);
  const std::string_view description =
      cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  (void)velora::news::RenderArticleHtml(velora::news::ArticleHtml(title, description), 320, 240,
                                        text.get());
  (void)velora::news::RenderArticleText(title, description, 320, 240, text.get());
  return 0;
}
