// File access in UTF-8 path names, portable across the standard libraries we build with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velora::files {

std::filesystem::path U8Path(std::string_view utf8);
std::string PathToU8(const std::filesystem::path& path);

// The whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(std::string_view path);
// At most the first `limit` bytes of a file; nullopt when it cannot be read.
std::optional<std::string> ReadFilePrefix(std::string_view path, std::size_t limit);

// Writes the file through a temporary file beside it that then replaces it, so the
// file is either the old one or the new one, never a truncated mix. False on error.
bool WriteFileAtomic(std::string_view path, std::string_view bytes);

// A regular file (a folder, a device or a pipe does not count), and a folder.
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);

// Makes a folder with any missing parents; true when it exists afterwards.
bool ForceDirectories(std::string_view path);

// Lets the file be written and deleted again (on Windows a read-only file cannot be
// deleted): clears the read-only attribute there, adds the owner's write permission
// elsewhere. False when the file is missing or cannot be changed.
bool ClearReadOnly(std::string_view path);

}  // namespace velora::files
