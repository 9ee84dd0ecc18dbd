// What files a folder holds, to tell what a program wrote while it ran.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace velora::testing {

struct FileState {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type written;
  bool operator==(const FileState&) const = default;
};

// Every file under a folder (found so far as it can be read), by its full path. Links to
// other folders are not followed (under wine some lead into the whole Unix home).
inline std::map<std::filesystem::path, FileState> FilesUnder(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<fs::path, FileState> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::end(it); it.increment(ec)) {
    std::error_code file_ec;
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(it->path().c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      it.disable_recursion_pending();
      continue;
    }
#else
    if (it->is_symlink(file_ec)) continue;
#endif
    if (!it->is_regular_file(file_ec)) continue;
    FileState state{it->file_size(file_ec), it->last_write_time(file_ec)};
    if (!file_ec) files[it->path()] = state;
  }
  return files;
}

// The files that are new or changed in `after`, or gone from it.
inline std::vector<std::filesystem::path> ChangedFiles(
    const std::map<std::filesystem::path, FileState>& before,
    const std::map<std::filesystem::path, FileState>& after) {
  std::vector<std::filesystem::path> changed;
  for (const auto& [path, state] : after) {
    const auto it = before.find(path);
    if (it == before.end() || !(it->second == state)) changed.push_back(path);
  }
  for (const auto& [path, state] : before)
    if (!after.contains(path)) changed.push_back(path);
  return changed;
}

}  // namespace velora::testing
