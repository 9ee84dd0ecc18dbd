// Conversions between UTF-8 and the wide text of the Windows API.
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace velora::platform::win32 {

// Converts text in either direction with two calls, one to learn the size and one to fill a string
// of exactly that size. Lengths are passed explicitly, so the input needs no NUL at its end.
// Utf8ToWide reports failure as nullopt, WideToUtf8 as an empty string.
std::optional<std::wstring> Utf8ToWide(std::string_view utf8) {
  // The API treats a zero length as an error, so empty text is answered first.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int in_size = static_cast<int>(utf8.size());
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, wide.data(), size) !=
      size) {
    return std::nullopt;
  }
  return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return std::string();
  const int in_size = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), in_size, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), in_size, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace velora::platform::win32
