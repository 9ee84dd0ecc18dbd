// Path text as the program handles it: folders end with a delimiter, and a file name is
// the text after the last delimiter. The delimiter is the running system's, which the
// platform's conventions give: "\" on Windows, "/" elsewhere.
#pragma once

#include <string>
#include <string_view>

namespace velora::paths {

// Whether `c` ends a folder in a path of a system that writes `delimiter`: a Windows
// path ("\") takes "/" and a drive's ":" too; elsewhere only the delimiter counts.
bool IsDelimiter(char c, char delimiter);

// The folder of a path, with its trailing delimiter ("" when there is none).
std::string ExtractFileDir(std::string_view path, char delimiter);
// The name of a path, without its folder.
std::string ExtractFileName(std::string_view path, char delimiter);
// The extension of a name or path: the text from the last "." of the name on, or "".
std::string ExtractFileExt(std::string_view path, char delimiter);

// The name of a media entry or piece key: the text after its last "\", "/" or ":",
// on every system, so entries written on Windows resolve on Linux too.
std::string EntryFileName(std::string_view entry);

// Appends `delimiter` unless the text already ends with it or with "/".
std::string IncludeTrailingDelimiter(std::string_view folder, char delimiter);

}  // namespace velora::paths
