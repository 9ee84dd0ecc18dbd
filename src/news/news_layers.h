// The pixels of the news overlay: the headline list's lines in their named text styles,
// the article page drawn as plain text, the status line, and the composition of a
// translucent layer over the show's frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "transitions/bitmap.h"
#include "transitions/rect.h"

namespace velora::news {

// A text style of the headline list. Grey levels are 0..255; alphas and blurs are
// percentages (0..100) of full strength.
struct TextStyle {
  std::string_view name;
  std::string_view font;
  std::int32_t pixel_size = 12;
  bool bold = false;
  bool italic = false;
  // The text's grey; with a gradient, the grey of its top row, fading to the bottom's.
  std::uint8_t grey = 255;
  bool gradient = false;
  std::uint8_t gradient_bottom = 255;
  std::int32_t alpha = 100;
  std::int32_t blur = 0;
  bool shadow = false;
  std::int32_t shadow_dx = 1;
  std::int32_t shadow_dy = 1;
  std::uint8_t shadow_grey = 0;
  std::int32_t shadow_alpha = 70;
  std::int32_t shadow_blur = 0;
};

// The style of a line without a style tag.
const TextStyle& DefaultTextStyle();
// The named styles; null for a name that is none of them (compared without case).
const TextStyle* FindTextStyle(std::string_view name);

// A line of the headline list split into its style and its text: the first tag "<name>"
// naming a style is removed and gives the style; other text stays as it is.
struct StyledLine {
  const TextStyle* style = nullptr;
  std::string text;
};
StyledLine ParseStyledLine(std::string_view line);

// The distance from one line's top to the next: the line's height and half of it again.
std::int32_t LinePitch(std::int32_t line_height);

// Draws a text mask at (left, top) in a style: its shadow first, then the text in its
// colour or gradient, each at its alpha, over what `dst` holds.
void DrawStyledMask(transitions::BitmapView dst, std::int32_t left, std::int32_t top,
                    const platform::TextMask& mask, const TextStyle& style);

// Where the lines of the headline list start inside the news window.
inline constexpr std::int32_t kNewsTextLeft = 5;
inline constexpr std::int32_t kNewsTextTop = -6;
// The text's width is the window's less this (the designed 385 gives 374).
inline constexpr std::int32_t kNewsTextInset = 11;

// The news window's pixels: black, with the lines in their styles from the top; text past
// the window's right edge is not drawn. Without a text renderer the window stays black.
transitions::Bitmap RenderNewsWindow(const std::vector<std::string>& lines, std::int32_t width,
                                     std::int32_t height, platform::TextRenderer* text);

// The article page without markup: the title, centred and bold, a hint under it, then
// the description's text, wrapped to the page's width, on the page's light blue.
inline constexpr TColor kArticleBackground = MakeColor(0xC3, 0xDA, 0xF9);
inline constexpr std::int32_t kArticleMargin = 8;
struct ArticlePage {
  transitions::Bitmap pixels;
  // The size of what the page holds (margins included), however large the bitmap is.
  std::int32_t content_width = 0;
  std::int32_t content_height = 0;
};
ArticlePage RenderArticleText(std::string_view title, std::string_view description,
                              std::int32_t width, std::int32_t height,
                              platform::TextRenderer* text);

// The status line: black, the caption in aqua.
inline constexpr std::int32_t kStatusLineHeight = 21;
// Draws only inside `clip`.
void DrawStatusLine(transitions::BitmapView dst, const transitions::Rect& clip,
                    const transitions::Rect& bounds, std::string_view caption, TColor font_color,
                    platform::TextRenderer* text);

// Composes a layer's pixels (placed at `bounds`) at an alpha (0..255) over the surface,
// only inside `area`.
void ComposeLayer(transitions::BitmapView surface, const transitions::Rect& area,
                  transitions::ConstBitmapView layer, const transitions::Rect& bounds,
                  std::int32_t alpha);

}  // namespace velora::news
