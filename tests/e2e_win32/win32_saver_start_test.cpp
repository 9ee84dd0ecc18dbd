// The packed x86_64 saver under wine64 without a display: a run that cannot show ends
// with one line saying why and exit code 1, whether the window cannot be opened or the
// package is damaged, and leaves nothing behind outside its own temporary folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/file_snapshot.h"
#include "support/win32_process.h"

namespace {

namespace fs = std::filesystem;
using velora::testing::ChildOptions;
using velora::testing::ChildProcess;
using velora::testing::FilesUnder;
using velora::testing::Quoted;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Win32SaverStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("velora-e2e-start-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    for (const char* folder : {"pictures", "tmp", "cwd"}) fs::create_directories(dir_ / folder);
    fs::copy_file(fs::path(VELORA_PICTURE_FIXTURES) / "quad.png", dir_ / "pictures" / "b.png");
    ChildProcess pack(Quoted(VELORA_TOOL_PATH) + L" pack --template " + Quoted(VELORA_SAVER_PATH) +
                      L" --pictures " + Quoted(dir_ / "pictures") + L" --out " +
                      Quoted(dir_ / "good.scr"));
    ASSERT_TRUE(pack.Started());
    ASSERT_EQ(pack.WaitExit(60000), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
};

TEST_F(Win32SaverStartTest, ARunThatCannotShowSaysWhyAndEndsWithOne) {
  // The settings archive of the package's tail block with its bytes spoilt.
  std::string damaged = ReadAll(dir_ / "good.scr");
  const std::size_t tail = damaged.rfind("#velora#");
  ASSERT_NE(tail, std::string::npos);
  ASSERT_GT(damaged.size(), tail + 60);
  for (std::size_t i = tail + 40; i < tail + 60; ++i) damaged[i] = 'X';
  std::ofstream(dir_ / "damaged.scr", std::ios::binary) << damaged;

  struct Case {
    const char* saver;
    const char* message;
  };
  // Without a display the system refuses the show's window.
  for (const Case& c : {Case{"good.scr", "no screen to show on"},
                        Case{"damaged.scr",
                             "nothing to show: the package at the end of the program file is "
                             "damaged"}}) {
    SCOPED_TRACE(c.saver);
    ChildOptions options;
    options.environment = {{L"TMP", (dir_ / "tmp").wstring()}, {L"TEMP", (dir_ / "tmp").wstring()}};
    options.capture = true;
    options.folder = dir_ / "cwd";
    ChildProcess run(Quoted(dir_ / c.saver) + L" /s", options);
    ASSERT_TRUE(run.Started());
    const std::string output = run.Output();
    EXPECT_EQ(run.WaitExit(30000), 1) << output;
    EXPECT_NE(output.find(std::string(c.saver) + ": " + c.message), std::string::npos) << output;
    EXPECT_EQ(output.find("page fault"), std::string::npos) << output;
    // The package folder is emptied at the end; nothing else is written.
    EXPECT_TRUE(FilesUnder(dir_ / "tmp").empty());
    EXPECT_TRUE(fs::is_empty(dir_ / "cwd"));
  }
}

}  // namespace
