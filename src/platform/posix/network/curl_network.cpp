// HTTP GET over libcurl's multi interface on a thread per transfer. The multi interface
// lets Cancel wake the transfer's wait at once instead of at curl's next progress call.
// libcurl is opened by the first transfer (curl_library.h), so a show without feeds
// never loads it.

#include "platform/posix/network/curl_network.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/posix/network/curl_library.h"

namespace velora::platform::posix {
namespace {

// Ends a curl call chain when a set-up step fails; every option below exists in the
// libcurl Debian ships, so a failure means the library is broken. The deleters only see
// what the opened library made, so Curl() is set whenever they run.
struct CurlEasyDeleter {
  void operator()(CURL* easy) const { Curl()->easy_cleanup(easy); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { Curl()->slist_free_all(list); }
};

class CurlTransfer final : public HttpTransfer {
 public:
  CurlTransfer(HttpRequest request, HttpCallbacks callbacks)
      : request_(std::move(request)), callbacks_(std::move(callbacks)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~CurlTransfer() override {
    Cancel();
    thread_.join();
  }

  void Cancel() override {
    cancelled_ = true;
    std::lock_guard lock(multi_mutex_);
    if (multi_ != nullptr) Curl()->multi_wakeup(multi_);
  }

 private:
  void Status(std::string_view text) {
    if (callbacks_.on_status) callbacks_.on_status(text);
  }

  void Run() {
    HttpResponse response = Perform();
    if (callbacks_.on_done) callbacks_.on_done(std::move(response));
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self_ptr) {
    auto* self = static_cast<CurlTransfer*>(self_ptr);
    const std::size_t bytes = size * count;
    if (self->body_.size() + bytes > self->request_.max_body_bytes) {
      self->too_large_ = true;
      return 0;  // ends the transfer with a write error
    }
    if (!self->connected_reported_) {
      self->connected_reported_ = true;
      self->Status("Connected.");
    }
    self->body_.append(data, bytes);
    return bytes;
  }

  static int OnProgress(void* self_ptr, curl_off_t expected, curl_off_t received, curl_off_t,
                        curl_off_t) {
    auto* self = static_cast<CurlTransfer*>(self_ptr);
    if (self->cancelled_) return 1;
    if (received != self->last_received_ && self->callbacks_.on_progress) {
      self->last_received_ = received;
      self->callbacks_.on_progress(static_cast<std::uint64_t>(received),
                                   static_cast<std::uint64_t>(expected < 0 ? 0 : expected));
    }
    return 0;
  }

  HttpResponse Perform() {
    HttpResponse response;
    if (!IsWebAddress(request_.url)) {
      response.outcome = HttpOutcome::kBadUrl;
      response.error = "not an http or https address";
      return response;
    }
    const CurlLibrary* curl = Curl();
    if (curl == nullptr) {
      response.error = "downloads need the libcurl library, which is not installed";
      Status("Failed: " + response.error);
      return response;
    }
    std::unique_ptr<CURL, CurlEasyDeleter> easy(curl->easy_init());
    std::unique_ptr<curl_slist, CurlSlistDeleter> headers(
        curl->slist_append(nullptr, ("Accept: " + request_.accept).c_str()));
    if (!easy || !headers) {
      response.error = "libcurl could not start a transfer";
      return response;
    }
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl->easy_setopt(e, CURLOPT_URL, request_.url.c_str());
    curl->easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    // Plain web addresses only, for the first request and every redirect: a feed may not
    // send the reader to a local file or another protocol.
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(request_.max_redirects));
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(e, CURLOPT_USERAGENT, request_.user_agent.c_str());
    // Every encoding this libcurl decodes (gzip, deflate, brotli, zstd where built in).
    curl->easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // Cookies the server sets live for this transfer's redirects only, in memory.
    curl->easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connect_timeout_ms));
    curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.total_timeout_ms));
    curl->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                      static_cast<curl_off_t>(request_.max_body_bytes));
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::OnProgress);
    curl->easy_setopt(e, CURLOPT_XFERINFODATA, this);
    curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    CURLM* multi = curl->multi_init();
    if (multi == nullptr) {
      response.error = "libcurl could not start a transfer";
      return response;
    }
    {
      std::lock_guard lock(multi_mutex_);
      multi_ = multi;
    }
    curl->multi_add_handle(multi, e);
    Status("Connecting to " + HostOfUrl(request_.url) + ".");

    CURLcode result = CURLE_OK;
    bool finished = false;
    while (!cancelled_) {
      int running = 0;
      if (curl->multi_perform(multi, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        finished = true;
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl->multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) {
          result = message->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) break;
      // Sleeps until the socket is ready, curl's own timer is due, or Cancel wakes it.
      curl->multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
      std::lock_guard lock(multi_mutex_);
      multi_ = nullptr;
    }
    curl->multi_remove_handle(multi, e);
    curl->multi_cleanup(multi);

    long status = 0;
    curl->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    if (char* final_url = nullptr;
        curl->easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &final_url) == CURLE_OK && final_url)
      response.final_url = final_url;

    if (cancelled_ && !(finished && result == CURLE_OK)) {
      response.outcome = HttpOutcome::kCancelled;
      response.error = "cancelled";
    } else if (!finished) {
      response.error = "the transfer ended without a result";
    } else if (too_large_ || result == CURLE_FILESIZE_EXCEEDED) {
      response.outcome = HttpOutcome::kTooLarge;
      response.error =
          "the body is larger than " + std::to_string(request_.max_body_bytes) + " bytes";
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
      response.outcome = HttpOutcome::kTimedOut;
      response.error = error_text[0] ? error_text : "timed out";
    } else if (result == CURLE_TOO_MANY_REDIRECTS) {
      response.outcome = HttpOutcome::kTooManyRedirects;
      response.error = "more than " + std::to_string(request_.max_redirects) + " redirects";
    } else if (result == CURLE_UNSUPPORTED_PROTOCOL) {
      response.outcome = HttpOutcome::kBadUrl;
      response.error = "redirected to an address that is not http or https";
    } else if (result != CURLE_OK) {
      response.error = error_text[0] ? error_text : curl->easy_strerror(result);
    } else if (status < 200 || status > 299) {
      response.outcome = HttpOutcome::kHttpError;
      response.error = "HTTP status " + std::to_string(status);
      response.body = std::move(body_);
    } else {
      response.outcome = HttpOutcome::kOk;
      response.body = std::move(body_);
    }
    Status(response.outcome == HttpOutcome::kOk ? "Disconnected." : "Failed: " + response.error);
    return response;
  }

  HttpRequest request_;
  HttpCallbacks callbacks_;
  std::atomic<bool> cancelled_ = false;
  std::mutex multi_mutex_;
  CURLM* multi_ = nullptr;
  std::string body_;
  bool too_large_ = false;
  bool connected_reported_ = false;
  curl_off_t last_received_ = -1;
  std::thread thread_;  // last: starts after every member above exists
};

class CurlNetwork final : public Network {
 public:
  std::unique_ptr<HttpTransfer> Get(HttpRequest request, HttpCallbacks callbacks) override {
    return std::make_unique<CurlTransfer>(std::move(request), std::move(callbacks));
  }
};

}  // namespace

std::unique_ptr<Network> CreateCurlNetwork() {
  return std::make_unique<CurlNetwork>();
}

}  // namespace velora::platform::posix
