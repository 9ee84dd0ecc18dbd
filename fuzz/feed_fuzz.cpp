// The feed reader on any document; each item's texts then go through the headline
// cleaning and the tag stripping, as the news overlay takes them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "news/feed_reader.h"
#include "news/strip_html.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result =
      velora::news::ReadFeed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result.ok) return 0;
  (void)velora::news::CleanHeadline(result.feed.Title);
  for (const auto& item : result.feed.Items) {
    (void)velora::news::CleanHeadline(item.Title);
    (void)velora::news::StripHtml(item.Description, true, true);
  }
  return 0;
}
