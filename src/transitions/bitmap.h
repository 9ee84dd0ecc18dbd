// The 24-bit bitmap, its views and the plain drawing helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/color.h"

namespace velora::transitions {

// Pixels are 3 bytes in the order blue, green, red; rows are `stride` bytes apart
// (stride > 0, top row first). Views own nothing.
struct ConstBitmapView {
  const std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;

  const std::uint8_t* Row(std::int32_t y) const { return data + y * stride; }
  const std::uint8_t* Pixel(std::int32_t x, std::int32_t y) const { return Row(y) + 3 * x; }
  bool Empty() const { return width <= 0 || height <= 0; }
  // The pixel as a 0x00BBGGRR colour; (x, y) must lie inside.
  TColor PixelColor(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* p = Pixel(x, y);
    return MakeColor(p[2], p[1], p[0]);
  }
};

struct BitmapView {
  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;

  std::uint8_t* Row(std::int32_t y) const { return data + y * stride; }
  std::uint8_t* Pixel(std::int32_t x, std::int32_t y) const { return Row(y) + 3 * x; }
  bool Empty() const { return width <= 0 || height <= 0; }
  operator ConstBitmapView() const { return {data, width, height, stride}; }
};

// A 24-bit frame bitmap: rows padded to a multiple of four bytes, the padding bytes kept
// at zero. It owns its pixels, moves cheaply and is copied only through Clone(). Resize
// keeps the buffer when it is large enough, so frame bitmaps can be reused for every
// frame without touching fresh memory.
class Bitmap {
 public:
  Bitmap() = default;
  // Pixels of a new bitmap are black.
  Bitmap(std::int32_t width, std::int32_t height);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() = default;

  Bitmap Clone() const;

  // Bytes per row for a width: 3 per pixel, rounded up to a multiple of four.
  static constexpr std::ptrdiff_t StrideFor(std::int32_t width) {
    return width <= 0 ? 0 : ((static_cast<std::ptrdiff_t>(width) * 3 + 3) & ~std::ptrdiff_t{3});
  }

  // Changes the size; a width or height of 0 or less gives an empty bitmap. The buffer
  // is reallocated only when it is too small. The pixels are unspecified afterwards
  // (fill or draw them); the row padding is zero. Throws std::length_error when the
  // size cannot be addressed.
  void Resize(std::int32_t width, std::int32_t height);
  // Releases the buffer.
  void Reset();

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::ptrdiff_t Stride() const { return stride_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }
  // Bytes the buffer can hold without reallocation.
  std::size_t Capacity() const { return capacity_; }

  std::uint8_t* Data() { return data_.get(); }
  const std::uint8_t* Data() const { return data_.get(); }
  std::uint8_t* Row(std::int32_t y) { return data_.get() + y * stride_; }
  const std::uint8_t* Row(std::int32_t y) const { return data_.get() + y * stride_; }

  BitmapView View() { return {data_.get(), width_, height_, stride_}; }
  ConstBitmapView View() const { return {data_.get(), width_, height_, stride_}; }
  ConstBitmapView ConstView() const { return View(); }

  // Every pixel set to the colour (0x00BBGGRR).
  void Fill(TColor color);
  TColor PixelColor(std::int32_t x, std::int32_t y) const { return View().PixelColor(x, y); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::ptrdiff_t stride_ = 0;
};

}  // namespace velora::transitions
