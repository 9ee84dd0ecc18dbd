// Tests of the text helpers: case folding, numbers and code pages.
#include "common/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velora::text {
namespace {

// Calls the text helpers as plain functions from input to result, with no state shared between
// tests. Rows of IntCase feed the integer parser, where an empty optional stands for a refusal;
// the other tests call their helper directly. Non-ASCII text is mostly spelled as byte escapes, so
// the expectations do not depend on how the source is encoded.
struct IntCase {
  const char* input;
  std::optional<std::int32_t> expected;
};

class ParseInt32Test : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseInt32Test, ReadsAsTheSettingsFileWritesThem) {
  EXPECT_EQ(ParseInt32(GetParam().input), GetParam().expected) << GetParam().input;
}

// Hexadecimal digits fill the 32-bit pattern, so $FFFFFFFF reads as -1, while decimal 2147483648
// is one past the maximum and refused. $123456789 needs 33 bits and is refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseInt32Test,
    ::testing::Values(IntCase{"0", 0}, IntCase{"16", 16}, IntCase{"+7", 7}, IntCase{"-1", -1},
                      IntCase{"0x10", 16}, IntCase{"0X1f", 31}, IntCase{"$10", 16},
                      IntCase{"$FFFFFFFF", -1}, IntCase{"-$10", -16},
                      IntCase{"2147483647", 2147483647}, IntCase{"-2147483648", -2147483647 - 1},
                      IntCase{"2147483648", std::nullopt}, IntCase{"99999999999", std::nullopt},
                      IntCase{"$123456789", std::nullopt}, IntCase{"abc", std::nullopt},
                      IntCase{"", std::nullopt}, IntCase{"-", std::nullopt},
                      IntCase{"0x", std::nullopt}, IntCase{"$", std::nullopt},
                      IntCase{"12a", std::nullopt}, IntCase{"1 2", std::nullopt},
                      IntCase{"$G0", std::nullopt}));

// The same "0x10" and "$10" that ParseInt32 reads as 16 are refused here.
TEST(DecimalTest, RefusesHexadecimal) {
  EXPECT_EQ(ParseDecimalInt32("1234"), 1234);
  EXPECT_EQ(ParseDecimalInt32("-5"), -5);
  EXPECT_EQ(ParseDecimalInt32("0x10"), std::nullopt);
  EXPECT_EQ(ParseDecimalInt32("$10"), std::nullopt);
  EXPECT_EQ(ParseDecimalInt32("abc"), std::nullopt);
}

TEST(TrimTest, RemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim("  a b \t\r"), "a b");
  EXPECT_EQ(Trim("\x01x\x1f"), "x");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

TEST(CaseTest, FoldsAsciiAndLatinLetters) {
  EXPECT_TRUE(EqualsNoCase("ImageInterval", "imageinterval"));
  EXPECT_TRUE(EqualsNoCase("SET", "set"));
  EXPECT_TRUE(EqualsNoCase("\xC3\x89t\xC3\xA9.jpg", "\xC3\xA9T\xC3\x89.JPG"));  // Été / éTÉ
  EXPECT_FALSE(EqualsNoCase("a", "b"));
  EXPECT_FALSE(EqualsNoCase("ab", "a"));
  // The multiplication and division signs are not a letter pair.
  EXPECT_FALSE(EqualsNoCase("\xC3\x97", "\xC3\xB7"));
  // A letter pair's second byte is folded with its first; a lone lead byte at the end
  // compares as itself.
  EXPECT_FALSE(EqualsNoCase("\xC3\x89x", "\xC3\xA9y"));
  // Both letters start with C3, so only the second bytes, 89 and 8A, tell them apart.
  EXPECT_FALSE(EqualsNoCase("a\xC3\x89", "a\xC3\x8A"));
  EXPECT_TRUE(EqualsNoCase("A\xC3", "a\xC3"));
  EXPECT_FALSE(EqualsNoCase("\xC3i", "Ii"));
  EXPECT_TRUE(ContainsNoCase("C:\\My VIDEO\\x.scr", "video"));
  EXPECT_FALSE(ContainsNoCase("C:\\pics\\x.scr", "video"));
}

TEST(ReplaceAllTest, ReplacesEveryOccurrence) {
  EXPECT_EQ(ReplaceAll("a**b**c", "**", "="), "a=b=c");
  // Matching runs from the left without overlap: the first two stars become "=" and the third is
  // left over.
  EXPECT_EQ(ReplaceAll("***", "**", "="), "=*");
  // An empty search text could match at every position, so it has to leave the text unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(Utf8Test, ValidatesStrictly) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9"));
  EXPECT_TRUE(IsValidUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));  // Japanese
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));          // an emoji
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));                  // Windows-1252 é
  EXPECT_FALSE(IsValidUtf8("\xC3"));                     // truncated
  // C0 AF would decode to U+002F, which a single byte already encodes.
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));                 // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));             // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));         // past U+10FFFF
}

TEST(Cp1252Test, RoundTripsEveryByte) {
  std::string all;
  // The range takes in 81, 8D, 8F, 90 and 9D, which Windows-1252 leaves unassigned; they too must
  // survive the way there and back.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(Cp1252Test, MapsTheWindowsRange) {
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");        // euro sign
  EXPECT_EQ(Cp1252ToUtf8("caf\xE9"), "caf\xC3\xA9");      // é
  EXPECT_EQ(Utf8ToCp1252("\xE2\x80\x9C"), "\x93");        // left double quote
  EXPECT_EQ(Utf8ToCp1252("\xE6\x97\xA5"), std::nullopt);  // no Japanese in this code page
}

}  // namespace
}  // namespace velora::text
