// Turning feed texts into plain headline text: tags removed, a few entities replaced.
#pragma once

#include <string>
#include <string_view>

namespace velora::news {

// The text without HTML tags. With `breaks_to_lines`, the text's own line ends go and
// line and paragraph tags become line ends; with `trim_lines`, every line is trimmed and
// empty lines are dropped. A stray ">" removes everything before it, a stray "<"
// everything after it. "&nbsp" and "&gt" are removed (a ";" after them stays), and
// "&quot;", "&#39;" and "&amp;" become the characters they stand for.
std::string StripHtml(std::string_view text, bool trim_lines, bool breaks_to_lines);

// A headline as the news window shows it: StripHtml with both flags off.
std::string CleanHeadline(std::string_view text);

}  // namespace velora::news
