// The news overlay's pixels on the headless text renderer, whose masks are exact boxes:
// each text style against the colours, offsets and alphas it fixes, the headline list's
// width rule, the article page fitted to its text, and translucent composition.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "news/news_layers.h"
#include "news/news_show.h"
#include "platform/common/null_services.h"
#include "platform/headless/headless_text.h"

namespace velora::news {
namespace {

using transitions::Bitmap;
using transitions::Rect;

constexpr int kUnder = 128;  // the grey the styles are drawn over

// `top` at `percent` opacity over `under`.
double Over(double top, double percent, double under) {
  return top * percent / 100.0 + under * (1.0 - percent / 100.0);
}

int Grey(const Bitmap& b, int x, int y) {
  const std::uint8_t* p = b.View().Pixel(x, y);
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "not grey at " << x << "," << y;
  return p[0];
}

// One pixel of a style's drawing and what the style makes of it. With the headless
// renderer a character of size s is a box of advance - 1 columns (advance s / 2, one more
// when bold) over rows 0 .. s * 4 / 5 - 1, so the column `advance - 1` is a gap where
// only a shadow moved to the right can show, and the row s * 4 / 5 is covered only by a
// shadow moved down.
struct StylePixel {
  const char* style;
  int x, y;
  double expected;
  double tolerance;
  const char* what;
};

void PrintTo(const StylePixel& c, std::ostream* os) {
  *os << c.style << " " << c.what;
}

const double kBlack70 = Over(0, 70, kUnder);  // a black shadow at its usual 70 %
const double kGrey97At90 = Over(97, 90, kUnder);

class TextStyleTest : public ::testing::TestWithParam<StylePixel> {};

TEST_P(TextStyleTest, PixelFollowsTheStyle) {
  const StylePixel& c = GetParam();
  const TextStyle* style = FindTextStyle(c.style);
  ASSERT_NE(style, nullptr);
  auto text = platform::headless::CreateHeadlessTextRenderer();
  platform::FontRequest font;
  font.pixel_size = style->pixel_size;
  font.bold = style->bold;
  const auto mask = text->Render("HH", font);
  ASSERT_TRUE(mask);
  Bitmap b(40, 40);
  b.Fill(MakeColor(kUnder, kUnder, kUnder));
  DrawStyledMask(b.View(), 10, 10, *mask, *style);
  EXPECT_NEAR(Grey(b, 10 + c.x, 10 + c.y), c.expected, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, TextStyleTest,
    ::testing::Values(
        // Title1: white bold 16 at alpha 80 over its black shadow at (1, 1).
        StylePixel{"Title1", 3, 5, Over(255, 80, kBlack70), 2, "text at 80 %"},
        StylePixel{"Title1", 8, 5, kBlack70, 3, "shadow one column right"},
        StylePixel{"Title1", 3, 12, kBlack70, 3, "shadow one row down"},
        // Text1: gradient 243 -> 198 from the mask's top row to its bottom (13 rows), at
        // alpha 90, over a soft grey 97 shadow at alpha 90.
        StylePixel{"Text1", 3, 5, Over(243 + (198 - 243) * 5.0 / 12, 90, kGrey97At90), 3,
                   "gradient row 5 over the shadow"},
        StylePixel{"Text1", 5, 10, kGrey97At90, 6, "grey 97 shadow under the baseline"},
        // Text2: grey 210 at alpha 90; its shadow moves down only (offset X 0).
        StylePixel{"Text2", 1, 3, Over(210, 90, kBlack70), 2, "text at 90 %"},
        StylePixel{"Text2", 4, 3, kUnder, 0, "nothing right of the character"},
        StylePixel{"Text2", 1, 8, kBlack70, 2, "shadow one row down"},
        // text3: opaque gradient 239 -> 183; its shadow is blurred widely.
        StylePixel{"text3", 3, 0, 239, 0, "gradient top"},
        StylePixel{"text3", 3, 9, 239 + (183 - 239) * 9.0 / 12, 1, "gradient row 9"}));

TEST(TextStyles, BlurSoftensTheShadowEdge) {
  // text3's shadow (blur 60) reaches rows below where a sharp shadow would end, and is
  // lighter there than at its core; Title1's (no shadow blur) ends sharply.
  auto text = platform::headless::CreateHeadlessTextRenderer();
  for (const char* name : {"text3", "Title1"}) {
    const TextStyle& style = *FindTextStyle(name);
    platform::FontRequest font;
    font.pixel_size = style.pixel_size;
    font.bold = style.bold;
    const auto mask = text->Render("H", font);
    Bitmap b(40, 40);
    b.Fill(MakeColor(kUnder, kUnder, kUnder));
    DrawStyledMask(b.View(), 10, 10, *mask, style);
    const int below_sharp_end = 10 + mask->baseline + style.shadow_dy;
    const int core = below_sharp_end - 1;
    if (style.shadow_blur > 0) {
      EXPECT_LT(Grey(b, 12, below_sharp_end), kUnder) << name;
      EXPECT_GT(Grey(b, 12, below_sharp_end), Grey(b, 12, core)) << name;
    } else {
      EXPECT_EQ(Grey(b, 12, below_sharp_end), kUnder) << name;
    }
  }
}

TEST(TextStyles, TagsAreFoundWithoutCaseAndRemoved) {
  struct Case {
    const char* line;
    const char* style;  // "" for the default style
    const char* text;
  };
  const Case cases[] = {
      {"<Title1>Channel", "Title1", "Channel"},
      {"<TEXT3>1. Now", "text3", "1. Now"},
      {"<text1>2. Then", "Text1", "2. Then"},
      {"<line>", "line", ""},
      {"a <b>bold</b> <Text2>x", "Text2", "a <b>bold</b> x"},
      {"plain <unknown> text", "", "plain <unknown> text"},
      {"broken <Title1", "", "broken <Title1"},
  };
  for (const Case& c : cases) {
    const StyledLine s = ParseStyledLine(c.line);
    EXPECT_EQ(s.style->name, c.style) << c.line;
    EXPECT_EQ(s.text, c.text) << c.line;
  }
}

// Records every font request and passes it on.
class RecordingText : public platform::TextRenderer {
 public:
  std::optional<platform::TextMask> Render(std::string_view utf8,
                                           const platform::FontRequest& font) override {
    requests.push_back(font);
    return inner->Render(utf8, font);
  }
  std::int32_t ScreenDpi() override { return 96; }
  std::unique_ptr<platform::TextRenderer> inner = platform::headless::CreateHeadlessTextRenderer();
  std::vector<platform::FontRequest> requests;
};

TEST(NewsWindow, LinesStandFromTheTopAndStopAtTheWidth) {
  RecordingText text;
  const std::string long_title(2000, 'W');
  const std::vector<std::string> lines = {"<Title1>Channel", "<Text2> - About", "<line>",
                                          "<text3>1. " + long_title, "<text1>2. Short"};
  const int width = 301, height = 120;
  const Bitmap b = RenderNewsWindow(lines, width, height, &text);
  ASSERT_EQ(b.Width(), width);
  ASSERT_EQ(b.Height(), height);
  // Every line is asked for at most the text's width (the window's less 11).
  ASSERT_EQ(text.requests.size(), 4u);
  for (const platform::FontRequest& f : text.requests) {
    EXPECT_GT(f.max_width, 0);
    EXPECT_LE(f.max_width, width - 11);
  }
  // The window is black where no text is; the text column (5 pixels in, the window's
  // width less 11 wide) holds the long headline, and nothing is drawn right of it.
  EXPECT_EQ(b.PixelColor(width - 1, 0), 0u);
  const int headline_row = -6 + 24 + 16 + 4 + 19 - 13 + 2;
  EXPECT_NE(b.PixelColor(width - 7, headline_row), 0u);
  for (int y = 0; y < height; ++y)
    for (int x = width - 6; x < width; ++x) ASSERT_EQ(b.PixelColor(x, y), 0u) << x << "," << y;
  // The title's first character starts at the text's left edge, 5 pixels in, and the
  // title lies fully inside the window (its 16 rows at line pitch 24 from -6).
  const int title_top = -6 + 24 - 16;
  EXPECT_NEAR(Grey(b, 5 + 2, title_top + 3), 204, 2);  // white at 80 % over black
  EXPECT_EQ(b.PixelColor(4, title_top + 3), 0u);
  // The current headline (text3, opaque) stands below title, description and rule.
  const int headline_top = title_top + 16 + (16) + 4 + (19 - 13);
  EXPECT_EQ(Grey(b, 5 + 2, headline_top), 239);
}

TEST(NewsWindow, WithoutTextServiceIsBlack) {
  const Bitmap b = RenderNewsWindow({"<Title1>Channel"}, 50, 20, nullptr);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(b.PixelColor(x, y), 0u);
}

TEST(ArticlePage, FitsItsTextAndKeepsTheBackground) {
  auto text = platform::headless::CreateHeadlessTextRenderer();
  struct Case {
    const char* title;
    std::string description;
    int width;
    bool wraps;
  };
  const Case cases[] = {
      {"Short", "", 600, false},
      {"A <b>bold</b> title", "<p>One</p><p>Two</p>", 600, false},
      {"Long", std::string(20, 'x') + " " + std::string(20, 'y') + " " + std::string(20, 'z'), 500,
       true},
      {"Script",
       "<script>" + std::string(60, 'a') +
           "</script><STYLE>p{}</STYLE>Plain<iframe "
           "src=\"http://x\"></iframe>",
       600, false},
  };
  for (const Case& c : cases) {
    const ArticlePage page = RenderArticleText(c.title, c.description, c.width, 400, text.get());
    SCOPED_TRACE(c.title);
    EXPECT_GT(page.content_height, kArticleMargin * 2);
    EXPECT_LE(page.content_width, c.width);
    if (c.wraps) {
      // Words of 20 characters of 8 pixels fit twice in 484 pixels: three words make
      // two lines and the page is as wide as the widest line.
      EXPECT_EQ(page.content_width, 2 * kArticleMargin + 41 * 8);
    } else {
      EXPECT_LT(page.content_width, c.width / 2);
    }
    EXPECT_EQ(page.pixels.PixelColor(0, 0), kArticleBackground);
    EXPECT_EQ(page.pixels.PixelColor(c.width - 1, 399), kArticleBackground);
  }
  // More text gives a taller page.
  const ArticlePage one = RenderArticleText("T", "word", 300, 400, text.get());
  const ArticlePage many =
      RenderArticleText("T", "word<br>word<br>word<br>word", 300, 400, text.get());
  EXPECT_GT(many.content_height, one.content_height);
}

// The system's HTML engine as the show sees it: it records the pages asked for and
// answers with a picture of a given size and colour, or with nothing.
class PaintingEngine : public platform::HtmlPages {
 public:
  std::optional<platform::HtmlPagePicture> Draw(std::string_view html, std::int32_t width,
                                                std::int32_t height) override {
    pages.emplace_back(html);
    if (!answers) return std::nullopt;
    platform::HtmlPagePicture page;
    page.picture.width = width + extra_width;
    page.picture.height = height;
    page.picture.stride = (page.picture.width * 3 + 3) & ~3;
    page.picture.pixels.resize(static_cast<std::size_t>(page.picture.stride) * height);
    for (std::int32_t y = 0; y < height; ++y)
      for (std::int32_t x = 0; x < page.picture.width; ++x) {
        std::uint8_t* p =
            page.picture.pixels.data() + static_cast<std::size_t>(y) * page.picture.stride + 3 * x;
        p[0] = 0x30, p[1] = 0x20, p[2] = 0x10;  // blue, green, red
      }
    page.content_width = 123;
    page.content_height = 45;
    return page;
  }
  bool answers = true;
  std::int32_t extra_width = 0;
  std::vector<std::string> pages;
};

TEST(ArticlePage, TheEnginesPageIsShownAndItsTextWhereItHasNone) {
  auto text = platform::headless::CreateHeadlessTextRenderer();
  PaintingEngine engine;
  const ArticlePage drawn =
      DrawArticlePage(engine, "A <b>title</b>", "<p>Body</p>", 301, 77, text.get());
  // The page the engine gets: the heading, the hint and the description as they came.
  ASSERT_EQ(engine.pages.size(), 1u);
  EXPECT_EQ(engine.pages[0], ArticleHtml("A <b>title</b>", "<p>Body</p>"));
  EXPECT_EQ(drawn.pixels.Width(), 301);
  EXPECT_EQ(drawn.pixels.Height(), 77);
  EXPECT_EQ(drawn.pixels.PixelColor(0, 0), MakeColor(0x10, 0x20, 0x30));
  EXPECT_EQ(drawn.pixels.PixelColor(300, 76), MakeColor(0x10, 0x20, 0x30));
  EXPECT_EQ(drawn.content_width, 123);
  EXPECT_EQ(drawn.content_height, 45);

  // No engine, an engine that fails, or one that answers at another size: the text on
  // the page's light blue, as the text renderer lays it out.
  const ArticlePage own = RenderArticleText("A <b>title</b>", "<p>Body</p>", 301, 77, text.get());
  PaintingEngine failing;
  failing.answers = false;
  PaintingEngine wrong_size;
  wrong_size.extra_width = 1;
  const std::unique_ptr<platform::HtmlPages> none = platform::CreateNoHtmlPages();
  for (platform::HtmlPages* other : {none.get(), static_cast<platform::HtmlPages*>(&failing),
                                     static_cast<platform::HtmlPages*>(&wrong_size)}) {
    const ArticlePage page =
        DrawArticlePage(*other, "A <b>title</b>", "<p>Body</p>", 301, 77, text.get());
    EXPECT_EQ(page.pixels.PixelColor(0, 0), kArticleBackground);
    EXPECT_EQ(page.content_width, own.content_width);
    EXPECT_EQ(page.content_height, own.content_height);
  }
}

// Draws a text with blanks 40 pixels wider than its words and blanks measured alone,
// as kerning and bearings make real lines differ from the sum of their parts.
class WideLines : public platform::TextRenderer {
 public:
  std::optional<platform::TextMask> Render(std::string_view utf8,
                                           const platform::FontRequest& font) override {
    auto mask = inner->Render(utf8, font);
    const auto blanks = static_cast<std::int32_t>(std::count(utf8.begin(), utf8.end(), ' '));
    if (!mask || blanks == 0 || utf8.size() <= 3) return mask;
    platform::TextMask wide;
    wide.width = mask->width + 40 * blanks;
    wide.height = mask->height;
    wide.baseline = mask->baseline;
    wide.coverage.assign(static_cast<std::size_t>(wide.width) * wide.height, 0);
    for (int y = 0; y < mask->height; ++y)
      std::copy_n(mask->coverage.data() + y * mask->width, mask->width,
                  wide.coverage.data() + y * wide.width);
    return wide;
  }
  std::int32_t ScreenDpi() override { return 96; }
  std::unique_ptr<platform::TextRenderer> inner = platform::headless::CreateHeadlessTextRenderer();
};

TEST(ArticlePage, ALineIsMeasuredWholeBeforeItIsKept) {
  WideLines text;
  // Three words of 17 characters (136 pixels) seem to fit in 484 pixels (424 with two
  // blanks) but measure 504 together: the third goes to the next line.
  const std::string words =
      std::string(17, 'a') + " " + std::string(17, 'b') + " " + std::string(17, 'c');
  const ArticlePage page = RenderArticleText("T", words, 500, 300, &text);
  EXPECT_EQ(page.content_width, 2 * kArticleMargin + 2 * 136 + 8 + 40);
}

TEST(Layers, ComposeAtAlphaOnlyInsideTheAreaAndTheBounds) {
  Bitmap layer(10, 10);
  layer.Fill(MakeColor(255, 255, 255));
  for (const int alpha : {0, 1, 64, 190, 210, 255}) {
    Bitmap surface(30, 30);
    surface.Fill(MakeColor(100, 100, 100));
    const Rect bounds{5, 5, 15, 15};
    const Rect area{0, 0, 12, 30};
    ComposeLayer(surface.View(), area, layer.View(), bounds, alpha);
    const int blended = static_cast<int>(std::lround(Over(255, alpha * 100.0 / 255, 100)));
    SCOPED_TRACE(alpha);
    EXPECT_NEAR(Grey(surface, 5, 5), blended, 1);
    EXPECT_NEAR(Grey(surface, 11, 14), blended, 1);
    EXPECT_EQ(Grey(surface, 12, 10), 100);  // outside the area
    EXPECT_EQ(Grey(surface, 4, 10), 100);   // outside the bounds
    EXPECT_EQ(Grey(surface, 10, 15), 100);
  }
}

TEST(Layers, StatusLineIsBlackWithItsCaption) {
  auto text = platform::headless::CreateHeadlessTextRenderer();
  Bitmap surface(100, 50);
  surface.Fill(MakeColor(100, 100, 100));
  const Rect bounds{0, 50 - kStatusLineHeight, 100, 50};
  DrawStatusLine(surface.View(), Rect{0, 0, 100, 50}, bounds, "  Pause", 0xFFFF00, text.get());
  EXPECT_EQ(surface.PixelColor(99, 49), 0u);
  EXPECT_EQ(surface.PixelColor(0, 50 - kStatusLineHeight - 1), MakeColor(100, 100, 100));
  // The caption's first letter (after two blanks of 5 pixels each) in aqua.
  const int top = bounds.top + (kStatusLineHeight - 11) / 2;
  EXPECT_EQ(surface.PixelColor(11, top + 2), MakeColor(0, 255, 255));
}

}  // namespace
}  // namespace velora::news
