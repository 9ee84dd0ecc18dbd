// Text helpers: case folding, number parsing and the code page conversions.
#include "common/text.h"

#include <array>
#include <limits>

namespace velora::text {

// The result is a view into the caller's text, so that text must outlive it; blank-only text gives
// an empty view. Without the unsigned casts, UTF-8 bytes from 0x80 up would be negative where char
// is signed and would be cut off as blanks.
std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Bytes outside 'a'..'z' pass unchanged, so multi-byte UTF-8 characters stay whole.
std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Each input byte gives exactly one output byte. EqualsNoCase relies on that and repeats the same
// two folding rules, so a change here must be made there too.
std::string FoldCase(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') {
      r += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < s.size()) {
      // U+00C0..U+00DE (but not U+00D7, the multiplication sign) fold to U+00E0..U+00FE.
      auto d = static_cast<unsigned char>(s[i + 1]);
      // C3 89 (É) becomes C3 A9 (é). The range ends at 0x9E because 0x9F is ß, whose byte plus
      // 0x20 would be ÿ.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) d = static_cast<unsigned char>(d + 0x20);
      r += static_cast<char>(c);
      r += static_cast<char>(d);
      ++i;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// Must agree with comparing two FoldCase results, since ContainsNoCase folds through that function
// instead.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folding keeps every byte's place, so the two texts are folded side by side, without
  // making copies (settings lookups compare thousands of keys).
  if (a.size() != b.size()) return false;
  const auto lower = [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
  const auto latin1_lower = [](unsigned char d) {
    return d >= 0x80 && d <= 0x9E && d != 0x97 ? static_cast<unsigned char>(d + 0x20) : d;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // A 0xC3 lead byte on either side needs the same lead on the other; then the second bytes are
    // compared folded. A 0xC3 as the last byte has no partner and falls through to the plain
    // comparison, as in FoldCase.
    if ((x == 0xC3 || y == 0xC3) && i + 1 < a.size()) {
      if (x != y) return false;
      ++i;
      if (latin1_lower(static_cast<unsigned char>(a[i])) !=
          latin1_lower(static_cast<unsigned char>(b[i])))
        return false;
    } else if (lower(x) != lower(y)) {
      return false;
    }
  }
  return true;
}

// An empty needle is found in any haystack, even an empty one.
bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  return FoldCase(haystack).find(FoldCase(needle)) != std::string::npos;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// No blanks are skipped, so callers trim first if they need to. Empty text and a lone sign give
// nullopt.
std::optional<std::int32_t> ParseDecimalInt32(std::string_view s) {
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    // Checking after each digit keeps v far from 64-bit overflow however long the text is. The
    // bound is 2147483648, one above the maximum, so that "-2147483648" gets through.
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1)
      return std::nullopt;
  }
  if (negative) v = -v;
  // Now that the sign is known, 2147483648 without a minus is refused here.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(v);
}

std::optional<std::int32_t> ParseInt32(std::string_view s) {
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string_view rest = s.substr(i);
  std::size_t prefix = 0;
  if (!rest.empty() && rest[0] == '$') {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  // The whole text goes on, sign included, because the decimal parser reads the sign itself.
  if (prefix == 0) return ParseDecimalInt32(s);
  std::string_view digits = rest.substr(prefix);
  // Eight digits fill the 32 bits exactly; a ninth would push the first one out of v.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  // Unsigned negation wraps instead of overflowing: "-$1" becomes 0xFFFFFFFF, read as -1, and
  // "-$80000000" stays the minimum.
  if (negative) v = 0u - v;
  return static_cast<std::int32_t>(v);
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position without moving pos forward, so the loop below would
  // never end.
  if (from.empty()) return std::string(s);
  std::string r;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(to);
    // The search resumes behind the match and never looks into inserted text: replacing "aa" by
    // "b" in "aaa" gives "ba".
    pos = hit + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // Leads 0xC0 and 0xC1 are left out because they could only start overlong forms; the range
      // check after the loop therefore needs no two-byte case.
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;  // too few continuation bytes
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

namespace {
// Code points of the bytes 0x80..0x9F; 0 where Windows-1252 leaves the byte undefined
// (such bytes map to the C1 control of the same value, as Windows itself does).
constexpr std::array<std::uint16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// 0x80 gives U+20AC from the table, while the undefined 0x81 gives U+0081.
std::uint32_t Cp1252CodePoint(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) {
    const std::uint16_t cp = kCp1252High[b - 0x80];
    return cp ? cp : b;
  }
  return b;
}

}  // namespace

// Six payload bits go into each continuation byte and the rest into the lead byte: U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  // The extra eighth is only a guess for accented text; the string grows if more bytes are needed.
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : bytes) AppendUtf8(out, Cp1252CodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
  // The decoder below depends on this check: it picks lengths from the lead byte alone and reads
  // continuation bytes without testing the end of the text.
  if (!IsValidUtf8(utf8)) return std::nullopt;
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::uint32_t cp;
    std::size_t n;
    if (c < 0x80) {
      cp = c;
      n = 0;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 1;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 2;
    } else {
      cp = c & 0x07;
      n = 3;
    }
    for (std::size_t k = 1; k <= n; ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n + 1;
    // These code points have the same number in Windows-1252, so the low byte is the result.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    bool found = false;
    for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
      // Mirrors Cp1252CodePoint, so undefined bytes survive a round trip: U+0081 becomes 0x81
      // again. U+0080 finds no slot, because byte 0x80 is taken by U+20AC.
      const std::uint32_t mapped = kCp1252High[k] ? kCp1252High[k] : 0x80 + k;
      if (mapped == cp) {
        out += static_cast<char>(0x80 + k);
        found = true;
        break;
      }
    }
    // One character without a match fails the whole conversion; no substitute is written.
    if (!found) return std::nullopt;
  }
  return out;
}

}  // namespace velora::text
