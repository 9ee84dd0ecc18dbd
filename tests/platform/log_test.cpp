// The diagnostics log: off by default, once per cause, one clean line per report, and the
// native backends' log file in the temporary folder.
#include "platform/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velora::platform {
namespace {

class Capture final : public LogSink {
 public:
  explicit Capture(std::vector<std::string>& lines) : lines_(lines) {}
  void Write(std::string_view line) override { lines_.emplace_back(line); }

 private:
  std::vector<std::string>& lines_;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(std::make_unique<Capture>(lines_)); }
  void TearDown() override { SetLogSink(nullptr); }
  std::vector<std::string> lines_;
};

// What follows the time stamp: "[area] subject: reason".
std::string Body(const std::string& line) {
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
