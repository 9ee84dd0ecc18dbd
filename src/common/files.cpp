// Whole-file reads and writes, and the tests and changes of files and folders the core
// needs.
#include "common/files.h"

#include <atomic>
#include <fstream>
#include <system_error>

namespace velora::files {

// The bytes go through std::u8string because a path made from char8_t text is read as UTF-8 on
// every system; from plain char text, Windows would read it in its own narrow code page.
std::filesystem::path U8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToU8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::optional<std::string> ReadWholeFile(std::string_view path) {
  const std::filesystem::path file = U8Path(path);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  // Tested first because some standard libraries open a folder as a stream without complaint. The
  // error code is not looked at: a missing file simply fails to open below.
  if (std::filesystem::is_directory(status)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  // A regular file is read at the size it has now in one call, so a large picture is
  // not copied again and again while the string grows; then whatever it gained meanwhile.
  if (std::filesystem::is_regular_file(status)) {
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // A size of 0 is not taken as the end of the matter: some special files report 0 and still
    // have content, so they fall through to the block loop.
    if (!ec && size > 0 && size < data.max_size()) {
      data.resize(static_cast<std::size_t>(size));
      in.read(data.data(), static_cast<std::streamsize>(size));
      if (in.bad()) return std::nullopt;
      data.resize(static_cast<std::size_t>(in.gcount()));
      if (static_cast<std::uintmax_t>(in.gcount()) < size) return data;  // it shrank
    }
  }
  char buffer[65536];
  // The last, short block sets the stream's fail state, so the byte count keeps it from being
  // lost. 100000 bytes arrive as 65536, then 34464, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    data.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return data;
}

std::optional<std::string> ReadFilePrefix(std::string_view path, std::size_t limit) {
  const std::filesystem::path file = U8Path(path);
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // The full `limit` is allocated even for a short file, so callers should keep it modest; the
  // resize below cuts it to what was read.
  std::string data(limit, '\0');
  in.read(data.data(), static_cast<std::streamsize>(limit));
  if (in.bad()) return std::nullopt;
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

bool WriteFileAtomic(std::string_view path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path target = U8Path(path);
  std::filesystem::path temp = target;
  // += joins without a separator, so "a.ini" gives "a.ini.~0.tmp" in the same folder, where the
  // rename need not cross file systems. The counter keeps simultaneous calls in this process on
  // different names.
  temp += U8Path(".~" + std::to_string(counter++) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the test, so that a full disk shows here and not unnoticed in the destructor.
    out.flush();
    if (!out) {
      // Windows does not delete a file that is still open.
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  // The inner block has closed the stream by now; the rename replaces an existing target.
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

bool FileExists(std::string_view path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(U8Path(path), ec);
}

bool DirectoryExists(std::string_view path) {
  std::error_code ec;
  return std::filesystem::is_directory(U8Path(path), ec);
}

bool ForceDirectories(std::string_view path) {
  // Without its trailing delimiters, which some standard libraries take for one more
  // level to make.
  const auto is_delimiter = [](char c) {
    return c == '/' || c == std::filesystem::path::preferred_separator;
  };
  while (path.size() > 1 && is_delimiter(path.back())) path.remove_suffix(1);
  if (path.empty()) return false;
  const std::filesystem::path folder = U8Path(path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The folder itself is asked, since create_directories also returns false when nothing had to be
  // made.
  return std::filesystem::is_directory(folder, ec);
}

bool ClearReadOnly(std::string_view path) {
  const std::filesystem::path file = U8Path(path);
  std::error_code ec;
  std::filesystem::permissions(file, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ec);
  return !ec;
}

}  // namespace velora::files
