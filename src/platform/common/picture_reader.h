// The bytes of a picture file as the portable codecs read them: from any position on,
// buffered, with the integers of either byte order. Reading past the end gives zeros and
// is remembered, so a codec reads its structures straight and asks once whether they
// were all there.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/common/picture_source.h"

namespace velora::platform {

class PictureReader {
 public:
  explicit PictureReader(PictureSource& source);
  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  std::uint64_t Size() const { return size_; }
  std::uint64_t Tell() const { return buffer_at_ + next_; }
  // Bytes from `at` to the end of the file.
  std::uint64_t Left() const { return size_ - std::min(size_, Tell()); }
  void Seek(std::uint64_t at);
  void Skip(std::uint64_t count) { Seek(Tell() + count); }

  // The next `count` bytes into `into`; the bytes past the end are zero.
  void Read(std::uint8_t* into, std::size_t count);
  // The next byte; -1 at the end (which then counts as read past it).
  int Byte() {
    if (next_ < have_) return buffer_[next_++];
    return SlowByte();
  }
  std::uint8_t U8() {
    const int b = Byte();
    return b < 0 ? 0 : static_cast<std::uint8_t>(b);
  }
  std::uint16_t Le16();
  std::uint16_t Be16();
  std::uint32_t Le32();
  std::uint32_t Be32();
  std::uint64_t Be64();

  // Whether a read went past the end of the file.
  bool Ended() const { return ended_; }

 private:
  int SlowByte();
  bool Fill();

  PictureSource& source_;
  std::uint64_t size_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(std::size_t{1} << 16);
  std::uint64_t buffer_at_ = 0;  // the file position of buffer_[0]
  std::size_t have_ = 0;         // the bytes in the buffer
  std::size_t next_ = 0;         // the next of them to read
  bool ended_ = false;
};

}  // namespace velora::platform
