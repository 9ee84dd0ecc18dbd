// The picture file as a stream and as bytes, over the standard library's file buffer.
#include "platform/common/picture_source.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/files.h"

namespace velora::platform {

bool PictureSource::Open(std::string_view path, std::uint64_t size) {
  path_ = std::string(path);
  size_ = size;
  // Set before the open, since some standard libraries ignore a buffer given to a file already
  // open.
  file_.pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  if (file_.open(files::U8Path(path), std::ios::in | std::ios::binary) == nullptr) return false;
  head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
  // Shrinks the head to what was really read: a 200 KiB file keeps 131072 bytes, a file cut short
  // since its size was taken keeps fewer.
  head_.resize(Read(head_.data(), head_.size()));
  return true;
}

std::span<const std::uint8_t> PictureSource::Bytes() {
  if (HeadIsWhole()) return head_;
  if (whole_read_) return whole_;
  // Marked before reading, so a failed or short read is not tried again.
  whole_read_ = true;
  // The head or a codec has moved the position; this call in turn leaves it at the end, so a
  // stream reader must rewind afterwards.
  Rewind();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_));
  bytes.resize(Read(bytes.data(), bytes.size()));
  // A shorter count means the file already ended or failed, so there is no more to look for.
  if (bytes.size() == size_) {
    // Whatever the file gained meanwhile.
    std::uint8_t more[65536];
    for (std::size_t n; (n = Read(more, sizeof more)) > 0;)
      bytes.insert(bytes.end(), more, more + n);
  }
  whole_ = std::move(bytes);
  return whole_;
}

void PictureSource::Rewind() {
  file_.pubseekpos(0, std::ios::in);
}

std::size_t PictureSource::Read(void* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::streamsize n =
        file_.sgetn(static_cast<char*>(into) + done, static_cast<std::streamsize>(count - done));
    // End of file and error both stop here, and the caller sees only a short count.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::int64_t PictureSource::Seek(std::int64_t offset, int whence) {
  const std::ios::seekdir dir = whence == SEEK_CUR   ? std::ios::cur
                                : whence == SEEK_END ? std::ios::end
                                                     : std::ios::beg;
  return static_cast<std::int64_t>(file_.pubseekoff(offset, dir, std::ios::in));
}

}  // namespace velora::platform
