// What the slideshow's window tests share: one-colour BMP files and a saver context on
// the headless backend with its pictures in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/files.h"
#include "common/paths.h"
#include "host/package.h"
#include "host/saver_context.h"
#include "host/saver_settings.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/headless_windows.h"

namespace velora::slideshow::testing {

// A 24-bit bottom-up Windows bitmap of one colour 0x00BBGGRR.
inline std::string BmpBytes(std::int32_t w, std::int32_t h, std::uint32_t color) {
  // Each row is padded to a multiple of four bytes, as the format requires: w = 33 gives 99 + 3 =
  // 102, rounded down to 100.
  const std::int32_t stride = (w * 3 + 3) & ~3;
  const std::uint32_t image = static_cast<std::uint32_t>(stride * h);
  std::string b;
  // Low byte first, as the header fields need on a host of either byte order; put32 builds on
  // this.
  auto put16 = [&](std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  b += "BM";
  // Whole file size: 14 bytes of file header, 40 of info header, then the pixels. A 32 x 24
  // picture gives 54 + 96 * 24 = 2358.
  put32(54 + image);
  put32(0);
  put32(54);
  put32(40);
  put32(static_cast<std::uint32_t>(w));
  put32(static_cast<std::uint32_t>(h));
  put16(1);
  put16(24);
  put32(0);
  put32(image);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      // The file stores blue first while `color` holds it highest, so 0x0000FF (red) is written as
      // 00 00 FF.
      b += static_cast<char>((color >> 16) & 0xFF);  // blue
      b += static_cast<char>((color >> 8) & 0xFF);   // green
      b += static_cast<char>(color & 0xFF);          // red
    }
    b.append(static_cast<std::size_t>(stride - w * 3), '\0');
  }
  return b;
}

// A saver context on the headless backend, program "Show.scr" in a fresh temporary
// folder, settings as read from an empty settings file.
class SaverFixture : public ::testing::Test {
 protected:
  SaverFixture() : platform_(platform::headless::CreateHeadlessPlatform()), context_(platform_) {
    namespace fs = std::filesystem;
    // Shared by the fixtures of one process, so two tests of the same name still get different
    // folders.
    static std::atomic<int> serial{0};
    dir_ = fs::temp_directory_path() /
           ("velora-slideshow-test-" + std::to_string(serial++) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The serial restarts at 0 in each process, so an earlier run may have left a folder of this
    // name.
    fs::remove_all(dir_);
    // A parameterised test's name contains a slash, which makes dir_ two levels deep; the parent
    // has to be created too.
    fs::create_directories(dir_);
    folder_ = paths::IncludeTrailingDelimiter(files::PathToU8(dir_),
                                              context_.conventions().path_delimiter);
    system().set_temp_folder(folder_);
    context_.arguments = {folder_ + "Show.scr"};
    context_.paths.ProgramFile = folder_ + "Show.scr";
    context_.paths.ProgramFolder = folder_;
    host::PreparePackageFolder(context_);
    host::ReadSaverSettings(context_.store, "", context_.conventions().path_delimiter,
                            context_.settings);
  }
  // Runs after a derived fixture's destructor, which can therefore drop its form while the folder
  // and context_ still exist. The error code keeps a failed removal from throwing here.
  ~SaverFixture() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string WritePicture(const std::string& name, std::int32_t w, std::int32_t h,
                           std::uint32_t color) {
    const std::string path = folder_ + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(files::U8Path(path), std::ios::binary) << BmpBytes(w, h, color);
    return path;
  }

  // The cast is unchecked: it holds because platform_ comes from CreateHeadlessPlatform.
  platform::headless::HeadlessSystem& system() {
    return static_cast<platform::headless::HeadlessSystem&>(*platform_.system);
  }
  platform::headless::HeadlessWindowSystem& windows() {
    return static_cast<platform::headless::HeadlessWindowSystem&>(*platform_.windows);
  }
  platform::headless::HeadlessEventLoop& loop() {
    return static_cast<platform::headless::HeadlessEventLoop&>(*platform_.event_loop);
  }
  host::TSaverSetting& settings() { return context_.settings; }

  // Must stay declared before context_, which is constructed from it and destroyed first.
  platform::Platform platform_;
  host::SaverContext context_;
  std::filesystem::path dir_;
  std::string folder_;
};

}  // namespace velora::slideshow::testing
