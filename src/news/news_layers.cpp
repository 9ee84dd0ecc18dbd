// The news overlay's pixels: styled lines on coverage masks from the platform's text
// service, the article page as wrapped plain text, the status line, and translucent
// composition over the show's frame.

#include "news/news_layers.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "common/text.h"
#include "news/strip_html.h"

namespace velora::news {
namespace {

using transitions::Bitmap;
using transitions::BitmapView;
using transitions::Rect;

// The style of a line without a known tag. It stands outside kStyles, so a tag lookup can't return
// it; ParseStyledLine and DefaultTextStyle hand it out directly.
constexpr TextStyle kDefaultStyle{.name = "", .font = "Verdana", .pixel_size = 12, .shadow = true};

// The styles a line may name in angle brackets. The search takes the first match without regard to
// case, so two names that differ only in case would hide the later one. Alpha, shadow_alpha and
// the blur strengths are percentages, not 0 to 255 values.
constexpr std::array kStyles = {
    TextStyle{.name = "Title1",
              .font = "Verdana",
              .pixel_size = 16,
              .bold = true,
              .grey = 255,
              .alpha = 80,
              .blur = 1,
              .shadow = true,
              .shadow_dx = 1,
              .shadow_dy = 1},
    TextStyle{.name = "Text1",
              .font = "Verdana",
              .pixel_size = 13,
              .grey = 243,
              .gradient = true,
              .gradient_bottom = 198,
              .alpha = 90,
              .shadow = true,
              .shadow_dx = 1,
              .shadow_dy = 1,
              .shadow_grey = 97,
              .shadow_alpha = 90,
              .shadow_blur = 10},
    TextStyle{.name = "Text2",
              .font = "MS PGothic",
              .pixel_size = 11,
              .italic = true,
              .grey = 210,
              .alpha = 90,
              .shadow = true,
              .shadow_dx = 0,
              .shadow_dy = 1},
    TextStyle{.name = "text3",
              .font = "Verdana",
              .pixel_size = 13,
              .bold = true,
              .grey = 239,
              .gradient = true,
              .gradient_bottom = 183,
              .shadow = true,
              .shadow_dx = 1,
              .shadow_dy = 1,
              .shadow_blur = 60},
    TextStyle{.name = "line", .font = "Small Fonts", .pixel_size = 3},
};

// A coverage mask placed relative to the text's own mask (a blur widens it).
struct Coverage {
  // The offset from the text mask's corner to this one's: zero for a sharp mask, minus the blur
  // radius for a blurred one, so that the text stays in place while the halo grows outwards.
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // width * height bytes, row after row without padding; BlendCoverage steps through it by width
  // alone.
  std::vector<std::uint8_t> data;
};

// One pass of a box blur along rows (or columns, through the strides).
void BoxPass(const std::uint8_t* src, std::uint8_t* dst, std::int32_t count, std::int32_t lines,
             std::ptrdiff_t step, std::ptrdiff_t line_step, std::int32_t radius) {
  // The window holds 2 * radius + 1 samples, and those outside the line count as zero. With radius
  // 1, the samples 0 0 90 0 0 become 0 30 30 30 0.
  const std::int32_t span = 2 * radius + 1;
  for (std::int32_t line = 0; line < lines; ++line) {
    const std::uint8_t* s = src + line * line_step;
    std::uint8_t* d = dst + line * line_step;
    std::int32_t sum = 0;
    // A running sum: each step adds the sample entering on the right and drops the one leaving on
    // the left, so the cost doesn't grow with the radius. Starting at -radius fills the window
    // before the first output. The source and destination must be different buffers, because a
    // sample is read again when it leaves, after its place in the output has been written.
    for (std::int32_t i = -radius; i < count + radius; ++i) {
      if (i + radius < count) sum += s[(i + radius) * step];
      if (i - radius - 1 >= 0) sum -= s[(i - radius - 1) * step];
      if (i >= 0 && i < count) d[i * step] = static_cast<std::uint8_t>((sum + span / 2) / span);
    }
  }
}

// The mask blurred by a strength in percent: a box blur whose radius grows by one pixel
// for every 20 percent, mixed with the sharp mask in proportion to the strength.
Coverage Blurred(const platform::TextMask& mask, std::int32_t strength) {
  Coverage c;
  // Without blur the mask is passed on unchanged, with zero offsets and no border.
  if (strength <= 0) {
    c.width = mask.width;
    c.height = mask.height;
    c.data = mask.coverage;
    return c;
  }
  // Rounded up, so even a strength of 1 blurs by one pixel: 10 gives 1, 60 gives 3, and anything
  // above 80 stays at 5.
  const std::int32_t radius = std::min(5, (strength + 19) / 20);
  // The border is exactly as wide as the radius, which is as far as one box pass can spread
  // coverage, so nothing is lost at the edges.
  c.left = c.top = -radius;
  c.width = mask.width + 2 * radius;
  c.height = mask.height + 2 * radius;
  const std::size_t size = static_cast<std::size_t>(c.width) * c.height;
  std::vector<std::uint8_t> sharp(size, 0);
  for (std::int32_t y = 0; y < mask.height; ++y)
    std::copy_n(mask.coverage.data() + static_cast<std::size_t>(y) * mask.width, mask.width,
                sharp.data() + static_cast<std::size_t>(y + radius) * c.width + radius);
  std::vector<std::uint8_t> across(size, 0);
  c.data.assign(size, 0);
  // Rows first, then columns by swapping the counts and the strides. The second pass reads the
  // first one's result, and `sharp` stays untouched for the mix below.
  BoxPass(sharp.data(), across.data(), c.width, c.height, 1, c.width, radius);
  BoxPass(across.data(), c.data.data(), c.height, c.width, c.width, 1, radius);
  // At strength 10 a pixel with sharp coverage 200 and blurred coverage 100 becomes (200 * 90 +
  // 100 * 10 + 50) / 100 = 190. From 100 on, only the blurred mask is left.
  const std::int32_t weight = std::min(strength, 100);
  for (std::size_t i = 0; i < size; ++i)
    c.data[i] =
        static_cast<std::uint8_t>((sharp[i] * (100 - weight) + c.data[i] * weight + 50) / 100);
  return c;
}

// Blends coverage at (left, top) into the bitmap: the grey of each row comes from
// `grey_of_row` (rows counted in the text's own mask), the coverage is scaled by an
// alpha in percent.
template <typename GreyOfRow>
void BlendCoverage(BitmapView dst, std::int32_t left, std::int32_t top, const Coverage& c,
                   std::int32_t alpha_percent, GreyOfRow grey_of_row) {
  // Clips the mask to the bitmap in 64 bits, so that a position far outside can't overflow when
  // the offsets and sizes are added. A mask wholly outside leaves an empty range and the loops
  // don't run.
  const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t{left} + c.left);
  const std::int64_t x1 = std::min<std::int64_t>(dst.width, std::int64_t{left} + c.left + c.width);
  const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t{top} + c.top);
  const std::int64_t y1 = std::min<std::int64_t>(dst.height, std::int64_t{top} + c.top + c.height);
  for (std::int64_t y = y0; y < y1; ++y) {
    // Counted from the text's own top, so in a blurred mask the rows of the halo are negative
    // above the text and reach past its height below. `grey_of_row` has to accept both.
    const auto mask_row = static_cast<std::int32_t>(y - top);
    const int grey = grey_of_row(mask_row);
    // The pointer is shifted by c.left so that x - left, which starts at c.left, can index it
    // directly. With c.left = -3, index -3 is the first byte of the row.
    const std::uint8_t* m =
        c.data.data() + (mask_row - c.top) * static_cast<std::ptrdiff_t>(c.width) - c.left;
    std::uint8_t* d = dst.Row(static_cast<std::int32_t>(y));
    for (std::int64_t x = x0; x < x1; ++x) {
      // The percentage must stay within 0 to 100: above that `a` could pass 255 and the weight of
      // the old pixel would turn negative. Full coverage at 90 percent gives 229.
      const int a = m[x - left] * alpha_percent / 100;
      if (a == 0) continue;
      std::uint8_t* p = d + 3 * x;
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint8_t>((p[k] * (255 - a) + grey * a + 127) / 255);
    }
  }
}

// Takes only what shapes the glyphs; grey, alpha, blur and shadow are applied later by
// DrawStyledMask. A window narrower than its insets would give a width of zero or less, so at
// least 1 is asked for.
platform::FontRequest FontOf(const TextStyle& style, std::int32_t max_width) {
  platform::FontRequest font;
  font.name = std::string(style.font);
  font.pixel_size = style.pixel_size;
  font.bold = style.bold;
  font.italic = style.italic;
  font.max_width = std::max(1, max_width);
  return font;
}

// The fonts of the article page.
constexpr std::string_view kArticleFont = "Times New Roman";
constexpr std::int32_t kArticleTitleSize = 19;
constexpr std::int32_t kArticleHintSize = 13;
constexpr std::int32_t kArticleTextSize = 16;
constexpr std::string_view kArticleHint = "<Press Enter to read>";
// The most of a description laid out: more can never be seen in a window on a screen.
constexpr std::size_t kArticleTextLimit = 16 * 1024;

}  // namespace

const TextStyle& DefaultTextStyle() {
  return kDefaultStyle;
}

// The result points into the constant table, so it stays valid and must not be freed. An unknown
// name gives null, which ParseStyledLine takes as ordinary text.
const TextStyle* FindTextStyle(std::string_view name) {
  for (const TextStyle& style : kStyles)
    if (text::EqualsNoCase(style.name, name)) return &style;
  return nullptr;
}

// Takes out the first tag that names a known style, wherever it stands in the line, and joins the
// text on both sides. Other tags stay as text: "Hi <b>you<Title1>" gives "Hi <b>you" in Title1. A
// second style tag is kept as text too.
StyledLine ParseStyledLine(std::string_view line) {
  StyledLine result{&kDefaultStyle, std::string(line)};
  // The search goes on just after the '<', not after the '>', because a stray '<' may stand before
  // a real tag: in "a < b <Title1>c" the first try reads " b <Title1" and fails, the second finds
  // Title1.
  for (std::size_t open = line.find('<'); open != std::string_view::npos;
       open = line.find('<', open + 1)) {
    const std::size_t close = line.find('>', open + 1);
    // With no '>' after this '<' there is none after a later one either, so the search can end.
    if (close == std::string_view::npos) break;
    if (const TextStyle* style = FindTextStyle(line.substr(open + 1, close - open - 1))) {
      result.style = style;
      result.text = std::string(line.substr(0, open)) + std::string(line.substr(close + 1));
      break;
    }
  }
  return result;
}

// Half a line of space is added, rounded down: 16 gives 24 and 13 gives 19.
std::int32_t LinePitch(std::int32_t line_height) {
  return line_height + line_height / 2;
}

void DrawStyledMask(BitmapView dst, std::int32_t left, std::int32_t top,
                    const platform::TextMask& mask, const TextStyle& style) {
  if (mask.width <= 0 || mask.height <= 0) return;
  // The shadow is drawn first so that the body covers it. It is blurred by its own strength, apart
  // from the body's.
  if (style.shadow) {
    const Coverage shadow = Blurred(mask, style.shadow_blur);
    BlendCoverage(dst, left + style.shadow_dx, top + style.shadow_dy, shadow, style.shadow_alpha,
                  [&](std::int32_t) { return int{style.shadow_grey}; });
  }
  const Coverage body = Blurred(mask, style.blur);
  // At least 1, because the gradient divides by it; a mask one row high then takes the top grey.
  const std::int32_t last_row = std::max(1, mask.height - 1);
  BlendCoverage(dst, left, top, body, style.alpha, [&](std::int32_t row) {
    if (!style.gradient) return int{style.grey};
    // The rows of a blur's halo lie outside the text and take the grey of its first or last row.
    // For greys 243 to 198 over 11 rows, row 5 gives (243 * 5 + 198 * 5 + 5) / 10 = 221.
    const std::int32_t r = std::clamp(row, 0, last_row);
    return (style.grey * (last_row - r) + style.gradient_bottom * r + last_row / 2) / last_row;
  });
}

Bitmap RenderNewsWindow(const std::vector<std::string>& lines, std::int32_t width,
                        std::int32_t height, platform::TextRenderer* text) {
  Bitmap pixels(std::max(1, width), std::max(1, height));
  pixels.Fill(0);
  // Without a text service the window is still returned, filled with zeros and at least 1 x 1.
  if (text == nullptr) return pixels;
  const std::int32_t text_width = width - kNewsTextInset;
  // The text is drawn inside its own column: nothing reaches the window's right margin.
  transitions::BitmapView column = pixels.View();
  // Narrowing the view is enough, since BlendCoverage clips at dst.width; this also cuts shadows
  // and blur halos.
  column.width = std::clamp(kNewsTextLeft + text_width, 0, column.width);
  std::int32_t y = kNewsTextTop;
  for (const std::string& line : lines) {
    if (y >= height) break;  // the rest lies below the window
    const StyledLine styled = ParseStyledLine(line);
    std::optional<platform::TextMask> mask;
    if (!styled.text.empty()) mask = text->Render(styled.text, FontOf(*styled.style, text_width));
    const std::int32_t line_height =
        mask && mask->height > 0 ? mask->height : styled.style->pixel_size;
    // A line without a mask still takes up room, by its style's pixel size. "<line>" with nothing
    // else thus leaves a gap of 3 + 1 = 4 pixels.
    const std::int32_t pitch = LinePitch(line_height);
    // The extra space of the pitch goes above the text: a mask 16 high with a pitch of 24 starts 8
    // pixels below y.
    if (mask) DrawStyledMask(column, kNewsTextLeft, y + pitch - line_height, *mask, *styled.style);
    y += pitch;
  }
  return pixels;
}

namespace {

// Words of a text laid out in lines no wider than `width` (a word wider than the line
// stands alone on its line and is cut at the edge when drawn).
struct LaidLine {
  std::string text;
  std::int32_t width = 0;
};

// Measures by rendering the text and reading the mask's width, so each call costs a full render.
// Text that can't be rendered counts as zero wide.
std::int32_t MeasureWidth(platform::TextRenderer& text, std::string_view s,
                          const platform::FontRequest& font) {
  if (s.empty()) return 0;
  const std::optional<platform::TextMask> m = text.Render(s, font);
  return m ? m->width : 0;
}

// The text without script and style elements, whose content is not text to show.
std::string WithoutElements(std::string_view html) {
  std::string out;
  // The search runs on the lower-case copy and the text is cut from the original, so both must
  // have the same length for the offsets to agree.
  const std::string lower = text::LowerAscii(html);
  std::size_t pos = 0;
  while (pos < html.size()) {
    std::size_t found = std::string::npos;
    std::string_view name;
    for (const std::string_view candidate :
         {std::string_view("script"), std::string_view("style")}) {
      const std::size_t at = lower.find("<" + std::string(candidate), pos);
      // Keeps whichever element starts first; npos is the largest value, so an element that isn't
      // found can't win. "a<STYLE>b</style>c" comes out as "ac".
      if (at < found) {
        found = at;
        name = candidate;
      }
    }
    if (found == std::string::npos) break;
    out.append(html.substr(pos, found - pos));
    const std::size_t close = lower.find("</" + std::string(name), found);
    if (close == std::string::npos) return out;  // the rest is inside the element
    const std::size_t end = lower.find('>', close);
    pos = end == std::string::npos ? html.size() : end + 1;
  }
  if (pos < html.size()) out.append(html.substr(pos));
  return out;
}

// Each '\n' ends a paragraph, which starts on a new line. A blank paragraph has no words and so
// yields no line, and empty text gives an empty result.
std::vector<LaidLine> Wrap(platform::TextRenderer& text, std::string_view paragraph_text,
                           const platform::FontRequest& font, std::int32_t width) {
  std::vector<LaidLine> lines;
  const std::int32_t space =
      std::max(0, MeasureWidth(text, "x x", font) - MeasureWidth(text, "xx", font));
  std::size_t start = 0;
  // The equal case lets the loop end by itself: the last paragraph sets start to size + 1.
  while (start <= paragraph_text.size()) {
    std::size_t end = paragraph_text.find('\n', start);
    if (end == std::string_view::npos) end = paragraph_text.size();
    std::string_view paragraph = text::Trim(paragraph_text.substr(start, end - start));
    // Words are added while the sum of their widths fits; a full line is then measured
    // whole (kerning and bearings make it differ from the sum) and gives back words
    // until it really fits.
    std::vector<std::pair<std::string_view, std::int32_t>> words;
    std::int32_t estimate = 0;
    // Writes out one line or more from the front of `words` and leaves the rest there for the next
    // line. Width 100, space 4, words of 40, 50 and 30: the third would make 128, so the first two
    // are measured together. At 97 they form the line; at 103 the second goes back and starts the
    // next one with an estimate of 50.
    auto finish_line = [&] {
      while (!words.empty()) {
        LaidLine line;
        std::size_t count = words.size();
        for (;; --count) {
          line.text.clear();
          for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) line.text += ' ';
            line.text += words[i].first;
          }
          line.width = MeasureWidth(text, line.text, font);
          // One word is kept even if it is too wide; otherwise the loop would go down to an empty
          // line and never shorten the list.
          if (line.width <= width || count == 1) break;
        }
        lines.push_back(std::move(line));
        words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(count));
        estimate = 0;
        for (std::size_t i = 0; i < words.size(); ++i)
          estimate += (i ? space : 0) + words[i].second;
        // Words given back that fit on a line by their sum wait for more words; if they don't fit,
        // another line is written at once.
        if (estimate <= width) break;
      }
    };
    std::size_t pos = 0;
    while (pos < paragraph.size()) {
      std::size_t word_end = paragraph.find(' ', pos);
      if (word_end == std::string_view::npos) word_end = paragraph.size();
      const std::string_view word = paragraph.substr(pos, word_end - pos);
      pos = word_end + 1;
      // Runs of spaces give empty words, which are skipped, so they shrink to the single space put
      // between words.
      if (word.empty()) continue;
      const std::int32_t w = MeasureWidth(text, word, font);
      // The word is then added without a second check, even next to words given back. If the sum
      // passes the width, the measuring in finish_line sorts it out later.
      if (!words.empty() && estimate + space + w > width) finish_line();
      estimate += (words.empty() ? 0 : space) + w;
      words.emplace_back(word, w);
    }
    // finish_line may stop with words still waiting, so it is called until the paragraph is used
    // up.
    while (!words.empty()) {
      const std::size_t before = lines.size();
      finish_line();
      if (lines.size() == before) break;
    }
    start = end + 1;
  }
  return lines;
}

}  // namespace

ArticlePage RenderArticleText(std::string_view title, std::string_view description,
                              std::int32_t width, std::int32_t height,
                              platform::TextRenderer* text) {
  ArticlePage page;
  page.pixels = Bitmap(std::max(1, width), std::max(1, height));
  page.pixels.Fill(kArticleBackground);
  if (text == nullptr) return page;
  const std::int32_t inner = std::max(1, width - 2 * kArticleMargin);
  platform::FontRequest title_font;
  title_font.name = std::string(kArticleFont);
  title_font.pixel_size = kArticleTitleSize;
  title_font.bold = true;
  title_font.max_width = inner;
  // Each font is copied from the one before, so the body takes its name, width and plain weight
  // from the hint; a change to one font carries on to the next.
  platform::FontRequest hint_font = title_font;
  hint_font.pixel_size = kArticleHintSize;
  hint_font.bold = false;
  platform::FontRequest body_font = hint_font;
  body_font.pixel_size = kArticleTextSize;

  // Script and style elements have to go while their tags are still there to mark them. The cut to
  // the limit comes first and bounds the work, as Wrap renders every word to measure it.
  std::string body = StripHtml(
      WithoutElements(description.substr(0, std::min(description.size(), kArticleTextLimit))), true,
      true);
  body = text::ReplaceAll(body, "\r\n", "\n");
  const std::string heading = text::ReplaceAll(
      StripHtml(title.substr(0, std::min(title.size(), kArticleTextLimit)), true, true), "\r\n",
      " ");

  // `font` points at the local fonts above, which must outlive the blocks.
  struct Block {
    std::vector<LaidLine> lines;
    const platform::FontRequest* font;
    bool centred;
  };
  const std::array<Block, 3> blocks = {
      Block{Wrap(*text, heading, title_font, inner), &title_font, true},
      Block{{LaidLine{std::string(kArticleHint), MeasureWidth(*text, kArticleHint, hint_font)}},
            &hint_font,
            true},
      Block{Wrap(*text, body, body_font, inner), &body_font, false},
  };
  std::int32_t y = kArticleMargin;
  std::int32_t widest = 0;
  for (const Block& block : blocks) {
    // Tighter than the news lines, about a quarter of the size between lines: 16 gives 24 - 4 =
    // 20, 19 gives 28 - 4 = 24.
    const std::int32_t pitch = LinePitch(block.font->pixel_size) - block.font->pixel_size / 4;
    for (const LaidLine& line : block.lines) {
      widest = std::max(widest, line.width);
      // Lines below the bitmap are not drawn but still counted, so the content size covers the
      // whole text laid out.
      if (y < height) {
        if (const std::optional<platform::TextMask> mask = text->Render(line.text, *block.font)) {
          const std::int32_t left =
              kArticleMargin + (block.centred ? std::max(0, (inner - mask->width) / 2) : 0);
          Coverage c{0, 0, mask->width, mask->height, mask->coverage};
          BlendCoverage(page.pixels.View(), left, y, c, 100, [](std::int32_t) { return 0; });
        }
      }
      y += pitch;
    }
    y += block.font->pixel_size / 2;  // the space after a block
  }
  page.content_width = std::min(width, widest + 2 * kArticleMargin);
  // Includes the space after the last block, even an empty one. One title line and no body make 24
  // + 9 + 16 + 6 + 8 = 63 pixels plus both margins.
  page.content_height = y + kArticleMargin;
  return page;
}

void DrawStatusLine(BitmapView dst, const Rect& clip, const Rect& bounds, std::string_view caption,
                    TColor font_color, platform::TextRenderer* text) {
  // The black fill comes before the checks on the caption, so an empty caption still clears the
  // line.
  const Rect area = Intersect(Intersect(bounds, clip), Rect{0, 0, dst.width, dst.height});
  for (std::int32_t y = area.top; y < area.bottom; ++y)
    std::fill_n(dst.Row(y) + 3 * static_cast<std::ptrdiff_t>(area.left),
                3 * static_cast<std::size_t>(area.Width()), std::uint8_t{0});
  if (text == nullptr || caption.empty() || area.Empty()) return;
  platform::FontRequest font;
  font.name = "MS Sans Serif";
  font.pixel_size = 11;
  // The text is laid out by the full bounds, not the clipped area, so a partial repaint puts the
  // glyphs in the same place.
  font.max_width = static_cast<std::int32_t>(bounds.Width());
  const std::optional<platform::TextMask> mask = text->Render(caption, font);
  if (!mask || mask->width <= 0) return;
  // The caption in its own colour: blend each channel towards it by the coverage.
  const std::int32_t top =
      bounds.top + (static_cast<std::int32_t>(bounds.Height()) - mask->height) / 2;
  // The colour holds red in its lowest byte while the pixels are stored blue first, so the bytes
  // are taken in reverse: 0x0000FF becomes 0, 0, 255.
  const std::array<int, 3> bgr = {static_cast<int>(font_color >> 16 & 0xFF),
                                  static_cast<int>(font_color >> 8 & 0xFF),
                                  static_cast<int>(font_color & 0xFF)};
  for (std::int32_t y = std::max(area.top, top); y < std::min(area.bottom, top + mask->height);
       ++y) {
    const std::uint8_t* m = mask->coverage.data() + static_cast<std::size_t>(y - top) * mask->width;
    std::uint8_t* d = dst.Row(y);
    const std::int32_t x1 = std::min(area.right, bounds.left + mask->width);
    for (std::int32_t x = std::max(area.left, bounds.left); x < x1; ++x) {
      const int c = m[x - bounds.left];
      for (int k = 0; k < 3; ++k)
        d[3 * x + k] =
            static_cast<std::uint8_t>((d[3 * x + k] * (255 - c) + bgr[k] * c + 127) / 255);
    }
  }
}

// Puts the layer's top left corner at that of `bounds` and changes only pixels inside `area`.
// Alpha is clamped to 0 to 255; unlike the text styles it is not a percentage.
void ComposeLayer(BitmapView surface, const Rect& area, transitions::ConstBitmapView layer,
                  const Rect& bounds, std::int32_t alpha) {
  const std::int32_t a = std::clamp(alpha, 0, 255);
  if (a == 0) return;
  const Rect layer_rect{bounds.left, bounds.top, bounds.left + layer.width,
                        bounds.top + layer.height};
  // The layer's own size is part of the intersection, so bounds larger than the layer can't make
  // the loop read past its pixels.
  const Rect r = Intersect(Intersect(area, Intersect(bounds, layer_rect)),
                           Rect{0, 0, surface.width, surface.height});
  if (r.Empty()) return;
  const auto n = static_cast<std::size_t>(3 * r.Width());
  for (std::int32_t y = r.top; y < r.bottom; ++y) {
    const std::uint8_t* s =
        layer.Row(y - bounds.top) + 3 * static_cast<std::ptrdiff_t>(r.left - bounds.left);
    std::uint8_t* d = surface.Row(y) + 3 * static_cast<std::ptrdiff_t>(r.left);
    if (a == 255) {
      std::copy_n(s, n, d);
      continue;
    }
    // Rounded to the nearest value: a layer byte of 200 over 100 at alpha 128 gives (25600 + 12700
    // + 127) / 255 = 150.
    for (std::size_t i = 0; i < n; ++i)
      d[i] = static_cast<std::uint8_t>((s[i] * a + d[i] * (255 - a) + 127) / 255);
  }
}

}  // namespace velora::news
