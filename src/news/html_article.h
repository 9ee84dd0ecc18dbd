// The article page laid out and drawn as HTML (litehtml) with the platform's text
// service. No script runs (the engine has none), no style sheet, frame or picture is
// fetched: pictures keep the size the page gives them and stay empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "news/news_layers.h"
#include "platform/text.h"

namespace velora::news {

// Lays the page out at `width` and draws it into a bitmap of width x height; the content
// size is the laid-out page's (its height may pass the bitmap's).
ArticlePage RenderArticleHtml(std::string_view html, std::int32_t width, std::int32_t height,
                              platform::TextRenderer* text);

}  // namespace velora::news
