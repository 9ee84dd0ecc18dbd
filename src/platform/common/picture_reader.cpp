// The buffered reader of the portable codecs over the picture file.
#include "platform/common/picture_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace velora::platform {

// Serves small reads from one window of the file, refilled when it runs out. The source stands at
// the window's end, buffer_at_ + have_, so reading forward needs no seek; rewinding it here makes
// that true of the empty window at 0. Byte and Read share next_ and refill through Fill, and the
// integer readers build on U8. Once a read has run out, ended_ stays set, whatever Seek does
// later.
PictureReader::PictureReader(PictureSource& source) : source_(source), size_(source.Size()) {
  source_.Rewind();
}

void PictureReader::Seek(std::uint64_t at) {
  // The window's end counts as inside: the source already stands there, so the next Fill goes on
  // without a seek.
  if (at >= buffer_at_ && at <= buffer_at_ + have_) {
    next_ = static_cast<std::size_t>(at - buffer_at_);
    return;
  }
  buffer_at_ = at;
  have_ = next_ = 0;
  if (at > size_ || source_.Seek(static_cast<std::int64_t>(at), SEEK_SET) < 0) {
    // Nothing to read from there: the next read ends at once.
    buffer_at_ = std::max(at, size_);
  }
}

bool PictureReader::Fill() {
  buffer_at_ += have_;
  next_ = 0;
  have_ = buffer_at_ < size_ ? source_.Read(buffer_.data(), buffer_.size()) : 0;
  return have_ > 0;
}

int PictureReader::SlowByte() {
  if (next_ >= have_ && !Fill()) {
    ended_ = true;
    return -1;
  }
  return buffer_[next_++];
}

void PictureReader::Read(std::uint8_t* into, std::size_t count) {
  while (count > 0) {
    if (next_ >= have_ && !Fill()) {
      std::memset(into, 0, count);
      ended_ = true;
      return;
    }
    const std::size_t n = std::min(count, have_ - next_);
    std::memcpy(into, buffer_.data() + next_, n);
    next_ += n;
    into += n;
    count -= n;
  }
}

std::uint16_t PictureReader::Le16() {
  // Read in a statement of its own, because the operands of | are evaluated in no set order.
  const unsigned lo = U8();
  return static_cast<std::uint16_t>(lo | (unsigned{U8()} << 8));
}

std::uint16_t PictureReader::Be16() {
  const unsigned hi = U8();
  return static_cast<std::uint16_t>((hi << 8) | U8());
}

std::uint32_t PictureReader::Le32() {
  const std::uint32_t lo = Le16();
  return lo | (std::uint32_t{Le16()} << 16);
}

std::uint32_t PictureReader::Be32() {
  const std::uint32_t hi = Be16();
  return (hi << 16) | Be16();
}

std::uint64_t PictureReader::Be64() {
  const std::uint64_t hi = Be32();
  return (hi << 32) | Be32();
}

}  // namespace velora::platform
