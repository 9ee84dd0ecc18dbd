// The 24-bit bitmap and its views: storage, resizing, filling and plain copies.
#include "transitions/bitmap.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "transitions/blit.h"

namespace velora::transitions {

Bitmap::Bitmap(std::int32_t width, std::int32_t height) {
  Resize(width, height);
  // Resize leaves new pixels uninitialised, so the whole buffer is cleared here, padding included.
  // An empty bitmap has no buffer to clear.
  if (!Empty()) std::memset(data_.get(), 0, static_cast<std::size_t>(stride_) * height_);
}

// Moving the pointer leaves the source null, but plain numbers would keep their values. Setting
// them to 0 makes the source a valid empty bitmap whose capacity matches its missing buffer, so it
// can be resized again.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : data_(std::move(other.data_)),
      capacity_(std::exchange(other.capacity_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    capacity_ = std::exchange(other.capacity_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    stride_ = std::exchange(other.stride_, 0);
  }
  return *this;
}

Bitmap Bitmap::Clone() const {
  Bitmap copy;
  // Both strides come from StrideFor with the same width, so one memcpy can carry all rows. The
  // copy's buffer fits the current size, even if this one has spare capacity.
  copy.Resize(width_, height_);
  if (!Empty())
    std::memcpy(copy.data_.get(), data_.get(), static_cast<std::size_t>(stride_) * height_);
  return copy;
}

void Bitmap::Resize(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) {
    // The buffer and its capacity stay, so a later Resize can use them again; Reset is what frees
    // them.
    width_ = height_ = 0;
    stride_ = 0;
    return;
  }
  const std::ptrdiff_t stride = StrideFor(width);
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height);
  // The 64-bit product cannot wrap for 32-bit sizes, so this test is reliable. It throws before
  // any member changes, leaving the bitmap as it was.
  if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
    throw std::length_error("bitmap too large");
  }
  if (bytes > capacity_) {
    // Uninitialised on purpose: every user draws the whole frame before reading it.
    data_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
    capacity_ = static_cast<std::size_t>(bytes);
  }
  width_ = width;
  height_ = height;
  stride_ = stride;
  const std::ptrdiff_t used = static_cast<std::ptrdiff_t>(width) * 3;
  if (used != stride_) {
    // A reused buffer may hold old pixels where the padding now lies. Width 5 uses 15 of 16 bytes,
    // so one byte per row is cleared; width 4 uses all 12 and skips this.
    for (std::int32_t y = 0; y < height_; ++y) std::memset(Row(y) + used, 0, stride_ - used);
  }
}

void Bitmap::Reset() {
  data_.reset();
  capacity_ = 0;
  width_ = height_ = 0;
  stride_ = 0;
}

void Bitmap::Fill(TColor color) {
  if (Empty()) return;
  FillPixels(Row(0), width_, color);
  const std::size_t used = static_cast<std::size_t>(width_) * 3;
  for (std::int32_t y = 1; y < height_; ++y) std::memcpy(Row(y), Row(0), used);
}

}  // namespace velora::transitions
