// The text service: a line of text rasterised into a coverage mask with its metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::platform {

struct FontRequest {
  std::string name;              // as the settings name it ("MS Sans Serif", "Arial", ...)
  std::int32_t pixel_size = 12;  // the em height in pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  // When above 0: the widest the text may be drawn, in pixels. Characters past it are
  // measured and left out before anything is drawn, so the cost of a text is bounded by
  // what can be seen, however long the text is.
  std::int32_t max_width = 0;
};

// A line of text as coverage: one byte per pixel, 0 transparent to 255 fully covered,
// rows unpadded. `baseline` is the row of the baseline from the top.
struct TextMask {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t baseline = 0;
  std::vector<std::uint8_t> coverage;
};

// Rasterises text; the core composes colour, shadow and alpha on the mask.
class TextRenderer {
 public:
  virtual ~TextRenderer() = default;
  // nullopt when no font at all could be found.
  virtual std::optional<TextMask> Render(std::string_view utf8, const FontRequest& font) = 0;
  // Pixels per inch of the screen, for sizes given in points.
  virtual std::int32_t ScreenDpi() = 0;
};

}  // namespace velora::platform
