// The system's own HTML engine, where a backend has one: a page laid out and drawn off
// screen into a bitmap, with no script run and nothing fetched.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pictures.h"

namespace velora::platform {

struct HtmlPagePicture {
  // The page drawn at the size asked for: blue, green, red, rows padded to four bytes.
  DecodedPicture picture;
  // The size of the laid-out page's content (it may pass the picture's size).
  std::int32_t content_width = 0;
  std::int32_t content_height = 0;
};

class HtmlPages {
 public:
  virtual ~HtmlPages() = default;
  // Draws the page (UTF-8 HTML) at width x height. nullopt when the engine is missing,
  // fails or takes too long: the caller then draws the page another way.
  virtual std::optional<HtmlPagePicture> Draw(std::string_view utf8_html, std::int32_t width,
                                              std::int32_t height) = 0;
};

}  // namespace velora::platform
