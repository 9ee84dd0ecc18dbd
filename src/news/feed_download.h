// The request every feed download makes: the size cap, time-outs and headers shared by
// the show and the authoring tool.
#pragma once

#include <string>

#include "news/feed_reader.h"
#include "platform/network.h"

namespace velora::news {

// Time-outs of a feed download: the connection, and the whole transfer.
inline constexpr std::uint32_t kFeedConnectTimeoutMs = 15000;
inline constexpr std::uint32_t kFeedTotalTimeoutMs = 60000;

inline platform::HttpRequest FeedRequest(std::string url) {
  platform::HttpRequest request;
  request.url = std::move(url);
  request.accept = "text/html, */*";
  request.user_agent = "Mozilla/5.0 (compatible; Velora news reader)";
  request.connect_timeout_ms = kFeedConnectTimeoutMs;
  request.total_timeout_ms = kFeedTotalTimeoutMs;
  request.max_body_bytes = kMaxFeedBytes;
  request.max_redirects = 5;
  return request;
}

}  // namespace velora::news
