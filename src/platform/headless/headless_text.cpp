// The headless text renderer: block glyphs with exact metrics.
#include "platform/headless/headless_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velora::platform::headless {

namespace {

// Turns UTF-8 text into a coverage mask without a font. Render first counts the characters that
// fit the width limit, sizes the mask from that count, then draws a box for each one except
// spaces, and lays the underline and strike-out rows over them. Both passes find characters with
// the same test, which keeps the boxes inside the mask. No state survives a call.
class HeadlessTextRenderer final : public TextRenderer {
 public:
  std::optional<TextMask> Render(std::string_view utf8, const FontRequest& font) override {
    const std::int32_t s = std::max(1, font.pixel_size);
    const std::int32_t advance = std::max(1, s / 2) + (font.bold ? 1 : 0);
    // A character starts at every byte but a continuation byte after another byte.
    auto starts = [&](std::size_t i) {
      return i == 0 || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80;
    };
    // Characters wholly past the widest allowed are left out, as the real renderer does.
    const std::int32_t most = font.max_width > 0 ? font.max_width / advance + 1 : INT32_MAX;
    std::int32_t count = 0;
    std::size_t end = 0;
    for (; end < utf8.size(); ++end) {
      if (!starts(end)) continue;
      // With size 10, not bold, and max_width 20, advance is 5 and most is 20 / 5 + 1 = 5, so a
      // sixth character is dropped. Stopping only at a character's start keeps its byte sequence
      // whole.
      if (count == most) break;
      ++count;
    }
    utf8 = utf8.substr(0, end);

    TextMask m;
    m.width = count * advance;
    m.height = s;
    m.baseline = s * 4 / 5;
    m.coverage.assign(static_cast<std::size_t>(m.width) * m.height, 0);
    const std::int32_t box = advance > 1 ? advance - 1 : 1;
    std::int32_t x = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (!starts(i)) continue;
      if (c != ' ') {
        for (std::int32_t y = 0; y < m.baseline; ++y) {
          std::memset(m.coverage.data() + static_cast<std::size_t>(y) * m.width + x, 255,
                      static_cast<std::size_t>(box));
        }
      }
      x += advance;
    }
    auto line = [&](std::int32_t row) {
      // At size 5 the baseline is 4 and the underline asks for row 5, which is moved to the last
      // row, 4.
      row = std::clamp(row, 0, m.height - 1);
      std::memset(m.coverage.data() + static_cast<std::size_t>(row) * m.width, 255,
                  static_cast<std::size_t>(m.width));
    };
    // Empty text returns before the lines are drawn, since the mask then has no bytes to write to.
    if (m.width == 0) return m;
    if (font.underline) line(m.baseline + 1);
    if (font.strike_out) line(m.baseline / 2);
    return m;
  }

  std::int32_t ScreenDpi() override { return 96; }
};

}  // namespace

std::unique_ptr<TextRenderer> CreateHeadlessTextRenderer() {
  return std::make_unique<HeadlessTextRenderer>();
}

}  // namespace velora::platform::headless
