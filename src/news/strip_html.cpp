// StripHtml in linear time: one pass removes the tags with the same result as taking out
// the first tag (or stray bracket) again and again.

#include "news/strip_html.h"

#include <vector>

#include "common/text.h"

namespace velora::news {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsNoCase(std::string_view s, std::size_t at, std::string_view lower_pattern) {
  if (s.size() - at < lower_pattern.size()) return false;
  for (std::size_t i = 0; i < lower_pattern.size(); ++i)
    if (Lower(s[at + i]) != lower_pattern[i]) return false;
  return true;
}

// Replaces every occurrence of a lower-case ASCII pattern, in any case, left to right.
std::string ReplaceNoCase(std::string_view s, std::string_view lower_pattern, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (StartsNoCase(s, i, lower_pattern)) {
      out.append(to);
      i += lower_pattern.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

std::string RemoveTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') {
      const std::size_t close = s.find('>', i + 1);
      if (close == std::string_view::npos) break;  // a lone "<": the rest goes
      i = close;                                   // the tag goes, "<" to ">"
    } else if (s[i] == '>') {
      out.clear();  // a ">" before any "<": everything up to it goes
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Lines end at CR LF, CR or LF.
std::string TrimLines(std::string_view s) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != '\r' && s[i] != '\n') continue;
    const std::string_view line = text::Trim(s.substr(start, i - start));
    if (!line.empty()) kept.push_back(line);
    if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  std::string out;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out += "\r\n";
    out.append(kept[k]);
  }
  return out;
}

}  // namespace

std::string StripHtml(std::string_view text, bool trim_lines, bool breaks_to_lines) {
  std::string s(text);
  if (breaks_to_lines) {
    s = text::ReplaceAll(s, "\r\n", "");
    s = text::ReplaceAll(s, "\n", "");
    for (std::string_view tag : {"<br>", "<p>", "</p>", "<div>", "</div>"})
      s = ReplaceNoCase(s, tag, "\r\n");
  }
  s = RemoveTags(s);
  s = ReplaceNoCase(s, "&nbsp", "");
  s = ReplaceNoCase(s, "&gt", "");
  if (trim_lines && !s.empty()) s = TrimLines(s);
  s = text::ReplaceAll(s, "&quot;", "\"");
  s = text::ReplaceAll(s, "&#39;", "'");
  s = text::ReplaceAll(s, "&amp;", "&");
  return s;
}

std::string CleanHeadline(std::string_view text) {
  return StripHtml(text, false, false);
}

}  // namespace velora::news
