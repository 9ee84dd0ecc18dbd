// StripHtml and CleanHeadline: the cases a headline meets, and the tag removal against
// the plain "take out the first tag until none is left" reference on random texts.

#include "news/strip_html.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using velora::news::CleanHeadline;
using velora::news::StripHtml;

struct StripCase {
  const char* text;
  bool trim_lines;
  bool breaks_to_lines;
  const char* expected;
};

class StripHtmlTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripHtmlTest, GivesThePlainText) {
  const StripCase& c = GetParam();
  EXPECT_EQ(StripHtml(c.text, c.trim_lines, c.breaks_to_lines), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripHtmlTest,
    ::testing::Values(
        StripCase{"Fish &amp; chips", false, false, "Fish & chips"},
        StripCase{"A <b>bold</b> word", false, false, "A bold word"},
        StripCase{"before > after", false, false, " after"},
        StripCase{"before < after", false, false, "before "},
        StripCase{"no&nbsp;break", false, false, "no;break"},
        StripCase{"a &GT; b &NbSp c", false, false, "a ; b  c"},
        StripCase{"&quot;q&quot; it&#39;s &amp;amp;", false, false, "\"q\" it's &amp;"},
        StripCase{"x>y<b>z</b>", false, false, "yz"},
        StripCase{"<a href=\"x\">link <i>text</i></a> end", false, false, "link text end"},
        StripCase{"<<b>>", false, false, ""}, StripCase{"", true, true, ""},
        // Line breaks: the text's own go, tags make new ones; trimmed and emptied lines.
        StripCase{"one\r\ntwo<BR>three<p>four</P><div>five</div>", false, true,
                  "onetwo\r\nthree\r\nfour\r\n\r\nfive\r\n"},
        StripCase{"  one \r\n\r\n\t two\t\n three ", true, false, "one\r\ntwo\r\nthree"},
        StripCase{"<p> first </p><p></p><p>second &amp; last</p>", true, true,
                  "first\r\nsecond & last"},
        // A breaking tag written with attributes is an ordinary tag.
        StripCase{"a<br/>b<p class=\"x\">c", false, true, "abc"}));

// Removing the first tag or stray bracket until neither "<" nor ">" is left.
std::string RemoveTagsSlowly(std::string s) {
  for (;;) {
    const std::size_t l = s.find('<');
    const std::size_t g = s.find('>');
    if (l == std::string::npos && g == std::string::npos) return s;
    if (l != std::string::npos && g != std::string::npos && l < g)
      s.erase(l, g - l + 1);
    else if (g != std::string::npos)
      s.erase(0, g + 1);
    else
      s.erase(l);
  }
}

TEST(StripHtmlRandomTest, RemovesTagsAsTakingOutTheFirstTagRepeatedly) {
  std::mt19937 random(20);
  const std::string alphabet = "<>ab ";
  for (int n = 0; n < 20000; ++n) {
    std::string s(random() % 24, ' ');
    for (char& c : s) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(CleanHeadline(s), RemoveTagsSlowly(s)) << "'" << s << "'";
  }
}

TEST(StripHtmlRandomTest, ALongTextIsStrippedInLinearTime) {
  std::string s;
  for (int i = 0; i < 200000; ++i) s += "<b>x</b>";
  EXPECT_EQ(CleanHeadline(s), std::string(200000, 'x'));
}

}  // namespace
