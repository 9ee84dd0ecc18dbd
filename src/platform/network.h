// The network service: one HTTP GET at a time per transfer, run by the backend on a
// thread of its own so that the user-interface thread never waits on the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velora::platform {

// What a GET asks for. Only http and https addresses are fetched, redirects included.
struct HttpRequest {
  std::string url;
  std::string accept = "text/html, */*";
  std::string user_agent = "Velora";
  std::uint32_t connect_timeout_ms = 15000;
  // The whole transfer, redirects and a slow body included.
  std::uint32_t total_timeout_ms = 60000;
  // A body larger than this is refused, announced or not.
  std::size_t max_body_bytes = 8u * 1024 * 1024;
  int max_redirects = 5;
};

enum class HttpOutcome {
  kOk,                // a 2xx answer; `body` holds it, decompressed
  kHttpError,         // the server answered with another status
  kBadUrl,            // not an http or https address
  kTooLarge,          // the body passed `max_body_bytes`
  kTimedOut,          // connect or total time-out
  kTooManyRedirects,  // more than `max_redirects`
  kCancelled,         // Cancel was called, or the transfer was dropped
  kFailed,            // any other failure: name resolution, connection, TLS, protocol
};

struct HttpResponse {
  HttpOutcome outcome = HttpOutcome::kFailed;
  int status = 0;         // the last HTTP status, 0 when none came
  std::string final_url;  // the address after redirects
  std::string body;
  std::string error;  // a short reason when the outcome is not kOk
};

// The transfer reports on the backend's thread, never on the user-interface thread;
// callers post what they need to their own thread. `on_done` runs exactly once, last.
struct HttpCallbacks {
  std::function<void(std::string_view status)> on_status;
  // Bytes received so far and the size the server announced (0 when it announced none).
  std::function<void(std::uint64_t received, std::uint64_t expected)> on_progress;
  std::function<void(HttpResponse response)> on_done;
};

// One GET in flight. Dropping it cancels the transfer and waits for its thread, which
// returns promptly: cancellation does not wait for the network.
class HttpTransfer {
 public:
  virtual ~HttpTransfer() = default;
  // Any thread; the transfer ends with kCancelled unless it has already ended.
  virtual void Cancel() = 0;
};

class Network {
 public:
  virtual ~Network() = default;
  virtual std::unique_ptr<HttpTransfer> Get(HttpRequest request, HttpCallbacks callbacks) = 0;
  // False where the backend cannot download at all (every Get fails): callers that would
  // rather start nothing then, as the news overlay fetches no feed, ask first.
  virtual bool Available() { return true; }
};

// True for an address whose scheme is http or https (any case) followed by "://" and a
// host, the only addresses fetched or opened.
inline bool IsWebAddress(std::string_view url) {
  auto starts_no_case = [&](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts_no_case("http://") || starts_no_case("https://");
}

// The host of an address (the text between "://" and the next "/", ":", "?" or "#"),
// as status texts name it; the whole text when it has no "://".
inline std::string HostOfUrl(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  const std::size_t end = url.find_first_of("/:?#", start + 3);
  return std::string(url.substr(
      start + 3, end == std::string_view::npos ? std::string_view::npos : end - start - 3));
}

// The outcome as a short English phrase for diagnostics and tools.
inline std::string_view OutcomeName(HttpOutcome outcome) {
  switch (outcome) {
    case HttpOutcome::kOk:
      return "ok";
    case HttpOutcome::kHttpError:
      return "HTTP error";
    case HttpOutcome::kBadUrl:
      return "not an http or https address";
    case HttpOutcome::kTooLarge:
      return "too large";
    case HttpOutcome::kTimedOut:
      return "timed out";
    case HttpOutcome::kTooManyRedirects:
      return "too many redirects";
    case HttpOutcome::kCancelled:
      return "cancelled";
    case HttpOutcome::kFailed:
      return "failed";
  }
  return "failed";
}

}  // namespace velora::platform
