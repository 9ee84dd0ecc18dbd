// The feed reader: RSS 0.9x and 2.0, RDF 1.0 (and the RDF-based RSS 0.90), Atom 1.0 and
// 0.3, read into the texts the news overlay shows. Hostile documents are harmless: no
// document type is processed, entities other than XML's own stay as written, and size
// and nesting depth are bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velora::news {

// One entry of a feed, its texts as the document gives them: entities decoded, CDATA
// unwrapped, markup inside the element kept as markup.
struct FeedItem {
  std::string Title;
  std::string Link;
  std::string Description;
};

enum class FeedFormat { kRss, kRdf, kAtom };

struct Feed {
  FeedFormat format = FeedFormat::kRss;
  // The channel's title, description and publication date (raw text). An Atom feed
  // leaves all three empty; an element that is missing gives an empty text.
  std::string Title;
  std::string Description;
  std::string Date;
  std::vector<FeedItem> Items;
};

struct FeedReadResult {
  bool ok = false;
  Feed feed;
  std::string error;  // why the document is not a readable feed
};

// The largest document read (a download is refused beyond the same size).
inline constexpr std::size_t kMaxFeedBytes = 8u * 1024 * 1024;
// The deepest nesting of elements accepted.
inline constexpr int kMaxFeedDepth = 256;

// Reads a feed document in UTF-8, UTF-16 or UTF-32 with a byte-order mark, or an 8-bit
// encoding its declaration names (ISO-8859-1, Windows-1252, US-ASCII).
FeedReadResult ReadFeed(std::string_view document);

}  // namespace velora::news
