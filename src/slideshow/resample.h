// The picture scaler used to fit pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "transitions/bitmap.h"

namespace velora::slideshow {

// Scales the whole of `src` into the whole of `dst` with a proper filter, each axis on
// its own: area averaging where it shrinks, bilinear where it enlarges. For preparing
// pictures once; the frames of a transition keep their nearest-neighbour stretches.
void ResampleInto(transitions::BitmapView dst, transitions::ConstBitmapView src);

// The same scaling fed one source row at a time, top to bottom, so that a picture can be
// scaled while it is decoded: each destination row is written as soon as the source rows
// it covers are in. The result equals ResampleInto's once every source row was pushed.
class Resampler {
 public:
  Resampler(transitions::BitmapView dst, std::int32_t src_width, std::int32_t src_height);
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  ~Resampler();

  // The next source row: src_width pixels of blue, green, red. Rows past the last are
  // ignored.
  void PushRow(const std::uint8_t* row);
  // True when every destination row is written.
  bool Done() const;

 public:
  struct Plan;  // the taps of both axes

 private:
  transitions::BitmapView dst_;
  std::int32_t src_height_;
  std::unique_ptr<Plan> plan_;
  std::size_t row_values_ = 0;
  std::size_t ring_stride_ = 0;
  std::vector<std::int32_t> ring_;
  std::vector<std::int32_t> acc_;
  std::int32_t next_src_ = 0;
  std::int32_t next_dst_ = 0;
};

}  // namespace velora::slideshow
