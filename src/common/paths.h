// Path text as the program handles it: folders end with a delimiter, and a file name is
// the text after the last delimiter.
#pragma once

#include <string>
#include <string_view>

namespace velora::paths {

#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
#else
inline constexpr char kPathDelim = '/';
#endif

// Delimiters of the running platform's own paths ("\", "/" and the drive ":" on
// Windows; "/" elsewhere).
bool IsNativeDelimiter(char c);

// The folder of a native path, with its trailing delimiter ("" when there is none).
std::string ExtractFileDir(std::string_view path);
// The name of a native path, without its folder.
std::string ExtractFileName(std::string_view path);
// The extension of a name or path: the text from the last "." of the name on, or "".
std::string ExtractFileExt(std::string_view path);

// The name of a media entry or piece key: the text after its last "\", "/" or ":",
// on every platform, so entries written on Windows resolve on Linux too.
std::string EntryFileName(std::string_view entry);

// Appends the native delimiter unless the text already ends with one.
std::string IncludeTrailingDelimiter(std::string_view folder);

}  // namespace velora::paths
