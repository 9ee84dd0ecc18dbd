// Scratch files for the fuzz targets whose readers take a path: one private folder per
// process, removed when the process ends.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace velora::fuzz {

// The path lives on the heap and is never destroyed: the removal at exit runs after the
// destructors of statics made later, and a static path would already be gone by then.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path* const folder = [] {
    auto* p = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("velora-fuzz-" + std::to_string(std::random_device{}())));
    std::filesystem::create_directories(*p);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return p;
  }();
  return *folder;
}

// Writes the input to a file of the scratch folder and answers its path.
inline std::string WriteScratch(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path path = ScratchFolder() / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path.string();
}

// Empties a folder of the scratch folder (made when missing) and answers its path with a
// trailing separator.
inline std::string FreshScratchFolder(std::string_view name) {
  const std::filesystem::path path = ScratchFolder() / std::string(name);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  std::filesystem::create_directories(path, ec);
  return (path / "").string();
}

// Removes everything inside a folder and keeps the folder: cheaper per input than making the
// folder anew, which costs the file system a new directory each time.
inline void EmptyFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code item_ec;
    std::filesystem::remove_all(item.path(), item_ec);
  }
}

}  // namespace velora::fuzz
