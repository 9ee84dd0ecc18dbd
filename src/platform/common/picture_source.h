// A picture file being decoded, the one source every codec row reads: its first bytes
// for the sniff, the file as a stream from its start for the codecs that read as they
// go, or the whole file in memory for those that need it so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velora::platform {

class PictureSource {
 public:
  // The bytes read at opening for the sniff: enough for every header the sniff reads
  // and for the EXIF block of a JPEG, which lies in its first 64 KiB segment.
  static constexpr std::size_t kHeadBytes = 128 * 1024;

  PictureSource() = default;
  PictureSource(const PictureSource&) = delete;
  PictureSource& operator=(const PictureSource&) = delete;

  // Opens the file `path` (UTF-8) of `size` bytes and reads its head (empty when nothing
  // could be read); false when it cannot be opened.
  bool Open(std::string_view path, std::uint64_t size);

  std::string_view Path() const { return path_; }
  std::uint64_t Size() const { return size_; }
  // The first bytes: all of them for a file of up to kHeadBytes.
  std::span<const std::uint8_t> Head() const { return head_; }
  bool HeadIsWhole() const { return head_.size() >= size_; }

  // The whole file in memory, read on the first call (the head, when that is all of
  // it); empty when it cannot be read. What a file gained or lost since it was opened
  // counts too.
  std::span<const std::uint8_t> Bytes();

  // The file as a stream: back to its start, then the next bytes (fewer at the end of
  // the file), or a position as fseek takes it (SEEK_SET, SEEK_CUR, SEEK_END); Seek
  // gives the new position, -1 on error.
  void Rewind();
  std::size_t Read(void* into, std::size_t count);
  std::int64_t Seek(std::int64_t offset, int whence);

 private:
  std::string path_;
  std::uint64_t size_ = 0;
  // Reads in pieces of 64 KiB, as the codecs read in small pieces.
  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 16);
  std::filebuf file_;
  std::vector<std::uint8_t> head_;
  std::vector<std::uint8_t> whole_;
  bool whole_read_ = false;
};

}  // namespace velora::platform
