// velora feed: what a saver reads from a feed.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// velora feed: what a saver reads from a feed, through the saver's own download and
// reader code.
namespace velora::tools {

// velora feed FILE-OR-URL [--json]
int FeedCommand(platform::Platform& platform, const std::vector<std::string>& args);

}  // namespace velora::tools
