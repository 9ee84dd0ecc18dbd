// The download and music libraries are opened by their first use, not when the program
// starts: a show without feeds or music never maps them. When one is missing, the
// download fails with a clear reason and no player is made.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "support/http_server.h"

namespace velora::platform {
namespace {

namespace fs = std::filesystem;

// True when a file whose name starts with `library` is mapped into this process.
bool Mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, library.size(), library) == 0)
      return true;
  }
  return false;
}

HttpResponse Fetch(Network& network, const std::string& url) {
  HttpRequest request;
  request.url = url;
  std::promise<HttpResponse> done;
  HttpCallbacks callbacks;
  callbacks.on_done = [&](HttpResponse r) { done.set_value(std::move(r)); };
  auto transfer = network.Get(std::move(request), std::move(callbacks));
  return done.get_future().get();
}

TEST(LazyLibraryTest, DownloadAndMusicLibrariesAreMappedOnlyOnceUsed) {
  Platform platform = CreateNativePlatform(0, nullptr);
  ASSERT_TRUE(platform.network && platform.audio);
  EXPECT_FALSE(Mapped("libcurl"));
  EXPECT_FALSE(Mapped("libgstreamer-1.0"));

  testing::HttpServer server;
  testing::HttpReply reply;
  reply.body = "<rss version=\"2.0\"/>";
  server.Serve("/feed.xml", reply);
  const HttpResponse r = Fetch(*platform.network, server.Url("/feed.xml"));
  EXPECT_EQ(r.outcome, HttpOutcome::kOk) << r.error;
  EXPECT_EQ(r.body, reply.body);
  EXPECT_TRUE(Mapped("libcurl"));
  EXPECT_FALSE(Mapped("libgstreamer-1.0"));

  EXPECT_NE(platform.audio->CreateMediaPlayer(), nullptr);
  EXPECT_TRUE(Mapped("libgstreamer-1.0"));
}

// A folder searched before the system's, holding an empty file under each name the
// libraries are opened by: the loader finds no usable library there.
class MissingLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    style_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh
    // The child runs this again with the parent's folder on its library path: it uses
    // that one and makes none of its own (it ends without TearDown).
    const char* path = getenv("LD_LIBRARY_PATH");
    if (path != nullptr && std::string(path).find("velora-no-libs-") != std::string::npos) {
      dir_ = path;
      return;
    }
    owned_ = true;
    dir_ = fs::temp_directory_path() / ("velora-no-libs-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    for (const char* name :
         {"libcurl.so.4", "libcurl-gnutls.so.4", "libgstreamer-1.0.so.0", "libgstreamer-1.0.so"})
      std::ofstream(dir_ / name);
  }
  void TearDown() override {
    GTEST_FLAG_SET(death_test_style, style_);
    std::error_code ec;
    if (owned_) fs::remove_all(dir_, ec);
  }
  std::string style_;
  bool owned_ = false;
  fs::path dir_;
};

TEST_F(MissingLibraryTest, DownloadsFailWithTheReasonAndNoPlayerIsMade) {
  // The library path is read when a program starts, so the check runs in a new process.
  const char* old_path = getenv("LD_LIBRARY_PATH");
  const std::string saved = old_path != nullptr ? old_path : "";
  setenv("LD_LIBRARY_PATH", dir_.c_str(), 1);
  EXPECT_EXIT(
      {
        Platform platform = CreateNativePlatform(0, nullptr);
        testing::HttpServer server;
        const HttpResponse r = Fetch(*platform.network, server.Url("/feed.xml"));
        const bool no_player = platform.audio->CreateMediaPlayer() == nullptr &&
                               platform.audio->CreateWebPlayer() == nullptr;
        std::fprintf(stderr, "failed=%d requests=%zu error=%s players=%s\n",
                     r.outcome == HttpOutcome::kFailed, server.requests().size(), r.error.c_str(),
                     no_player ? "none" : "made");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "failed=1 requests=0 error=downloads need the libcurl library, which is not installed "
      "players=none");
  if (old_path != nullptr)
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
}

}  // namespace
}  // namespace velora::platform
