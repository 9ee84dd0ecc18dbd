// The native network service against a loopback server: plain, compressed and redirected
// bodies, the size cap, time-outs, cancellation, and addresses that must not be fetched.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using velora::platform::HttpOutcome;
using velora::platform::HttpRequest;
using velora::platform::HttpResponse;
using velora::testing::HttpReply;
using velora::testing::HttpServer;

// Drives the native network service with real HTTP requests to a server on the loopback interface.
// Small builders make the replies, requests and callbacks; a test registers replies by path, and
// the fixture's Fetch turns the asynchronous Get into a blocking call by waiting on a promise that
// on_done fulfils. Tests of cancellation and progress call Get themselves because they need the
// transfer handle or more callbacks. The handle must be kept while a result is awaited, since
// dropping it cancels the transfer.
HttpReply Body(std::string body, bool gzip = false) {
  HttpReply reply;
  reply.body = std::move(body);
  reply.gzip = gzip;
  return reply;
}
HttpReply Kind(HttpReply::Kind kind) {
  HttpReply reply;
  reply.kind = kind;
  return reply;
}
// Builds a reply of the given size without storing a body here; announce decides whether the
// length is stated up front.
HttpReply Generated(std::uint64_t bytes, bool announce) {
  HttpReply reply = Kind(HttpReply::Kind::kGenerated);
  reply.generated_bytes = bytes;
  reply.announce_length = announce;
  return reply;
}
HttpRequest Request(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}
velora::platform::HttpCallbacks OnDone(std::function<void(HttpResponse)> done) {
  velora::platform::HttpCallbacks callbacks;
  callbacks.on_done = std::move(done);
  return callbacks;
}

class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() : platform_(velora::platform::CreateNativePlatform(0, nullptr)) {}

  // Runs one GET to its end and reports where on_done ran.
  HttpResponse Fetch(HttpRequest request, std::thread::id* done_thread = nullptr) {
    std::promise<HttpResponse> done;
    // The handle stays in a local until the result has arrived. The callback refers to the
    // promise, which is declared first and therefore outlives the handle.
    auto transfer = platform_.network->Get(std::move(request), OnDone([&](HttpResponse r) {
                                             if (done_thread)
                                               *done_thread = std::this_thread::get_id();
                                             done.set_value(std::move(r));
                                           }));
    // Blocks without a limit of its own, so it relies on on_done running for every outcome,
    // failures included.
    return done.get_future().get();
  }
  HttpResponse Fetch(const std::string& url) { return Fetch(Request(url)); }

  velora::platform::Platform platform_;
  HttpServer server_;
};

TEST_F(NetworkTest, GetsABodyOffTheCallingThreadWithTheRequestHeaders) {
  server_.Serve("/feed.xml", Body("<rss version=\"2.0\"/>"));
  std::thread::id done_thread;
  HttpRequest request = Request(server_.Url("/feed.xml"));
  request.user_agent = "Velora-test";
  const HttpResponse r = Fetch(request, &done_thread);
  EXPECT_EQ(r.outcome, HttpOutcome::kOk) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<rss version=\"2.0\"/>");
  // on_done runs on another thread, so callbacks must not assume they are on the caller's.
  EXPECT_NE(done_thread, std::this_thread::get_id());
  ASSERT_EQ(server_.requests().size(), 1u);
  // A copy, because looking up a name with operator[] may insert it; the names are in lower case.
  auto headers = server_.requests()[0].headers;
  EXPECT_EQ(headers["accept"], "text/html, */*");
  EXPECT_EQ(headers["user-agent"], "Velora-test");
  EXPECT_EQ(server_.requests()[0].method, "GET");
}

TEST_F(NetworkTest, DecodesACompressedBody) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "<item>headline " + std::to_string(i) + "</item>\n";
  server_.Serve("/gz", Body(text, true));
  const HttpResponse r = Fetch(server_.Url("/gz"));
  EXPECT_EQ(r.outcome, HttpOutcome::kOk) << r.error;
  EXPECT_EQ(r.body, text);
  // The request has to offer gzip itself, and the caller still receives the decoded text.
  EXPECT_NE(server_.requests().at(0).headers["accept-encoding"].find("gzip"), std::string::npos);
}

TEST_F(NetworkTest, FollowsAtMostFiveRedirects) {
  server_.Serve("/end", Body("arrived"));
  // /r5 -> /r4 -> ... -> /r1 -> /end: five redirects; /r6 needs six.
  for (int i = 1; i <= 6; ++i)
    server_.Redirect("/r" + std::to_string(i),
                     i == 1 ? server_.Url("/end") : "/r" + std::to_string(i - 1), 301 + (i % 2));
  // The server's redirects alternate between status 302 for odd numbers and 301 for even ones, so
  // this chain covers both.
  HttpResponse r = Fetch(server_.Url("/r5"));
  EXPECT_EQ(r.outcome, HttpOutcome::kOk) << r.error;
  EXPECT_EQ(r.body, "arrived");
  // The final address is where the chain ended, not the one requested.
  EXPECT_EQ(r.final_url, server_.Url("/end"));

  r = Fetch(server_.Url("/r6"));
  EXPECT_EQ(r.outcome, HttpOutcome::kTooManyRedirects);

  server_.Redirect("/loop-a", "/loop-b");
  server_.Redirect("/loop-b", "/loop-a");
  r = Fetch(server_.Url("/loop-a"));
  EXPECT_EQ(r.outcome, HttpOutcome::kTooManyRedirects);
  // An upper bound on requests: /r5 takes 6 (five redirects and /end), the whole /r6 chain would
  // take 7, and the loop may take its first request plus five redirects, 6.
  EXPECT_LE(server_.requests().size(), 6u + 7u + 6u);
}

TEST_F(NetworkTest, AnErrorStatusIsNotASuccess) {
  const HttpResponse r = Fetch(server_.Url("/missing"));
  EXPECT_EQ(r.outcome, HttpOutcome::kHttpError);
  EXPECT_EQ(r.status, 404);
}

TEST_F(NetworkTest, RefusesBodiesOverTheCap) {
  constexpr std::uint64_t k100Mb = 100ull * 1024 * 1024;
  // An announced length can be refused before the body is read; without one, the limit can only be
  // noticed by counting what arrives. Either way no partial body is handed over.
  server_.Serve("/announced", Generated(k100Mb, true));
  server_.Serve("/unannounced", Generated(k100Mb, false));
  for (const char* path : {"/announced", "/unannounced"}) {
    const HttpResponse r = Fetch(server_.Url(path));
    EXPECT_EQ(r.outcome, HttpOutcome::kTooLarge) << path;
    EXPECT_TRUE(r.body.empty()) << path;
  }
  // The cap applies to the decoded body: a small compressed body that inflates past it.
  server_.Serve("/bomb", Body(std::string(20u << 20, ' '), true));
  // 20 MiB of spaces compress to very little. The request sets no cap, so the default one applies
  // and must lie below 20 MiB.
  EXPECT_EQ(Fetch(server_.Url("/bomb")).outcome, HttpOutcome::kTooLarge);

  // Exactly at the cap is accepted; one byte more is not.
  server_.Serve("/exact", Body(std::string(1000, 'a')));
  server_.Serve("/over", Body(std::string(1001, 'a')));
  HttpRequest capped = Request(server_.Url("/exact"));
  // Fetch takes the request by value, so this cap stays in place when only the address is changed
  // below.
  capped.max_body_bytes = 1000;
  EXPECT_EQ(Fetch(capped).outcome, HttpOutcome::kOk);
  capped.url = server_.Url("/over");
  EXPECT_EQ(Fetch(capped).outcome, HttpOutcome::kTooLarge);
}

TEST_F(NetworkTest, SilentAndSlowServersTimeOut) {
  server_.Serve("/silent", Kind(HttpReply::Kind::kNeverAnswer));
  HttpReply slow = Kind(HttpReply::Kind::kSlow);
  slow.body = std::string(100, 'x');
  // 100 bytes at one per second would take about 100 seconds. Data keeps arriving, so only a limit
  // on the total time, not on silence, ends this transfer at 1500 ms.
  slow.byte_interval = 1000ms;
  server_.Serve("/slow", slow);
  for (const char* path : {"/silent", "/slow"}) {
    const auto start = std::chrono::steady_clock::now();
    HttpRequest request = Request(server_.Url(path));
    request.total_timeout_ms = 1500;
    const HttpResponse r = Fetch(request);
    EXPECT_EQ(r.outcome, HttpOutcome::kTimedOut) << path;
    // The margin over 1.5 s is wide so that a busy machine does not fail the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << path;
  }
}

TEST_F(NetworkTest, CancellingEndsAHangingTransferAtOnce) {
  server_.Serve("/silent", Kind(HttpReply::Kind::kNeverAnswer));
  std::promise<HttpResponse> done;
  auto transfer =
      platform_.network->Get(Request(server_.Url("/silent")),
                             OnDone([&](HttpResponse r) { done.set_value(std::move(r)); }));
  // Gives the request time to get under way, so that the cancel meets a transfer in progress.
  std::this_thread::sleep_for(200ms);
  const auto start = std::chrono::steady_clock::now();
  transfer->Cancel();
  auto result = done.get_future();
  // A bounded wait, so a cancel that had no effect shows up as a failure here instead of blocking
  // in get().
  ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(result.get().outcome, HttpOutcome::kCancelled);
  // Destroying the handle is inside the measured time, so it must not wait for the silent server
  // either.
  transfer.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

  // Dropping a transfer in flight cancels it too, and on_done still runs once.
  int done_count = 0;
  HttpOutcome outcome = HttpOutcome::kOk;
  auto dropped =
      platform_.network->Get(Request(server_.Url("/silent")), OnDone([&](HttpResponse r) {
                               ++done_count;
                               outcome = r.outcome;
                             }));
  std::this_thread::sleep_for(100ms);
  // Nothing else waits for the callback: the plain counter can be checked next only because
  // reset() returns after on_done has run.
  dropped.reset();
  EXPECT_EQ(done_count, 1);
  EXPECT_EQ(outcome, HttpOutcome::kCancelled);
}

TEST_F(NetworkTest, FetchesOnlyWebAddresses) {
  // Covers other schemes, a path with no scheme, and an http address with a single slash and so no
  // host.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "/etc/passwd", "http:/x",
                          "javascript:alert(1)"}) {
    EXPECT_EQ(Fetch(url).outcome, HttpOutcome::kBadUrl) << url;
  }
  // A redirect may not lead to a local file either.
  server_.Redirect("/to-file", "file:///etc/passwd");
  const HttpResponse r = Fetch(server_.Url("/to-file"));
  // The exact outcome is left open; what matters is that it is no success and that no passwd
  // content, which would contain "root:", comes back.
  EXPECT_NE(r.outcome, HttpOutcome::kOk);
  EXPECT_EQ(r.body.find("root:"), std::string::npos);
}

TEST_F(NetworkTest, ReportsStatusAndProgress) {
  server_.Serve("/feed", Body(std::string(300000, 'f')));
  std::vector<std::string> statuses;
  std::uint64_t last_received = 0, expected = 0;
  std::promise<HttpResponse> done;
  velora::platform::HttpCallbacks callbacks =
      OnDone([&](HttpResponse r) { done.set_value(std::move(r)); });
  callbacks.on_status = [&](std::string_view s) { statuses.emplace_back(s); };
  callbacks.on_progress = [&](std::uint64_t received, std::uint64_t total) {
    last_received = received;
    expected = total;
  };
  auto transfer = platform_.network->Get(Request(server_.Url("/feed")), std::move(callbacks));
  EXPECT_EQ(done.get_future().get().outcome, HttpOutcome::kOk);
  // The promise only shows that on_done has run. The handle is dropped before the variables filled
  // by the other callbacks are read.
  transfer.reset();
  EXPECT_EQ(last_received, 300000u);
  EXPECT_EQ(expected, 300000u);
  // At least two entries, so that the first and last messages checked below are different ones.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses.front(), "Connecting to 127.0.0.1.");
  EXPECT_EQ(statuses.back(), "Disconnected.");
}

TEST_F(NetworkTest, AnUnreachableServerFails) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so the saved address leads to a port where
    // it no longer listens.
    HttpServer closed;  // a port that was just free again
    url = closed.Url("/x");
  }
  const HttpResponse r = Fetch(url);
  EXPECT_EQ(r.outcome, HttpOutcome::kFailed);
  EXPECT_FALSE(r.error.empty());
}

}  // namespace
