// Path helpers: file names, extensions, folders and joining, for either delimiter.
#include "common/paths.h"

namespace velora::paths {

bool IsDelimiter(char c, char delimiter) {
  if (delimiter == '\\') return c == '\\' || c == '/' || c == ':';
  return c == delimiter;
}

namespace {
// Index just past the last delimiter: 0 without one, the full length when the path ends with one.
// "C:\pics\a.jpg" gives 8, so folder and name joined always give back the path.
std::size_t NameStart(std::string_view path, char delimiter) {
  std::size_t i = path.size();
  while (i > 0 && !IsDelimiter(path[i - 1], delimiter)) --i;
  return i;
}
}  // namespace

std::string ExtractFileDir(std::string_view path, char delimiter) {
  return std::string(path.substr(0, NameStart(path, delimiter)));
}

std::string ExtractFileName(std::string_view path, char delimiter) {
  return std::string(path.substr(NameStart(path, delimiter)));
}

std::string ExtractFileExt(std::string_view path, char delimiter) {
  const std::string_view name = path.substr(NameStart(path, delimiter));
  // Only the name is searched, so a dot in a folder does not count. "a.tar.gz" gives ".gz", and
  // ".profile" is all extension.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string EntryFileName(std::string_view entry) {
  const std::size_t cut = entry.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? entry : entry.substr(cut + 1));
}

std::string IncludeTrailingDelimiter(std::string_view folder, char delimiter) {
  std::string r(folder);
  // Empty text becomes the delimiter alone, and "C:" becomes "C:\" because ":" is not accepted as
  // an ending here.
  if (r.empty() || (r.back() != delimiter && r.back() != '/')) r += delimiter;
  return r;
}

}  // namespace velora::paths
