// Small text helpers shared by every subsystem. Strings inside the program are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velora::text {

// Removes leading and trailing blanks and control characters (bytes up to ' ').
std::string_view Trim(std::string_view s);

// ASCII upper and lower case.
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);

// Case-insensitive comparison for names (settings sections and keys, registry keys):
// ASCII and the Latin-1 letters of UTF-8 text fold together.
std::string FoldCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool ContainsNoCase(std::string_view haystack, std::string_view needle);

// A signed 32-bit integer as the settings file writes them: optional sign, decimal
// digits, or "$" / "0x" followed by at most 8 hexadecimal digits (read as the 32-bit
// pattern, so "$FFFFFFFF" is -1). Anything else, or a decimal out of range, is nullopt.
std::optional<std::int32_t> ParseInt32(std::string_view s);

// A signed decimal 32-bit integer, nothing else.
std::optional<std::int32_t> ParseDecimalInt32(std::string_view s);

// Replaces every occurrence of `from` by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);

bool IsValidUtf8(std::string_view s);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, std::uint32_t code_point);

// Windows-1252, the ANSI code page of Western Windows systems.
std::string Cp1252ToUtf8(std::string_view bytes);
// nullopt when a character has no Windows-1252 form.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

}  // namespace velora::text
