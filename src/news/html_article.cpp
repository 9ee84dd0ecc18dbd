// The article page through litehtml: our container measures and draws text with the
// platform's text service into a 24-bit bitmap, fills backgrounds and borders, and
// fetches nothing.

#include "news/html_article.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "platform/log.h"

namespace velora::news {
namespace {

using transitions::Bitmap;
using transitions::Rect;

// The default look of the elements a feed's HTML uses; everything that would load or
// run something is not displayed.
constexpr const char* kMasterCss = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, h1, h2, h3, h4, h5, h6,
ol, p, ul, center, hr, pre, article, aside, footer, header, nav, section, figure,
figcaption, main, menu, dir { display: block; }
head, script, style, title, meta, link, iframe, frame, frameset, noframes, object, embed,
applet, noscript, template, audio, video, canvas, svg, base, param, source, track, input,
button, select, textarea { display: none; }
li { display: list-item; }
body { margin: 8px; font-size: 16px; }
h1 { font-size: 2em; margin: 0.67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: 0.83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: 0.83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: 0.67em; margin: 2.33em 0; font-weight: bold; }
h1[align=center], h2[align=center], h3[align=center], h4[align=center], p[align=center],
div[align=center], center { text-align: center; }
h1[align=right], h2[align=right], h3[align=right], p[align=right], div[align=right] {
  text-align: right; }
p, blockquote, dl, figure { margin: 1em 0; }
blockquote { margin-left: 40px; margin-right: 40px; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a { color: #0000EE; text-decoration: underline; }
small { font-size: 0.83em; }
big { font-size: 1.17em; }
sub, sup { font-size: 0.83em; }
pre, code, tt, kbd, samp { font-family: monospace; }
pre { white-space: pre; margin: 1em 0; }
ul, ol, menu, dir { margin: 1em 0; padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
dd { margin-left: 40px; }
hr { border: 1px inset; margin: 0.5em 0; }
table { display: table; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; }
img { display: inline-block; }
br { display: block; }
)css";

// A font as litehtml asked for it, together with the metrics reported back. Layout works from the
// metrics, and the request is used again to measure and draw strings, so the two must describe the
// same font.
struct Font {
  platform::FontRequest request;
  litehtml::font_metrics metrics;
};

// Where the page is drawn: the bitmap and the clip rectangles in force.
struct Canvas {
  Bitmap* pixels = nullptr;
  std::vector<Rect> clips;
};

// The result starts from the bitmap's own bounds and shrinks with the clips in force, so the
// drawing loops can address rows and columns without further checks. The canvas must have its
// bitmap set.
Rect ClipOf(const Canvas& canvas, const Rect& r) {
  Rect c = Intersect(r, Rect{0, 0, canvas.pixels->Width(), canvas.pixels->Height()});
  for (const Rect& clip : canvas.clips) c = Intersect(c, clip);
  return c;
}

// Blends the colour over what is already drawn, by its alpha; the 127 rounds the division by 255
// to nearest. Black at alpha 128 over white gives (255 * 127 + 0 + 127) / 255 = 127, and alpha 255
// gives exactly the colour.
void FillRect(Canvas& canvas, const Rect& r, const litehtml::web_color& color) {
  if (color.alpha == 0) return;
  const Rect area = ClipOf(canvas, r);
  const int a = color.alpha;
  // Pixels are three bytes in the order blue, green, red, so the colour is laid out the same way
  // before the loop over k.
  const std::uint8_t bgr[3] = {color.blue, color.green, color.red};
  for (std::int32_t y = area.top; y < area.bottom; ++y) {
    std::uint8_t* p = canvas.pixels->Row(y) + 3 * static_cast<std::ptrdiff_t>(area.left);
    for (std::int32_t x = area.left; x < area.right; ++x, p += 3)
      for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint8_t>((p[k] * (255 - a) + bgr[k] * a + 127) / 255);
  }
}

// Turns origin and size into edges; right and bottom lie one past the last pixel, as the loops
// with < expect.
Rect RectOf(const litehtml::position& p) {
  return {p.x, p.y, p.x + p.width, p.y + p.height};
}

class ArticleContainer final : public litehtml::document_container {
 public:
  ArticleContainer(platform::TextRenderer* text, std::int32_t width, std::int32_t height)
      : text_(text), width_(width), height_(height) {}

  // The page's own background colour (the body's bgcolor), when it has one.
  std::optional<litehtml::web_color> page_color;
  // Null until the page is laid out. The drawing and clip methods return at once while it is null,
  // so a call before that changes nothing.
  Canvas* canvas = nullptr;

  // Takes the font's height and baseline from a rendered sample, since the text service is asked
  // for masks and not for metrics. Without a usable sample they are estimated from the size: 16
  // pixels give height 16, ascent 16 * 4 / 5 = 12, descent 4 and x-height 6.
  litehtml::uint_ptr create_font(const litehtml::tchar_t* face, int size, int weight,
                                 litehtml::font_style italic, unsigned int decoration,
                                 litehtml::font_metrics* fm) override {
    Font font;
    font.request.name = FirstFace(face ? face : "");
    font.request.pixel_size = std::max(1, size);
    // The text service knows just regular and bold, so CSS weights are split at 600: 400 and 500
    // are regular, 700 is bold.
    font.request.bold = weight >= 600;
    font.request.italic = italic == litehtml::fontStyleItalic;
    font.request.underline = (decoration & litehtml::font_decoration_underline) != 0;
    font.request.strike_out = (decoration & litehtml::font_decoration_linethrough) != 0;
    const std::optional<platform::TextMask> probe = Render("Hx", font.request);
    const std::int32_t h = probe && probe->height > 0 ? probe->height : font.request.pixel_size;
    const std::int32_t ascent = probe && probe->height > 0 ? probe->baseline : h * 4 / 5;
    font.metrics.height = h;
    font.metrics.ascent = ascent;
    font.metrics.descent = h - ascent;
    font.metrics.x_height = std::max(1, ascent / 2);
    // Has litehtml draw the spaces too, so that an underline or strike-out runs on through the
    // gaps between words.
    font.metrics.draw_spaces = font.request.underline || font.request.strike_out;
    if (fm) *fm = font.metrics;
    fonts_.push_back(std::move(font));
    // The handle is the font's index plus one, because litehtml takes 0 to mean no font. FontOf
    // undoes the shift.
    return fonts_.size();
  }

  // Fonts stay until the container goes. Erasing one would shift the handles after it, and a
  // reused handle would find another font's widths in widths_.
  void delete_font(litehtml::uint_ptr) override {}

  // Layout asks for the same words again and again, and a width costs a full rendering, so results
  // are kept by font and string. A failed rendering is kept as width 0 as well.
  int text_width(const litehtml::tchar_t* s, litehtml::uint_ptr font) override {
    const Font* f = FontOf(font);
    if (f == nullptr || s == nullptr || *s == '\0') return 0;
    auto key = std::make_pair(font, std::string(s));
    if (const auto found = widths_.find(key); found != widths_.end()) return found->second;
    const std::optional<platform::TextMask> m = Render(s, f->request);
    const int w = m ? m->width : 0;
    widths_.emplace(std::move(key), w);
    return w;
  }

  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t* s, litehtml::uint_ptr font,
                 litehtml::web_color color, const litehtml::position& pos) override {
    const Font* f = FontOf(font);
    if (f == nullptr || canvas == nullptr || s == nullptr) return;
    const std::optional<platform::TextMask> m = Render(s, f->request);
    if (!m || m->width <= 0) return;
    const std::int32_t left = pos.x;
    const std::int32_t top = pos.y + f->metrics.ascent - m->baseline;
    const Rect area = ClipOf(*canvas, Rect{left, top, left + m->width, top + m->height});
    const std::uint8_t bgr[3] = {color.blue, color.green, color.red};
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
      const std::uint8_t* cover =
          m->coverage.data() + static_cast<std::size_t>(y - top) * m->width - left;
      std::uint8_t* p = canvas->pixels->Row(y);
      for (std::int32_t x = area.left; x < area.right; ++x) {
        const int c = cover[x] * color.alpha / 255;
        for (int k = 0; k < 3; ++k)
          p[3 * x + k] =
              static_cast<std::uint8_t>((p[3 * x + k] * (255 - c) + bgr[k] * c + 127) / 255);
      }
    }
  }

  // A point is 1/72 inch, so 12pt at 96 dpi is 12 * 96 / 72 = 16 pixels. Without a text service,
  // or with a resolution of zero or less, 96 dpi is assumed.
  int pt_to_px(int pt) const override {
    const std::int32_t dpi = text_ ? text_->ScreenDpi() : 96;
    return pt * (dpi > 0 ? dpi : 96) / 72;
  }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Times New Roman"; }

  void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override {
    if (canvas == nullptr || marker.marker_type == litehtml::list_style_type_none) return;
    // A small square for every kind of marker: the list's items stay told apart.
    const litehtml::position& p = marker.pos;
    const std::int32_t side = std::max(2, std::min(p.width, p.height) / 2);
    FillRect(*canvas,
             Rect{p.x, p.y + (p.height - side) / 2, p.x + side, p.y + (p.height + side) / 2},
             marker.color);
  }

  // Pictures are not fetched: they take the size the page gives them and stay empty.
  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  // The natural size is reported as zero, so room for a picture can come just from dimensions in
  // the page itself.
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*,
                      litehtml::size& sz) override {
    sz.width = 0;
    sz.height = 0;
  }

  // Paints the colour alone; a background picture is ignored. A transparent colour ends in
  // FillRect without touching a pixel.
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override {
    if (canvas == nullptr) return;
    FillRect(*canvas, RectOf(bg.clip_box), bg.color);
  }

  void draw_borders(litehtml::uint_ptr, const litehtml::borders& b, const litehtml::position& pos,
                    bool) override {
    if (canvas == nullptr) return;
    // Fills one side as a plain bar, whatever the visible style: dashed, dotted or inset borders
    // come out solid. The styles none and hidden draw nothing even when a width is set.
    auto side = [&](const litehtml::border& border, const Rect& r) {
      if (border.width <= 0 || border.style == litehtml::border_style_none ||
          border.style == litehtml::border_style_hidden)
        return;
      FillRect(*canvas, r, border.color);
    };
    const Rect r = RectOf(pos);
    // The bars lie inside the box and overlap at the corners, where left and right are drawn last
    // and so end up on top.
    side(b.top, {r.left, r.top, r.right, r.top + b.top.width});
    side(b.bottom, {r.left, r.bottom - b.bottom.width, r.right, r.bottom});
    side(b.left, {r.left, r.top, r.left + b.left.width, r.bottom});
    side(b.right, {r.right - b.right.width, r.top, r.right, r.bottom});
  }

  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}

  // Handles upper and lower case; other transforms, such as capitalize, leave the text as it is.
  void transform_text(litehtml::tstring& s, litehtml::text_transform tt) override {
    if (tt == litehtml::text_transform_uppercase) s = text::UpperAscii(s);
    if (tt == litehtml::text_transform_lowercase) s = text::LowerAscii(s);
  }

  // No style sheet is fetched.
  void import_css(litehtml::tstring& css, const litehtml::tstring&, litehtml::tstring&) override {
    css.clear();
  }

  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool,
                bool) override {
    if (canvas) canvas->clips.push_back(RectOf(pos));
  }
  void del_clip() override {
    if (canvas && !canvas->clips.empty()) canvas->clips.pop_back();
  }

  // The view litehtml lays out against. It has the bitmap's size, because RenderArticleHtml passes
  // the same width and height to both.
  void get_client_rect(litehtml::position& client) const override {
    client = litehtml::position(0, 0, width_, height_);
  }

  std::shared_ptr<litehtml::element> create_element(
      const litehtml::tchar_t* tag, const litehtml::string_map& attributes,
      const std::shared_ptr<litehtml::document>&) override {
    // The engine ignores the body's bgcolor; the page keeps it as its background.
    if (tag && text::EqualsNoCase(tag, "body")) {
      if (const auto color = attributes.find("bgcolor"); color != attributes.end())
        page_color = litehtml::web_color::from_string(color->second.c_str(), this);
    }
    return nullptr;
  }

  // The answers to a style sheet's media queries: a colour screen with 8 bits per channel and no
  // palette, whose device is no larger than the page's own view.
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = width_;
    media.height = media.device_height = height_;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = text_ ? text_->ScreenDpi() : 96;
  }

  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture.clear();
  }

 private:
  // The first family of a CSS font list, without quotes; generic families map to fonts.
  static std::string FirstFace(std::string_view list) {
    // The list is cut at its first comma, so fallback families are dropped: "Verdana, Arial" gives
    // Verdana. If there is no comma, find returns npos and the whole list is taken.
    std::string face(text::Trim(list.substr(0, list.find(','))));
    if (face.size() >= 2 && (face.front() == '"' || face.front() == '\''))
      face = face.substr(1, face.size() - 2);
    if (text::EqualsNoCase(face, "monospace")) return "Courier New";
    if (text::EqualsNoCase(face, "sans-serif")) return "Arial";
    // An empty name ends up at the same font as get_default_font_name.
    if (face.empty() || text::EqualsNoCase(face, "serif")) return "Times New Roman";
    return face;
  }

  // Null for handle 0 and for handles not given out. The pointer leads into fonts_, so it holds
  // just until the next create_font, which may move the vector.
  const Font* FontOf(litehtml::uint_ptr id) const {
    return id >= 1 && id <= fonts_.size() ? &fonts_[id - 1] : nullptr;
  }

  // Takes the request by value, so the page's width limit goes into a copy and the stored font
  // stays as created. Without a text service there is no mask, and the callers fall back to
  // estimates or draw nothing.
  std::optional<platform::TextMask> Render(std::string_view s, platform::FontRequest font) {
    if (text_ == nullptr) return std::nullopt;
    font.max_width = std::max(1, width_);
    return text_->Render(s, font);
  }

  platform::TextRenderer* text_;
  std::int32_t width_;
  std::int32_t height_;
  std::vector<Font> fonts_;
  std::map<std::pair<litehtml::uint_ptr, std::string>, int> widths_;
};

}  // namespace

ArticlePage RenderArticleHtml(std::string_view html, std::int32_t width, std::int32_t height,
                              platform::TextRenderer* text) {
  ArticlePage page;
  width = std::max(1, width);
  height = std::max(1, height);
  page.pixels = Bitmap(width, height);
  page.pixels.Fill(MakeColor(255, 255, 255));
  if (text == nullptr) return page;
  // A page the engine cannot take keeps the blank page; the window keeps its first size.
  const bool drawn = platform::RunOrLog(platform::LogArea::kNews, "article page", [&] {
    litehtml::context context;
    context.load_master_stylesheet(kMasterCss);
    ArticleContainer container(text, width, height);
    const std::string source(html);
    const litehtml::document::ptr document =
        litehtml::document::createFromUTF8(source.c_str(), &container, &context);
    if (!document) return;
    const int used = document->render(width);
    page.content_width = std::clamp(std::max(used, document->width()), 1, width);
    page.content_height = std::max(1, document->height());
    if (container.page_color) {
      const litehtml::web_color& c = *container.page_color;
      page.pixels.Fill(MakeColor(c.red, c.green, c.blue));
    }
    Canvas canvas{&page.pixels, {}};
    container.canvas = &canvas;
    const litehtml::position clip(0, 0, width, height);
    document->draw(0, 0, 0, &clip);
  });
  if (!drawn) page.content_width = page.content_height = 0;
  return page;
}

}  // namespace velora::news
