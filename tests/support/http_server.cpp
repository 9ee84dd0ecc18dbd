// The loopback HTTP server of the tests.

#include "support/http_server.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velora::testing {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
// Winsock raises no signal when the peer has gone, so no flag is needed.
constexpr int kSendFlags = 0;
void CloseSocket(Socket s) {
  closesocket(s);
}
// Returns above zero when a read or accept has something to report, 0 on timeout and below zero on
// error, so callers treat `<= 0` as "nothing yet" and can look at `stop_` between short waits.
int PollOne(Socket s, int timeout_ms) {
  WSAPOLLFD fd{};
  fd.fd = s;
  fd.events = POLLRDNORM;
  return WSAPoll(&fd, 1, timeout_ms);
}
struct WinsockStart {
  WinsockStart() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};
#else
using Socket = int;
// Sending to a client that has hung up then fails with an error; without this flag SIGPIPE would
// by default end the whole test process.
constexpr int kSendFlags = MSG_NOSIGNAL;
void CloseSocket(Socket s) {
  close(s);
}
int PollOne(Socket s, int timeout_ms) {
  pollfd fd{};
  fd.fd = s;
  fd.events = POLLIN;
  return poll(&fd, 1, timeout_ms);
}
#endif

// `send` may take fewer bytes than offered, so this loops until all are gone. False means the
// connection broke, possibly after part of the data went out.
bool SendAll(Socket s, const char* data, std::size_t size) {
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 16));
    const int sent = send(s, data, chunk, kSendFlags);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}
bool SendAll(Socket s, const std::string& text) {
  return SendAll(s, text.data(), text.size());
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string_view Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

}  // namespace

std::string Gzip(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits (15) makes zlib write a gzip header and trailer instead of its
  // own format.
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case up front lets a single `deflate` call with Z_FINISH do everything; the
  // string is cut to the real length afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

HttpServer::HttpServer() {
#ifdef _WIN32
  // A function-local static, so Winsock starts once per process, before the first `socket` call.
  static WinsockStart winsock;
#endif
  const Socket s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; `getsockname` below reads back which one.
  address.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0)
    throw std::runtime_error("test server: cannot listen on the loopback interface");
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  listener_ = static_cast<std::intptr_t>(s);
  // Started last: the thread reads `listener_` without a lock, and the socket already listens, so
  // clients can connect once the constructor returns.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  {
    // `stop_` is atomic, but setting it under the mutex keeps a thread in WaitStopped from missing
    // the notification between its check and its sleep.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  // Once the acceptor has ended, nothing adds to `connections_` any more.
  acceptor_.join();
  CloseSocket(static_cast<Socket>(listener_));
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined without the lock, since Handle needs it to finish; joining while
    // holding it would deadlock.
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
}

void HttpServer::Serve(const std::string& path, HttpReply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

void HttpServer::Redirect(const std::string& path, const std::string& location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.content_type = "text/html";
  reply.headers.emplace_back("Location", location);
  reply.body = "<html><body>moved</body></html>";
  Serve(path, std::move(reply));
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequestSeen> HttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

// True as soon as the server is stopping, false when the full time has passed. The mutex is
// released during the wait.
bool HttpServer::WaitStopped(std::chrono::milliseconds time) {
  std::unique_lock lock(mutex_);
  return stopped_.wait_for(lock, time, [this] { return stop_.load(); });
}

void HttpServer::AcceptLoop() {
  const auto listener = static_cast<Socket>(listener_);
  while (!stop_) {
    if (PollOne(listener, 50) <= 0) continue;
    const Socket client = accept(listener, nullptr, nullptr);
    if (static_cast<std::intptr_t>(client) < 0) continue;
    std::lock_guard lock(mutex_);
    // Counted before the thread starts, so the decrement at the end of Handle cannot come first.
    ++open_connections_;
    connections_.emplace_back([this, client] { Handle(static_cast<std::intptr_t>(client)); });
  }
}

void HttpServer::Handle(std::intptr_t socket_value) {
  const auto s = static_cast<Socket>(socket_value);
  // The request head, up to the blank line.
  std::string head;
  char buffer[4096];
  // The whole head is searched each time, so a blank line split between two reads is still found.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stop_) {
    if (PollOne(s, 50) <= 0) continue;
    const int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  HttpRequestSeen request;
  {
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t sp1 = first.find(' ');
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 6 - 3 - 1 = 2 characters
    // "/a".
    const std::size_t sp2 = first.find(' ', sp1 + 1);
    if (sp1 != std::string::npos) {
      request.method = first.substr(0, sp1);
      request.path =
          first.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    }
    while (line_end != std::string::npos) {
      const std::size_t next = head.find("\r\n", line_end + 2);
      const std::string line = head.substr(line_end + 2, next - line_end - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        // Lower-case names make lookups ignore case; a repeated header keeps its last value.
        request.headers[Lower(line.substr(0, colon))] = line.substr(value);
      }
      line_end = next;
    }
  }
  HttpReply reply;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any reply is sent, so a client that has its answer will find its request in
    // requests().
    seen_.push_back(request);
    if (auto it = replies_.find(request.path); it != replies_.end()) {
      // A copy, so sending runs without the lock and a later Serve does not disturb this reply.
      reply = it->second;
      found = true;
    }
  }
  if (!found) {
    reply.status = 404;
    reply.content_type = "text/plain";
    reply.body = "not found";
  }

  std::string body = reply.body;
  std::string extra;
  if (reply.gzip && request.headers["accept-encoding"].find("gzip") != std::string::npos) {
    body = Gzip(body);
    extra += "Content-Encoding: gzip\r\n";
  }
  for (const auto& [name, value] : reply.headers) extra += name + ": " + value + "\r\n";
  // Taken after compression, so it counts the bytes actually sent.
  const std::uint64_t length =
      reply.kind == HttpReply::Kind::kGenerated ? reply.generated_bytes : body.size();
  std::string response_head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(Reason(reply.status)) +
      "\r\n" + "Content-Type: " + reply.content_type + "\r\n" + "Connection: close\r\n" + extra;
  // Without a length, the client knows the body has ended only by the connection closing.
  if (reply.kind != HttpReply::Kind::kGenerated || reply.announce_length)
    response_head += "Content-Length: " + std::to_string(length) + "\r\n";
  response_head += "\r\n";

  switch (reply.kind) {
    case HttpReply::Kind::kNormal:
      SendAll(s, response_head + body);
      break;
    case HttpReply::Kind::kNeverAnswer:
      WaitStopped(std::chrono::hours(1));
      break;
    case HttpReply::Kind::kSlow:
      if (!SendAll(s, response_head)) break;
      for (char c : body) {
        // The wait comes before each byte, the first included, and a stopping server cuts it
        // short.
        if (WaitStopped(reply.byte_interval) || !SendAll(s, &c, 1)) break;
      }
      break;
    case HttpReply::Kind::kGenerated: {
      if (!SendAll(s, response_head)) break;
      // One block is sent repeatedly, so a huge body needs little memory: 150000 bytes go as
      // 65536, 65536 and 18928.
      const std::string filler(1 << 16, 'x');
      std::uint64_t left = reply.generated_bytes;
      while (left > 0 && !stop_) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, filler.size()));
        if (!SendAll(s, filler.data(), chunk)) break;
        left -= chunk;
      }
      break;
    }
  }
  CloseSocket(s);
  // Lowered after the close, so a count of zero means the accepted sockets are already closed.
  --open_connections_;
}

}  // namespace velora::testing
