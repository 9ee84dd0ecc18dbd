// The system's HTML engine drawing article pages off screen. Where the engine is present
// the page comes back at the size asked for, in its own colours, with its script not run;
// where it is missing (wine without its engine, as in CI) every call says so at once and
// the caller draws the text itself.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/win32/win32_html_page.h"

namespace velora::platform::win32 {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps the log's lines.
class KeptLines final : public LogSink {
 public:
  explicit KeptLines(std::shared_ptr<std::vector<std::string>> lines) : lines_(std::move(lines)) {}
  void Write(std::string_view line) override { lines_->emplace_back(line); }

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
};

// The pixel at (x, y) as 0xRRGGBB.
std::uint32_t PixelAt(const DecodedPicture& p, std::int32_t x, std::int32_t y) {
  const std::uint8_t* b = p.pixels.data() + static_cast<std::size_t>(y) * p.stride + 3 * x;
  return (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) | b[0];
}

// A light blue page whose script would turn it red, with a picture from a server that
// cannot exist.
const std::string kPage =
    "<body bgcolor=\"#C3DAF9\"><h3 align=\"center\">Headline</h3>"
    "<script>document.body.bgColor = '#FF0000';</script>"
    "<p>One paragraph of the article.</p><img src=\"http://127.0.0.1:9/a.png\" width=20 "
    "height=20>";

TEST(Win32HtmlPageTest, DrawsThePageWithoutItsScriptOrSaysAtOnceThatItCannot) {
  auto lines = std::make_shared<std::vector<std::string>>();
  SetLogSink(std::make_unique<KeptLines>(lines));
  const std::unique_ptr<HtmlPages> pages = CreateSystemHtmlPages();
  const auto start = Clock::now();
  const std::optional<HtmlPagePicture> page = pages->Draw(kPage, 300, 200);
  const auto first = Clock::now() - start;
  // Never longer than the engine's allowance (and a little for the thread).
  EXPECT_LT(first, std::chrono::milliseconds(kHtmlPageTimeoutMs + 500));
  if (page) {
    EXPECT_EQ(page->picture.width, 300);
    EXPECT_EQ(page->picture.height, 200);
    EXPECT_GE(page->picture.stride, 300 * 3);
    EXPECT_GT(page->content_width, 0);
    EXPECT_GT(page->content_height, 0);
    // The page's own background, not the script's red, in the bottom right corner.
    EXPECT_EQ(PixelAt(page->picture, 295, 195), 0xC3DAF9u);
    SetLogSink(nullptr);
    return;
  }
  // No page: either the system has no engine (the log says what it answered) or the
  // engine overran its time and is still busy. Either way later pages are refused at
  // once, without waiting for the system again.
  const auto again = Clock::now();
  EXPECT_FALSE(pages->Draw(kPage, 300, 200).has_value());
  EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(100));
  SetLogSink(nullptr);
  for (const std::string& line : *lines) std::printf("%s\n", line.c_str());
  if (!lines->empty()) {
    EXPECT_NE(lines->front().find("HTML engine"), std::string::npos) << lines->front();
  }
}

TEST(Win32HtmlPageTest, SizesOutsideTheBoundsAreRefused) {
  const std::unique_ptr<HtmlPages> pages = CreateSystemHtmlPages();
  for (const auto& [w, h] :
       {std::pair{0, 100}, std::pair{100, -1}, std::pair{5000, 100}, std::pair{100, 5000}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    EXPECT_FALSE(pages->Draw(kPage, w, h).has_value());
  }
}

}  // namespace
}  // namespace velora::platform::win32
