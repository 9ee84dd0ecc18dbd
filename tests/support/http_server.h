// A small HTTP/1.1 server on the loopback interface for tests: fixed replies per path,
// gzip bodies, redirects, and the hostile servers a downloader must survive (one that
// never answers, one that sends a byte a second, an endless body). Builds with BSD
// sockets on Linux and Winsock on Windows.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velora::testing {

struct HttpReply {
  enum class Kind {
    kNormal,       // status, headers and body at once
    kNeverAnswer,  // reads the request and then stays silent
    kSlow,         // headers, then the body one byte every `byte_interval`
    kGenerated,    // `generated_bytes` of filler, streamed, announced or not
  };
  Kind kind = Kind::kNormal;
  int status = 200;
  std::string content_type = "text/xml";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Compress the body with gzip when the client accepts it.
  bool gzip = false;
  std::chrono::milliseconds byte_interval{1000};
  std::uint64_t generated_bytes = 0;
  bool announce_length = true;
};

struct HttpRequestSeen {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
};

class HttpServer {
 public:
  HttpServer();   // listens on 127.0.0.1 at a free port
  ~HttpServer();  // stops and waits for every connection's thread
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void Serve(const std::string& path, HttpReply reply);
  // A redirect from `path` to `location` (absolute or a path of this server).
  void Redirect(const std::string& path, const std::string& location, int status = 302);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path.
  std::string Url(const std::string& path) const;
  std::vector<HttpRequestSeen> requests() const;
  // Connections that are still open (a transfer that was cancelled closes its own).
  int open_connections() const { return open_connections_; }

 private:
  void AcceptLoop();
  void Handle(std::intptr_t socket);
  bool WaitStopped(std::chrono::milliseconds time);

  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> open_connections_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::map<std::string, HttpReply> replies_;
  std::vector<HttpRequestSeen> seen_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// gzip of a text (zlib), for comparing what a client decoded.
std::string Gzip(const std::string& data);

}  // namespace velora::testing
