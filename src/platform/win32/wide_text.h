// UTF-8 inside the program, UTF-16 at every Windows call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velora::platform::win32 {

// nullopt when `utf8` is not valid UTF-8.
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

}  // namespace velora::platform::win32
