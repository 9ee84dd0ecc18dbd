// Tests of the Linux text renderer with the installed fonts.
#include "platform/posix/text/posix_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace velora::platform::posix {
namespace {

// The parameter is the font name handed to FindFonts. GoogleTest runs the instantiated suite as
// Names/FindFontsTest, so the plain TESTs below can reuse the bare name without mixing two fixture
// classes in one suite.
class FindFontsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FindFontsTest, FindsAnInstalledFontFile) {
  const std::vector<FontMatch> fonts = FindFonts(GetParam(), false, false);
  // A fatal assertion, because the lines below index fonts[0].
  ASSERT_FALSE(fonts.empty());
  EXPECT_TRUE(std::filesystem::exists(fonts[0].file)) << fonts[0].file;
  EXPECT_FALSE(fonts[0].family.empty());
}

// The last name matches no real font: even an unknown request must yield an existing file, not an
// empty list.
INSTANTIATE_TEST_SUITE_P(Names, FindFontsTest,
                         ::testing::Values("Arial", "MS Sans Serif", "MS PGothic",
                                           "Times New Roman", "Courier New", "No Such Font"));

TEST(FindFontsTest, AJapaneseWindowsFontFindsAProportionalJapaneseGothic) {
  const std::vector<FontMatch> fonts = FindFonts("MS PGothic", false, false);
  ASSERT_FALSE(fonts.empty());
  const std::string& family = fonts[0].family;
  // Which Japanese font answers depends on what the machine has installed, so several families
  // pass; the substring test accepts any family with CJK in its name.
  EXPECT_TRUE(family == "IPAPGothic" || family.find("CJK") != std::string::npos ||
              family == "VL PGothic")
      << family;
}

TEST(FindFontsTest, BoldAskedForFindsABoldFaceWhereOneIsInstalled) {
  const std::vector<FontMatch> fonts = FindFonts("Arial", true, false);
  ASSERT_FALSE(fonts.empty());
  EXPECT_TRUE(fonts[0].bold) << fonts[0].family;
}

// GoogleTest constructs a new fixture object for each test, so each one owns its own renderer.
class PosixTextTest : public ::testing::Test {
 protected:
  std::unique_ptr<TextRenderer> text_ = CreatePosixTextRenderer();

  TextMask Render(const std::string& s, const std::string& font = "Arial", bool bold = false) {
    FontRequest requested;
    requested.name = font;
    requested.pixel_size = 24;
    requested.bold = bold;
    auto m = text_->Render(s, requested);
    // ASSERT_TRUE needs a function returning void, so a failed render is recorded here and an
    // empty mask goes back to the test, which carries on.
    EXPECT_TRUE(m.has_value());
    return m ? *m : TextMask{};
  }

  // Counts pixels more than about half covered, so faint antialiased edges do not sway the
  // comparisons; a value of exactly 128 is left out.
  static int Covered(const TextMask& m) {
    return static_cast<int>(std::count_if(m.coverage.begin(), m.coverage.end(),
                                          [](std::uint8_t c) { return c > 128; }));
  }
};

struct Sample {
  const char* text;
  // Counts characters, not UTF-8 bytes: the Cyrillic sample has 12 bytes but 6 characters. The
  // size limits are multiplied by it.
  int chars;
};

// PosixTextTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ScriptTest : public PosixTextTest, public ::testing::WithParamInterface<Sample> {};

TEST_P(ScriptTest, RendersAMaskOfPlausibleSize) {
  const TextMask m = Render(GetParam().text);
  ASSERT_EQ(m.coverage.size(), static_cast<std::size_t>(m.width) * m.height);
  // At 24 pixels a line is about 24 to 40 rows high and a character 6 to 30 columns wide.
  EXPECT_GE(m.height, 24);
  EXPECT_LE(m.height, 48);
  // For the 5 Japanese characters this allows 30 to 150 columns and asks for more than 50 covered
  // pixels.
  EXPECT_GE(m.width, 6 * GetParam().chars);
  EXPECT_LE(m.width, 30 * GetParam().chars);
  EXPECT_GT(m.baseline, m.height / 2);
  EXPECT_GT(Covered(m), 10 * GetParam().chars);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    ::testing::Values(Sample{"Sunset", 6}, Sample{"\xc3\x89t\xc3\xa9 \xc3\xa0 Z\xc3\xbcrich", 12},
                      Sample{"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", 6},  // Cyrillic
                      Sample{"\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1"
                             "\xe3\x81\xaf",
                             5}));  // Japanese

TEST_F(PosixTextTest, CharactersMissingFromTheFontAreDrawnFromAFallbackFont) {
  // A font without kana would draw the same empty box for both characters.
  const TextMask a = Render("\xe3\x81\x82");  // hiragana a
  const TextMask i = Render("\xe3\x81\x84");  // hiragana i
  // Equal areas mean the masks hold equally many pixels, so the inequality below must come from
  // their contents and not from their length.
  ASSERT_EQ(a.width * a.height, i.width * i.height);
  EXPECT_NE(a.coverage, i.coverage);
  const TextMask pe = Render("\xd0\x9f");  // Cyrillic capital pe
  const TextMask el = Render("\xd0\x9b");  // Cyrillic capital el
  EXPECT_NE(pe.coverage, el.coverage);
}

// A widest width leaves out what cannot show before drawing: the mask of a megabyte of
// text is no wider than the line (plus the character that crosses its end).
TEST_F(PosixTextTest, AWidestWidthCutsTheTextBeforeItIsDrawn) {
  FontRequest requested;
  requested.name = "Arial";
  requested.pixel_size = 24;
  const auto whole = text_->Render("Hello World", requested);
  // Set only after the first render, which serves as the reference drawn with the default
  // max_width.
  requested.max_width = 2000;
  const auto roomy = text_->Render("Hello World", requested);
  ASSERT_TRUE(whole && roomy);
  EXPECT_EQ(roomy->width, whole->width);  // a text that fits is drawn whole
  EXPECT_EQ(roomy->coverage, whole->coverage);

  std::string words;
  while (words.size() < (1u << 20)) words += "Hello World ";
  // One letter followed by 524,288 combining acute accents: the text grows in bytes while hardly
  // growing in width, a case that words alone would not cover.
  std::string marks = "a";
  while (marks.size() < (1u << 20)) marks += "\xCC\x81";
  requested.max_width = 300;
  for (const std::string* text : {&words, &marks}) {
    const auto m = text_->Render(*text, requested);
    ASSERT_TRUE(m.has_value());
    EXPECT_GT(m->width, 0);
    // Allows two character sizes of overshoot, here 300 + 48 = 348 columns.
    EXPECT_LE(m->width, 300 + 2 * requested.pixel_size) << (text == &words ? "words" : "marks");
    EXPECT_EQ(m->coverage.size(), static_cast<std::size_t>(m->width) * m->height);
  }
  const auto cut = text_->Render(words, requested);
  // Guards against cutting too early: at least 276 of the 300 columns must be used. Only the words
  // are checked, since a single accented letter may be far narrower.
  EXPECT_GE(cut->width, 300 - requested.pixel_size);  // the line is filled
}

TEST_F(PosixTextTest, BoldIsWiderThanRegular) {
  for (const char* font : {"Arial", "MS Sans Serif"}) {
    const TextMask regular = Render("Hello World", font);
    const TextMask bold = Render("Hello World", font, true);
    EXPECT_GT(bold.width, regular.width) << font;
    EXPECT_GT(Covered(bold), Covered(regular)) << font;
  }
}

TEST_F(PosixTextTest, AFontWithoutABoldFaceIsEmboldened) {
  // The Japanese stand-in has no bold face; its strokes are thickened instead.
  const std::string text = "\xe3\x81\x93\xe3\x82\x93 Hello";
  const TextMask regular = Render(text, "MS PGothic");
  const TextMask bold = Render(text, "MS PGothic", true);
  // Asks for a margin of over 10 percent, so 1000 covered pixels must become more than 1100; a few
  // stray pixels do not pass as thicker strokes.
  EXPECT_GT(Covered(bold), Covered(regular) + Covered(regular) / 10);
}

TEST_F(PosixTextTest, LargerSizesGiveLargerMasks) {
  // Aggregate initialisation relies on the name and pixel size being the first two members of
  // FontRequest, in that order.
  FontRequest small{"Arial", 12};
  FontRequest large{"Arial", 48};
  const auto a = text_->Render("Caption", small);
  const auto b = text_->Render("Caption", large);
  ASSERT_TRUE(a && b);
  // The size grows fourfold; asking for just over threefold leaves room for rounding to whole
  // pixels.
  EXPECT_GT(b->width, 3 * a->width);
  EXPECT_GT(b->height, 3 * a->height);
}

TEST_F(PosixTextTest, EmptyTextHasTheFontHeightAndNoWidth) {
  // Render also expects a value, so empty text must give a mask of zero width and not a missing
  // result.
  const TextMask m = Render("");
  EXPECT_EQ(m.width, 0);
  EXPECT_GE(m.height, 24);
}

TEST_F(PosixTextTest, UnderlineAddsCoverageBelowTheBaseline) {
  FontRequest plain{"Arial", 24};
  FontRequest underlined = plain;
  underlined.underline = true;
  // None of these letters has a descender, so without an underline the rows below the baseline
  // stay empty. A letter such as g would break the zero check.
  const auto a = text_->Render("ace", plain);
  const auto b = text_->Render("ace", underlined);
  ASSERT_TRUE(a && b);
  int below_a = 0, below_b = 0;
  // Starts one row past the baseline, so pixels on the baseline row itself are not counted. The
  // mask is stored row by row, hence y * width + x.
  for (int y = a->baseline + 1; y < a->height; ++y) {
    for (int x = 0; x < a->width; ++x) below_a += a->coverage[y * a->width + x] > 128;
  }
  for (int y = b->baseline + 1; y < b->height; ++y) {
    for (int x = 0; x < b->width; ++x) below_b += b->coverage[y * b->width + x] > 128;
  }
  EXPECT_EQ(below_a, 0);
  // A single underline row spanning just over half the text is enough to pass.
  EXPECT_GT(below_b, a->width / 2);
}

TEST_F(PosixTextTest, ScreenDpiIsPlausible) {
  const std::int32_t dpi = text_->ScreenDpi();
  // The value depends on the machine running the test, so only a wide range is checked.
  EXPECT_GE(dpi, 24);
  EXPECT_LE(dpi, 1000);
}

}  // namespace
}  // namespace velora::platform::posix
