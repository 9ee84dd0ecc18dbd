// The article page laid out by litehtml and drawn with the headless text renderer (exact
// boxes): the page's colour, the centred heading, links in their colour, the content's
// size, and markup that would run or fetch something drawing nothing at all (the page's
// own style rules apply as they would in any browser).

#include <gtest/gtest.h>

#include <string>

#include "news/html_article.h"
#include "news/news_overlay.h"
#include "platform/headless/headless_text.h"

namespace velora::news {
namespace {

using transitions::Bitmap;

constexpr std::int32_t kW = 500, kH = 400;
const TColor kPage = MakeColor(0xC3, 0xDA, 0xF9);

// The columns and rows holding pixels other than the page's colour.
struct Ink {
  int left = kW, right = -1, top = kH, bottom = -1;
};
Ink InkOf(const Bitmap& b, int row_from = 0, int row_to = kH) {
  Ink ink;
  for (int y = row_from; y < row_to; ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.PixelColor(x, y) != kPage) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x + 1);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
  return ink;
}

class HtmlArticleTest : public ::testing::Test {
 protected:
  ArticlePage Render(const std::string& title, const std::string& description) {
    return RenderArticleHtml(ArticleHtml(title, description), kW, kH, text_.get());
  }
  std::unique_ptr<platform::TextRenderer> text_ = platform::headless::CreateHeadlessTextRenderer();
};

TEST_F(HtmlArticleTest, HeadingIsCentredOnThePagesColour) {
  const ArticlePage page = Render("Title", "");
  EXPECT_EQ(page.pixels.PixelColor(0, 0), kPage);
  EXPECT_EQ(page.pixels.PixelColor(kW - 1, kH - 1), kPage);
  const Ink ink = InkOf(page.pixels);
  ASSERT_GT(ink.right, ink.left);
  // Title and hint are centred: the ink's middle is the page's middle (8-pixel margins).
  EXPECT_NEAR((ink.left + ink.right) / 2.0, kW / 2.0, 6);
  // The heading's text is black: its first box (bold, 1.17 of 16 pixels) is full.
  const Ink title = InkOf(page.pixels, ink.top, ink.top + 1);
  EXPECT_EQ(page.pixels.PixelColor(title.left + 2, ink.top + 2), MakeColor(0, 0, 0));
  // The hint stands on its own line under the title (the heading's line break).
  const Ink hint = InkOf(page.pixels, ink.top + 19, ink.bottom);
  EXPECT_LT(hint.left, title.left);
  // Only a heading and its hint: the content ends well above the window's bottom.
  EXPECT_GT(page.content_height, 40);
  EXPECT_LT(page.content_height, 120);
  EXPECT_LE(page.content_width, kW);
}

TEST_F(HtmlArticleTest, ContentHeightFollowsTheText) {
  int previous = 0;
  for (int paragraphs : {0, 1, 3, 20}) {
    std::string description;
    for (int i = 0; i < paragraphs; ++i)
      description += "<p>Paragraph " + std::to_string(i) + "</p>";
    const ArticlePage page = Render("T", description);
    EXPECT_GT(page.content_height, previous) << paragraphs;
    previous = page.content_height;
  }
  // Twenty paragraphs pass the window: the content is taller than the bitmap.
  EXPECT_GT(previous, kH);
}

TEST_F(HtmlArticleTest, LinksAreBlue) {
  const ArticlePage page = Render("T", "<a href=\"https://x.example/\">link text</a>");
  bool blue = false;
  for (int y = 0; y < kH && !blue; ++y)
    for (int x = 0; x < kW && !blue; ++x)
      blue = page.pixels.PixelColor(x, y) == MakeColor(0, 0, 0xEE);
  EXPECT_TRUE(blue);
}

TEST_F(HtmlArticleTest, ScriptsFramesAndOutsideStyleSheetsDrawNothing) {
  const ArticlePage plain = Render("T", "<p>Plain words</p>");
  const std::string hostile[] = {
      "<p>Plain words</p><script>document.body.innerHTML='" + std::string(500, 'x') + "'</script>",
      "<p>Plain words</p><iframe src=\"http://127.0.0.1:9/\" width=\"400\" height=\"300\">"
      "frame text</iframe>",
      "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/big.css\"><style>@import "
      "url(http://127.0.0.1:9/x.css);</style><p>Plain words</p>",
      "<p>Plain words</p><object data=\"file:///etc/passwd\">object text</object>"
      "<noscript>no script text</noscript>",
  };
  for (const std::string& description : hostile) {
    const ArticlePage page = Render("T", description);
    SCOPED_TRACE(description.substr(0, 40));
    EXPECT_EQ(page.content_height, plain.content_height);
    bool same = true;
    for (int y = 0; y < kH && same; ++y)
      for (int x = 0; x < kW && same; ++x)
        same = page.pixels.PixelColor(x, y) == plain.pixels.PixelColor(x, y);
    EXPECT_TRUE(same);
  }
}

TEST_F(HtmlArticleTest, BrokenMarkupStillGivesAPage) {
  for (const char* description : {"<p><b>unclosed", "</div></div>text", "<table><tr><td>cell",
                                  "<<<>>>", "&bogus; &#99999999; text"}) {
    const ArticlePage page = Render("T", description);
    EXPECT_GT(page.content_height, 0) << description;
    EXPECT_EQ(page.pixels.Width(), kW);
  }
}

}  // namespace
}  // namespace velora::news
