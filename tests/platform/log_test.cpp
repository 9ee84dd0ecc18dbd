// The diagnostics log: off by default, once per cause, one clean line per report without
// an address's password, the steps whose exceptions it reports, and the native backends'
// log file in the temporary folder.
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velora::platform {
namespace {

// Collects log lines in a vector so that tests can compare what LogError sends to the installed
// sink. The sink is process-wide state: a test installs one with SetLogSink, reports causes and
// then sets it back to null, which turns logging off for the next test. The later tests use real
// files instead, first through a file sink alone and then through the native platform, which
// installs its own sink when the environment asks for it.
class Capture final : public LogSink {
 public:
  explicit Capture(std::vector<std::string>& lines) : lines_(lines) {}
  void Write(std::string_view line) override { lines_.emplace_back(line); }

 private:
  // Held by reference, so the vector must outlive the installed sink.
  std::vector<std::string>& lines_;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(std::make_unique<Capture>(lines_)); }
  // Removes the sink before the fixture, and with it the vector the sink refers to, is destroyed.
  void TearDown() override { SetLogSink(nullptr); }
  std::vector<std::string> lines_;
};

// What follows the time stamp: "[area] subject: reason".
std::string Body(const std::string& line) {
  // Finds the space before the bracket and returns what follows that space; a line without a stamp
  // comes back whole.
  const std::size_t at = line.find(" [");
  return at == std::string::npos ? line : line.substr(at + 1);
}

TEST(LogRequested, OnlyANonEmptyValueOtherThanZero) {
  EXPECT_FALSE(LogRequested(nullptr));
  EXPECT_FALSE(LogRequested(""));
  EXPECT_FALSE(LogRequested("0"));
  EXPECT_TRUE(LogRequested("1"));
  EXPECT_TRUE(LogRequested("yes"));
}

TEST(LogOff, NothingIsWrittenWithoutASink) {
  SetLogSink(nullptr);
  EXPECT_FALSE(LogEnabled());
  LogError(LogArea::kPicture, "a.jpg", "truncated");  // must not crash or store anything
  std::vector<std::string> lines;
  SetLogSink(std::make_unique<Capture>(lines));
  LogError(LogArea::kPicture, "a.jpg", "truncated");
  EXPECT_EQ(lines.size(), 1u) << "a cause seen while the log was off counts once it is on";
  SetLogSink(nullptr);
}

TEST_F(LogTest, EachCauseIsReportedOnce) {
  EXPECT_TRUE(LogEnabled());
  for (int i = 0; i < 3; ++i) {
    LogError(LogArea::kPicture, "a.jpg", "truncated JPEG");
    LogError(LogArea::kPicture, "b.jpg", "truncated JPEG");
    LogError(LogArea::kPicture, "a.jpg", "not a picture");
    LogError(LogArea::kPackage, "a.jpg", "truncated JPEG");
  }
  ASSERT_EQ(lines_.size(), 4u);
  EXPECT_EQ(Body(lines_[0]), "[picture] a.jpg: truncated JPEG");
  EXPECT_EQ(Body(lines_[1]), "[picture] b.jpg: truncated JPEG");
  EXPECT_EQ(Body(lines_[2]), "[picture] a.jpg: not a picture");
  EXPECT_EQ(Body(lines_[3]), "[package] a.jpg: truncated JPEG");
  // "YYYY-MM-DD hh:mm:ss.mmm " before the body.
  EXPECT_EQ(lines_[0].find(" ["), 23u);
}

TEST_F(LogTest, ControlCharactersCannotSplitALine) {
  LogError(LogArea::kPicture, "evil\nname\r.jpg", "bad\tdata");
  LogError(LogArea::kNews, "", "no feed");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(Body(lines_[0]), "[picture] evil?name?.jpg: bad?data");
  EXPECT_EQ(Body(lines_[1]), "[news] no feed");
}

TEST_F(LogTest, EndlesslyNewCausesStopAtACap) {
  for (int i = 0; i < 20000; ++i) LogError(LogArea::kPicture, std::to_string(i), "broken");
  ASSERT_EQ(lines_.size(), 10001u);
  EXPECT_NE(lines_.back().find("no further reports"), std::string::npos);
  LogError(LogArea::kPicture, "another", "broken");
  EXPECT_EQ(lines_.size(), 10001u);
}

// The user name and password of an address never reach the log, in the subject or the
// reason; the rest of the line is kept as it was.
TEST_F(LogTest, AddressesLoseTheirUserAndPassword) {
  struct Case {
    const char* text;
    const char* logged;
  } const cases[] = {
      {.text = "http://anna:s3cret@feeds.example/news.xml",
       .logged = "http://feeds.example/news.xml"},
      {.text = "https://token@example.org:8443/a?b=c@d",
       .logged = "https://example.org:8443/a?b=c@d"},
      {.text = "mms://me:p@ss@radio.example", .logged = "mms://radio.example"},
      {.text = "fetching rtsp://u:p@cam.example: timed out",
       .logged = "fetching rtsp://cam.example: timed out"},
      {.text = "two: http://a:b@one.example/ and ftp://c:d@two.example",
       .logged = "two: http://one.example/ and ftp://two.example"},
      // No address, or an "@" past the host: nothing to strip.
      {.text = "mail anna@example.org", .logged = "mail anna@example.org"},
      {.text = "http://example.org/people/@anna", .logged = "http://example.org/people/@anna"},
      {.text = "C:/pictures/me@home.jpg", .logged = "C:/pictures/me@home.jpg"},
  };
  for (const Case& c : cases) {
    lines_.clear();
    LogError(LogArea::kNews, c.text, c.text);
    ASSERT_EQ(lines_.size(), 1u) << c.text;
    EXPECT_EQ(Body(lines_[0]), std::string("[news] ") + c.logged + ": " + c.logged);
  }
}

// RunOrLog: a step that throws is reported once, with its area, subject and reason, and
// the caller goes on; a step that finishes says nothing.
TEST_F(LogTest, AStepThatThrowsIsReportedOnceAndTheCallerGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> step;
    bool finishes;
    std::string body;  // of the one line, "" for none
  } const cases[] = {
      {.name = "finishes", .step = [] {}, .finishes = true, .body = ""},
      {.name = "standard",
       .step = [] { throw std::runtime_error("the sound device is gone"); },
       .finishes = false,
       .body = "[music] stopping the music: the sound device is gone"},
      {.name = "out of memory",
       .step = [] { throw std::bad_alloc(); },
       .finishes = false,
       .body = std::string("[music] stopping the music: ") + std::bad_alloc().what()},
      {.name = "not standard",
       .step = [] { throw 42; },
       .finishes = false,
       .body = std::string("[music] stopping the music: ") + std::string(kUnknownExceptionReason)},
  };
  for (const Case& c : cases) {
    SetLogSink(std::make_unique<Capture>(lines_));
    lines_.clear();
    int went_on = 0;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(RunOrLog(LogArea::kMusic, "stopping the music", c.step), c.finishes) << c.name;
      ++went_on;
    }
    EXPECT_EQ(went_on, 3) << c.name;
    if (c.body.empty()) {
      EXPECT_TRUE(lines_.empty()) << c.name;
    } else {
      ASSERT_EQ(lines_.size(), 1u) << c.name;
      EXPECT_EQ(Body(lines_[0]), c.body) << c.name;
    }
  }
}

// The subject is read when the error is reported: a step that resolves the path it
// works on is reported with the resolved path.
TEST_F(LogTest, TheSubjectIsReadWhenTheStepFails) {
  std::string path = "sunset.jpg";
  EXPECT_FALSE(RunOrLog(LogArea::kPicture, path, [&] {
    path = "package/pieces/sunset.jpg";
    throw std::runtime_error("truncated JPEG");
  }));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(Body(lines_[0]), "[picture] package/pieces/sunset.jpg: truncated JPEG");
}

// A sink that fails (out of memory) costs a report, never the caller: the loss is written
// before the next line, and the lost cause is reported when it comes again.
TEST(LogSinkFailure, ALostReportIsCountedAndTheCauseComesBack) {
  class FailsOnce final : public LogSink {
   public:
    explicit FailsOnce(std::vector<std::string>& lines) : lines_(lines) {}
    void Write(std::string_view line) override {
      if (fail_) {
        fail_ = false;
        throw std::bad_alloc();
      }
      lines_.emplace_back(line);
    }

   private:
    std::vector<std::string>& lines_;
    bool fail_ = true;
  };
  std::vector<std::string> lines;
  SetLogSink(std::make_unique<FailsOnce>(lines));
  EXPECT_TRUE(RunOrLog(LogArea::kShow, "", [] { LogError(LogArea::kPicture, "a.jpg", "broken"); }));
  EXPECT_TRUE(lines.empty());
  LogError(LogArea::kNews, "feed", "no answer");
  LogError(LogArea::kPicture, "a.jpg", "broken");
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Body(lines[0]), "[log] 1 report(s) lost: out of memory or the log's sink failed");
  EXPECT_EQ(Body(lines[1]), "[news] feed: no answer");
  EXPECT_EQ(Body(lines[2]), "[picture] a.jpg: broken");
}

TEST(FileLogSink, AppendsWholeLines) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("velora-log-test-" + std::to_string(std::random_device{}()) + ".log");
  {
    std::ofstream(file) << "earlier line\n";
    std::unique_ptr<LogSink> sink = CreateFileLogSink(std::fopen(file.string().c_str(), "ab"));
    ASSERT_NE(sink, nullptr);
    sink->Write("first");
    sink->Write("second");
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "earlier line\nfirst\nsecond\n");
  in.close();
  std::filesystem::remove(file);
  EXPECT_EQ(CreateFileLogSink(nullptr), nullptr);
}

#ifndef _WIN32
// Copies of the program running side by side (one per monitor) append to one log file:
// every line arrives whole and on its own, also lines longer than a stream's buffer.
TEST(FileLogSink, CopiesSideBySideNeverInterleaveTheirLines) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("velora-log-copies-" + std::to_string(std::random_device{}()) + ".log");
  constexpr int kCopies = 4;
  constexpr int kLines = 150;
  const auto body_of = [](int copy) {
    return std::string(9000 + static_cast<std::size_t>(copy) * 1000, static_cast<char>('a' + copy));
  };
  std::vector<pid_t> copies;
  for (int copy = 0; copy < kCopies; ++copy) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Opened as the Linux backend opens it.
      std::unique_ptr<LogSink> sink = CreateFileLogSink(std::fopen(file.c_str(), "ae"));
      if (!sink) ::_exit(2);
      const std::string line = std::to_string(copy) + ":" + body_of(copy);
      for (int i = 0; i < kLines; ++i) sink->Write(line);
      sink.reset();
      ::_exit(0);
    }
    copies.push_back(pid);
  }
  for (const pid_t pid : copies) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(file);
  std::vector<int> whole(kCopies, 0);
  int broken = 0;
  for (std::string line; std::getline(in, line);) {
    const int copy = line.empty() ? -1 : line[0] - '0';
    if (copy >= 0 && copy < kCopies && line == std::to_string(copy) + ":" + body_of(copy)) {
      ++whole[static_cast<std::size_t>(copy)];
    } else {
      ++broken;
    }
  }
  EXPECT_EQ(broken, 0);
  for (int copy = 0; copy < kCopies; ++copy)
    EXPECT_EQ(whole[static_cast<std::size_t>(copy)], kLines);
  in.close();
  std::filesystem::remove(file);
}
#endif

// The native backend turns the log on from the environment and writes into its own
// temporary folder.
TEST(NativeLog, TheEnvironmentTurnsItOnInTheTemporaryFolder) {
#ifndef _WIN32
  const std::filesystem::path runtime =
      std::filesystem::temp_directory_path() /
      ("velora-log-runtime-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv(kLogVariable, "1", 1);
#else
  ::_putenv_s(kLogVariable, "1");
#endif
  char program[] = "velora-log-test";
  char* argv[] = {program, nullptr};
  std::string folder;
  {
    Platform platform = CreateNativePlatform(1, argv);
    folder = platform.system->TempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(LogEnabled());
    LogError(LogArea::kPicture, "sunset.jpg", "not a picture");
    SetLogSink(nullptr);
  }
  const std::filesystem::path file = std::filesystem::u8path(folder + kLogFileName);
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  EXPECT_EQ(Body(last), "[picture] sunset.jpg: not a picture");
  in.close();
  std::filesystem::remove(file);
#ifndef _WIN32
  ::unsetenv(kLogVariable);
  std::filesystem::remove_all(runtime);
#else
  ::_putenv_s(kLogVariable, "");
#endif
}

}  // namespace
}  // namespace velora::platform
