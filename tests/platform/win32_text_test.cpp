// The GDI text renderer under wine64: masks for Latin, Cyrillic and Japanese text, with
// characters the requested font lacks drawn by a font that has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/platform.h"

namespace velora::platform {
namespace {

int Covered(const TextMask& m) {
  return static_cast<int>(
      std::count_if(m.coverage.begin(), m.coverage.end(), [](std::uint8_t c) { return c > 128; }));
}

// Columns of the mask with any ink: text spread over its width, not one blob.
int InkedColumns(const TextMask& m) {
  int columns = 0;
  for (int x = 0; x < m.width; ++x) {
    for (int y = 0; y < m.height; ++y) {
      if (m.coverage[static_cast<std::size_t>(y) * m.width + x] > 64) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

class GdiTextTest : public ::testing::Test {
 protected:
  TextMask Render(const std::string& text, const std::string& font = "Arial", int size = 24,
                  bool bold = false, bool underline = false) {
    FontRequest f;
    f.name = font;
    f.pixel_size = size;
    f.bold = bold;
    f.underline = underline;
    std::optional<TextMask> m = platform_.text->Render(text, f);
    EXPECT_TRUE(m.has_value());
    return m ? *m : TextMask{};
  }

  Platform platform_ = CreateNativePlatform(0, nullptr);
};

struct Sample {
  const char* name;
  const char* text;
};

// A widest width leaves out what cannot show before drawing: a long text's mask is no
// wider than the line plus the character that crosses its end; a short one is whole.
TEST_F(GdiTextTest, AWidestWidthCutsTheTextBeforeItIsDrawn) {
  FontRequest f;
  f.name = "Arial";
  f.pixel_size = 24;
  const std::optional<TextMask> whole = platform_.text->Render("Hello World", f);
  f.max_width = 2000;
  const std::optional<TextMask> roomy = platform_.text->Render("Hello World", f);
  ASSERT_TRUE(whole && roomy);
  EXPECT_EQ(roomy->width, whole->width);
  std::string words;
  while (words.size() < 200000) words += "Hello World ";
  f.max_width = 300;
  const std::optional<TextMask> cut = platform_.text->Render(words, f);
  ASSERT_TRUE(cut.has_value());
  EXPECT_LE(cut->width, 300 + 2 * f.pixel_size);
  EXPECT_GE(cut->width, 300 - f.pixel_size);
}

class GdiScriptTest : public GdiTextTest, public ::testing::WithParamInterface<Sample> {};

// Every script gives a mask of the line's height with ink across most of its width:
// characters the font lacks are not left out or drawn as empty boxes of nothing.
TEST_P(GdiScriptTest, DrawsEveryCharacter) {
  const TextMask m = Render(GetParam().text);
  ASSERT_GT(m.width, 0);
  ASSERT_EQ(m.coverage.size(), static_cast<std::size_t>(m.width) * m.height);
  EXPECT_GE(m.height, 24);
  EXPECT_LE(m.height, 48);
  EXPECT_GT(m.baseline, m.height / 2);
  EXPECT_LT(m.baseline, m.height);
  EXPECT_GT(Covered(m), 40);
  EXPECT_GT(InkedColumns(m), m.width / 2);
  // Grey anti-aliasing: edges have levels between nothing and full cover.
  EXPECT_TRUE(std::any_of(m.coverage.begin(), m.coverage.end(),
                          [](std::uint8_t c) { return c > 20 && c < 235; }));
}

INSTANTIATE_TEST_SUITE_P(Scripts, GdiScriptTest,
                         ::testing::Values(Sample{"Latin", "Holiday at the Sea"},
                                           Sample{"Cyrillic", "Привет, мир"},
                                           Sample{"Japanese", "富士山の夕焼け"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GdiTextTest, SizeBoldAndUnderlineChangeTheMask) {
  const TextMask small = Render("Sunset", "Arial", 12);
  const TextMask large = Render("Sunset", "Arial", 36);
  EXPECT_GT(large.width, small.width * 2);
  EXPECT_GT(large.height, small.height * 2);
  const TextMask regular = Render("Sunset");
  const TextMask bold = Render("Sunset", "Arial", 24, true);
  EXPECT_GT(Covered(bold), Covered(regular));
  const TextMask underlined = Render("Sunset", "Arial", 24, false, true);
  // The underline is one long run of ink below the baseline.
  int longest = 0;
  for (int y = underlined.baseline; y < underlined.height; ++y) {
    int run = 0;
    for (int x = 0; x < underlined.width; ++x) {
      run = underlined.coverage[static_cast<std::size_t>(y) * underlined.width + x] > 128 ? run + 1
                                                                                          : 0;
      longest = std::max(longest, run);
    }
  }
  EXPECT_GT(longest, underlined.width * 3 / 4);
}

TEST_F(GdiTextTest, AnUnknownFontStillDrawsAndEmptyTextIsAnEmptyMask) {
  EXPECT_GT(Covered(Render("Sunset", "No Such Font Anywhere")), 20);
  const TextMask empty = Render("");
  EXPECT_EQ(Covered(empty), 0);
}

TEST_F(GdiTextTest, TheScreenHasAResolution) {
  EXPECT_GE(platform_.text->ScreenDpi(), 72);
}

}  // namespace
}  // namespace velora::platform
