// velora feed: downloads or reads one feed and prints its texts, as a list or as JSON.

#include "tools/feed_command.h"

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include "common/files.h"
#include "news/feed_download.h"
#include "news/feed_reader.h"
#include "news/strip_html.h"

namespace velora::tools {
namespace {

// Reads one feed and prints it. The arguments give a source and an optional JSON switch; the
// source is downloaded or read from disk into one byte string, which the feed reader turns into a
// feed that is printed as JSON or as a listing. Both ways of fetching report failure through the
// same error text, and errors end in a message on standard error and exit status 1.
int Fail(const std::string& message) {
  std::fprintf(stderr, "velora feed: %s\n", message.c_str());
  return 1;
}

// A JSON string: UTF-8 passes through, quotes, backslashes and control characters are
// escaped.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Without the cast, bytes of a UTF-8 sequence are negative where char is signed and would
        // be escaped too. The escape fills seven of the eight bytes: byte 1 gives a backslash, u,
        // 0001 and the closing null.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string Json(const news::Feed& feed) {
  std::string out = "{\"title\": " + JsonString(feed.Title) +
                    ", \"description\": " + JsonString(feed.Description) +
                    ", \"date\": " + JsonString(feed.Date) + ", \"items\": [";
  for (std::size_t i = 0; i < feed.Items.size(); ++i) {
    const news::FeedItem& item = feed.Items[i];
    // The comma goes before every item but the first, since JSON allows none after the last.
    out += i ? ",\n  " : "\n  ";
    out += "{\"title\": " + JsonString(item.Title) +
           ", \"headline\": " + JsonString(news::CleanHeadline(item.Title)) +
           ", \"link\": " + JsonString(item.Link) +
           ", \"description\": " + JsonString(item.Description) + "}";
  }
  out += feed.Items.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::string Listing(const news::Feed& feed) {
  std::string out = "title: " + feed.Title + "\ndescription: " + feed.Description +
                    "\ndate: " + feed.Date + "\nitems: " + std::to_string(feed.Items.size()) + "\n";
  for (std::size_t i = 0; i < feed.Items.size(); ++i) {
    out += std::to_string(i + 1) + ". " + news::CleanHeadline(feed.Items[i].Title) + "\n";
    if (!feed.Items[i].Link.empty()) out += "   " + feed.Items[i].Link + "\n";
  }
  return out;
}

// The document's bytes, or an error message.
bool Download(platform::Platform& platform, const std::string& url, std::string& bytes,
              std::string& error) {
  if (!platform.network->Available()) {
    error = "this build cannot download";
    return false;
  }
  // Turns the asynchronous transfer into a blocking call: on_done fills the promise, and get()
  // waits for it without a time limit. The callback refers to this local promise, so the function
  // must not return between starting the transfer and that wait.
  std::promise<platform::HttpResponse> done;
  platform::HttpCallbacks callbacks;
  callbacks.on_done = [&](platform::HttpResponse r) { done.set_value(std::move(r)); };
  auto transfer = platform.network->Get(news::FeedRequest(url), std::move(callbacks));
  platform::HttpResponse response = done.get_future().get();
  if (response.outcome != platform::HttpOutcome::kOk) {
    error = "cannot download '" + url + "': " + response.error;
    return false;
  }
  bytes = std::move(response.body);
  return true;
}

bool ReadLocal(const std::string& file, std::string& bytes, std::string& error) {
  // On POSIX systems opening a folder as a stream can succeed and only the reading fail, so
  // folders are refused beforehand.
  if (files::DirectoryExists(file)) {
    error = "'" + file + "' is a folder, not a feed";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open '" + file + "'";
    return false;
  }
  // Read one byte past the cap so that a larger file is refused like a download.
  bytes.resize(news::kMaxFeedBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Cuts the buffer to what was read. A file of exactly kMaxFeedBytes passes, while one byte more
  // fills the whole buffer and is refused below.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > news::kMaxFeedBytes) {
    error = "'" + file + "' is larger than " + std::to_string(news::kMaxFeedBytes) + " bytes";
    return false;
  }
  return true;
}

}  // namespace

int FeedCommand(platform::Platform& platform, const std::vector<std::string>& args) {
  std::string source;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (source.empty() && !a.empty() && a[0] != '-') {
      source = a;
    } else {
      // Reached by a second source, an empty argument or an unknown switch.
      return Fail("usage: velora feed FILE-OR-URL [--json]");
    }
  }
  if (source.empty()) return Fail("usage: velora feed FILE-OR-URL [--json]");

  std::string bytes, error;
  // A source containing "://" is never looked up as a file: with another scheme than http or https
  // it is refused. The comma expression sets the message and yields false.
  const bool fetched = source.find("://") != std::string::npos
                           ? platform::IsWebAddress(source)
                                 ? Download(platform, source, bytes, error)
                                 : (error = "only http and https addresses are fetched", false)
                           : ReadLocal(source, bytes, error);
  if (!fetched) return Fail(error);
  const news::FeedReadResult result = news::ReadFeed(bytes);
  if (!result.ok) return Fail("'" + source + "' cannot be read as a feed: " + result.error);
  // Written with fputs because a percent sign in a title would be read as a conversion in a printf
  // format.
  std::fputs((json ? Json(result.feed) : Listing(result.feed)).c_str(), stdout);
  return 0;
}

}  // namespace velora::tools
