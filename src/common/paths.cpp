// Path helpers: file names, extensions, folders and joining, for both kinds of delimiter.
#include "common/paths.h"

namespace velora::paths {

bool IsNativeDelimiter(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

namespace {
std::size_t NameStart(std::string_view path) {
  // Scans back to the last delimiter: "/a/b.txt" gives 3, and a path ending in a delimiter gives
  // its size, so the name is empty.
  std::size_t i = path.size();
  while (i > 0 && !IsNativeDelimiter(path[i - 1])) --i;
  return i;
}
}  // namespace

std::string ExtractFileDir(std::string_view path) {
  return std::string(path.substr(0, NameStart(path)));
}

std::string ExtractFileName(std::string_view path) {
  return std::string(path.substr(NameStart(path)));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string_view name = path.substr(NameStart(path));
  // Looks in the name alone, so the dot of "a.b/c" is not taken for an extension; ".profile" is
  // all extension.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string EntryFileName(std::string_view entry) {
  const std::size_t cut = entry.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? entry : entry.substr(cut + 1));
}

std::string IncludeTrailingDelimiter(std::string_view folder) {
  std::string r(folder);
  // An empty folder becomes a lone delimiter, which on Linux is the root, not the current folder.
  if (r.empty() || (r.back() != kPathDelim && r.back() != '/')) r += kPathDelim;
  return r;
}

}  // namespace velora::paths
