// HTTP GET over WinHTTP on a thread per transfer. The requests are synchronous on that
// thread; Cancel and the total time-out close the open request's handle from another
// thread and answer at once, and each call is bounded by the time left as well. Redirects are
// followed here, so that every address is checked to be http or https, and compressed bodies are
// decoded here with zlib, under the size cap.

#include "platform/win32/win32_network.h"

#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/win32/wide_text.h"

namespace velora::platform::win32 {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
  void operator()(void* handle) const {
    if (handle) WinHttpCloseHandle(handle);
  }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

// A redirect's Location against the address it came from.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  const std::size_t colon = location.find(':');
  const std::size_t slash = location.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
    return location;  // absolute, whatever its scheme
  const std::size_t scheme_end = base.find("://");
  if (location.rfind("//", 0) == 0) return base.substr(0, scheme_end + 1) + location;
  const std::size_t path_start = base.find('/', scheme_end + 3);
  const std::string origin = path_start == std::string::npos ? base : base.substr(0, path_start);
  if (!location.empty() && location[0] == '/') return origin + location;
  std::string path = path_start == std::string::npos ? "/" : base.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// Decodes a gzip or deflate body as it arrives; a body without an encoding is kept as
// it comes. Every form keeps the decoded body under the cap.
class BodyDecoder {
 public:
  enum class Result { kOk, kTooLarge, kBroken };

  explicit BodyDecoder(std::wstring encoding) {
    for (wchar_t& c : encoding) c = static_cast<wchar_t>(towlower(c));
    if (encoding.find(L"gzip") != std::wstring::npos) {
      Start(16 + MAX_WBITS);
    } else if (encoding.find(L"deflate") != std::wstring::npos) {
      Start(MAX_WBITS);
      deflate_ = true;
    }
  }
  ~BodyDecoder() {
    if (inflating_) inflateEnd(&stream_);
  }
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  Result Feed(const char* data, std::size_t size, std::string& body, std::size_t cap) {
    if (!inflating_) {
      if (body.size() + size > cap) return Result::kTooLarge;
      body.append(data, size);
      return Result::kOk;
    }
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_.avail_in = static_cast<uInt>(size);
    char out[16384];
    while (stream_.avail_in > 0 && !ended_) {
      stream_.next_out = reinterpret_cast<Bytef*>(out);
      stream_.avail_out = sizeof(out);
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_DATA_ERROR && deflate_ && first_) {
        // Some servers send raw deflate data without the zlib wrapper.
        inflateEnd(&stream_);
        inflating_ = false;
        Start(-MAX_WBITS);
        deflate_ = false;
        return Feed(data, size, body, cap);
      }
      first_ = false;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Result::kBroken;
      const std::size_t produced = sizeof(out) - stream_.avail_out;
      if (body.size() + produced > cap) return Result::kTooLarge;
      body.append(out, produced);
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_BUF_ERROR && produced == 0) break;
    }
    return Result::kOk;
  }

 private:
  void Start(int window_bits) {
    stream_ = {};
    inflating_ = inflateInit2(&stream_, window_bits) == Z_OK;
  }

  z_stream stream_{};
  bool inflating_ = false;
  bool deflate_ = false;
  bool first_ = true;
  bool ended_ = false;
};

std::wstring QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return text;
}

// The work of one transfer, shared by the transfer object, the thread that fetches and
// the watchdog. A blocked WinHTTP call is not always ended by closing its handle (wine
// does not), so the watchdog gives the final answer at once on Cancel or at the total
// time-out, and a fetching thread still blocked then is left to end by itself, bounded
// by WinHTTP's own time-outs, without calling back again.
class TransferWork {
 public:
  TransferWork(HttpRequest request, HttpCallbacks callbacks)
      : request_(std::move(request)), callbacks_(std::move(callbacks)) {
    deadline_ = Clock::now() + std::chrono::milliseconds(request_.total_timeout_ms);
  }

  void Cancel() {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    cancelled_ = true;
    CloseOpenRequest();
    wake_.notify_all();
  }

  // Waits for the end of the fetch, Cancel or the total time-out; on the last two it
  // gives the final answer itself.
  void Watch() {
    bool timed_out = false;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_until(lock, deadline_, [this] { return finished_ || cancelled_; })) {
        timed_out_ = timed_out = true;
        CloseOpenRequest();
      }
      if (finished_) return;
    }
    HttpResponse response;
    response.outcome = timed_out ? HttpOutcome::kTimedOut : HttpOutcome::kCancelled;
    response.error = timed_out ? "timed out" : "cancelled";
    Status("Failed: " + response.error);
    Deliver(std::move(response));
  }

  void Run() {
    HttpResponse response = Perform();
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      CloseOpenRequest();
    }
    wake_.notify_all();
    Deliver(std::move(response));
  }

 private:
  // Under mutex_.
  void CloseOpenRequest() {
    if (open_request_ != nullptr) {
      WinHttpCloseHandle(open_request_);
      open_request_ = nullptr;
    }
  }

  // Callbacks run one at a time and never after the final answer.
  void Status(std::string_view text) {
    std::lock_guard lock(callback_mutex_);
    if (!delivered_ && callbacks_.on_status) callbacks_.on_status(text);
  }
  void Progress(std::uint64_t received, std::uint64_t expected) {
    std::lock_guard lock(callback_mutex_);
    if (!delivered_ && callbacks_.on_progress) callbacks_.on_progress(received, expected);
  }
  void Deliver(HttpResponse response) {
    std::lock_guard lock(callback_mutex_);
    if (delivered_) return;
    delivered_ = true;
    if (callbacks_.on_done) callbacks_.on_done(std::move(response));
  }

  DWORD MillisecondsLeft() const {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return static_cast<DWORD>(std::max<long long>(1, left));
  }

  // The outcome of a failed WinHTTP call, read after the flags of Cancel and the watchdog.
  void Failure(HttpResponse& response, const char* step) {
    const DWORD code = GetLastError();
    std::lock_guard lock(mutex_);
    if (cancelled_) {
      response.outcome = HttpOutcome::kCancelled;
      response.error = "cancelled";
    } else if (timed_out_ || code == ERROR_WINHTTP_TIMEOUT) {
      response.outcome = HttpOutcome::kTimedOut;
      response.error = "timed out";
    } else {
      response.outcome = HttpOutcome::kFailed;
      response.error = std::string(step) + " failed (WinHTTP error " + std::to_string(code) + ")";
    }
  }

  HttpResponse Perform() {
    HttpResponse response;
    if (!IsWebAddress(request_.url)) {
      response.outcome = HttpOutcome::kBadUrl;
      response.error = "not an http or https address";
      return response;
    }
    const auto agent = Utf8ToWide(request_.user_agent).value_or(L"Velora");
    // A session per transfer: cookies live for this transfer's redirects only, in memory.
    InternetHandle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      Failure(response, "opening a session");
      return response;
    }
    Status("Connecting to " + HostOfUrl(request_.url) + ".");
    std::string url = request_.url;
    for (int redirects = 0;; ++redirects) {
      const bool redirected = Fetch(session.get(), url, response);
      if (!redirected) break;
      if (redirects + 1 > request_.max_redirects) {
        response.outcome = HttpOutcome::kTooManyRedirects;
        response.error = "more than " + std::to_string(request_.max_redirects) + " redirects";
        break;
      }
      url = ResolveLocation(url, response.final_url);
      if (!IsWebAddress(url)) {
        response.outcome = HttpOutcome::kBadUrl;
        response.error = "redirected to an address that is not http or https";
        break;
      }
    }
    if (response.outcome != HttpOutcome::kTooManyRedirects &&
        response.outcome != HttpOutcome::kBadUrl)
      response.final_url = url;
    Status(response.outcome == HttpOutcome::kOk ? "Disconnected." : "Failed: " + response.error);
    return response;
  }

  // One request. True when the answer is a redirect; `response.final_url` then holds
  // its Location.
  bool Fetch(HINTERNET session, const std::string& url, HttpResponse& response) {
    response = HttpResponse{};
    const std::optional<std::wstring> wide = Utf8ToWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!wide || !WinHttpCrackUrl(wide->c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
      response.outcome = HttpOutcome::kBadUrl;
      response.error = "not an http or https address";
      return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const int connect_ms = static_cast<int>(request_.connect_timeout_ms);
    const int left = static_cast<int>(MillisecondsLeft());
    WinHttpSetTimeouts(session, connect_ms, connect_ms, left, left);
    InternetHandle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) {
      Failure(response, "connecting");
      return false;
    }
    HINTERNET request =
        WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                           WINHTTP_DEFAULT_ACCEPT_TYPES,
                           parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) {
      Failure(response, "opening the request");
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      if (cancelled_ || timed_out_) {
        WinHttpCloseHandle(request);
        response.outcome = cancelled_ ? HttpOutcome::kCancelled : HttpOutcome::kTimedOut;
        response.error = cancelled_ ? "cancelled" : "timed out";
        return false;
      }
      open_request_ = request;
    }
    WinHttpSetTimeouts(request, connect_ms, connect_ms, left, left);
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    const std::wstring headers = L"Accept: " + Utf8ToWide(request_.accept).value_or(L"*/*") +
                                 L"\r\nAccept-Encoding: gzip, deflate\r\n";
    if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(-1L),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr)) {
      Failure(response, "sending the request");
      return false;
    }
    DWORD status = 0, size = sizeof(status);
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<int>(status);
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      const std::wstring location = QueryText(request, WINHTTP_QUERY_LOCATION);
      if (!location.empty()) {
        response.final_url = WideToUtf8(location);
        return true;
      }
    }
    std::uint64_t expected = 0;
    const std::wstring length = QueryText(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!length.empty()) expected = _wcstoui64(length.c_str(), nullptr, 10);
    BodyDecoder decoder(QueryText(request, WINHTTP_QUERY_CONTENT_ENCODING));
    const std::size_t cap = request_.max_body_bytes;
    // An announced body over the cap is refused before it is read (a compressed one is
    // judged by what it decodes to).
    if (expected > cap && QueryText(request, WINHTTP_QUERY_CONTENT_ENCODING).empty()) {
      TooLarge(response);
      return false;
    }
    std::string body;
    std::uint64_t received = 0;
    char buffer[65536];
    for (;;) {
      DWORD read = 0;
      if (!WinHttpReadData(request, buffer, sizeof(buffer), &read)) {
        Failure(response, "reading the body");
        return false;
      }
      if (read == 0) break;
      if (received == 0) Status("Connected.");
      received += read;
      // The bytes on the wire are capped too: a compressed body never passes the cap.
      if (received > cap) {
        TooLarge(response);
        return false;
      }
      const BodyDecoder::Result r = decoder.Feed(buffer, read, body, cap);
      if (r == BodyDecoder::Result::kTooLarge) {
        TooLarge(response);
        return false;
      }
      if (r == BodyDecoder::Result::kBroken) {
        response.outcome = HttpOutcome::kFailed;
        response.error = "the compressed body is damaged";
        return false;
      }
      Progress(received, expected);
    }
    if (status < 200 || status > 299) {
      response.outcome = HttpOutcome::kHttpError;
      response.error = "HTTP status " + std::to_string(status);
    } else {
      response.outcome = HttpOutcome::kOk;
    }
    response.body = std::move(body);
    return false;
  }

  void TooLarge(HttpResponse& response) const {
    response.outcome = HttpOutcome::kTooLarge;
    response.body.clear();
    response.error =
        "the body is larger than " + std::to_string(request_.max_body_bytes) + " bytes";
  }

  HttpRequest request_;
  HttpCallbacks callbacks_;
  Clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  HINTERNET open_request_ = nullptr;
  bool cancelled_ = false;
  bool timed_out_ = false;
  bool finished_ = false;
  std::mutex callback_mutex_;
  bool delivered_ = false;
};

class WinHttpTransfer final : public HttpTransfer {
 public:
  WinHttpTransfer(HttpRequest request, HttpCallbacks callbacks)
      : work_(std::make_shared<TransferWork>(std::move(request), std::move(callbacks))) {
    std::thread([work = work_] { work->Run(); }).detach();
    watchdog_ = std::thread([work = work_] { work->Watch(); });
  }
  ~WinHttpTransfer() override {
    work_->Cancel();
    watchdog_.join();
  }
  void Cancel() override { work_->Cancel(); }

 private:
  std::shared_ptr<TransferWork> work_;
  std::thread watchdog_;
};

class WinHttpNetwork final : public Network {
 public:
  std::unique_ptr<HttpTransfer> Get(HttpRequest request, HttpCallbacks callbacks) override {
    return std::make_unique<WinHttpTransfer>(std::move(request), std::move(callbacks));
  }
};

}  // namespace

std::unique_ptr<Network> CreateWinHttpNetwork() {
  return std::make_unique<WinHttpNetwork>();
}

}  // namespace velora::platform::win32
