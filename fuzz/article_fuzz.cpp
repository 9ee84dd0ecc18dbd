// The article page: any HTML laid out and drawn (with the headless text service, which
// measures and draws like a font without needing one), and the plain-text page built
// from the same bytes as a title and a description.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "news/html_article.h"
#include "news/news_layers.h"
#include "news/news_overlay.h"
#include "platform/headless/headless_text.h"

namespace {

// A page of 320 x 120 pixels: the layout is as wide as a small window, and the page's
// bitmap stays under the size the sanitizer's allocator hands out from reused memory.
// A larger one is mapped fresh for every input and faulted in page by page, which cost
// more than the layout itself.
constexpr std::int32_t kWidth = 320;
constexpr std::int32_t kHeight = 120;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::unique_ptr<velora::platform::TextRenderer> text =
      velora::platform::headless::CreateHeadlessTextRenderer();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)velora::news::RenderArticleHtml(bytes, kWidth, kHeight, text.get());
  const std::size_t cut = bytes.find('\n');
  const std::string_view title = bytes.substr(0, cut);
  const std::string_view description =
      cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  (void)velora::news::RenderArticleHtml(velora::news::ArticleHtml(title, description), kWidth,
                                        kHeight, text.get());
  (void)velora::news::RenderArticleText(title, description, kWidth, kHeight, text.get());
  return 0;
}
