// The tag stripping and headline cleaning on any text, with every choice of options.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "news/strip_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool trim : {false, true}) {
    for (const bool breaks : {false, true}) (void)velora::news::StripHtml(text, trim, breaks);
  }
  (void)velora::news::CleanHeadline(text);
  return 0;
}
