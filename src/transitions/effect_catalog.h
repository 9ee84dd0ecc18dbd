// The effect catalog: one row per effect (number, name as stored, family, drawing
// function, variant), and what every drawing function is given and reports back. Every
// effect is a function of (old image in the screen bitmap, new picture, progress,
// per-transition seed), and the row's variant picks the member of its family.
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "transitions/bitmap.h"
#include "transitions/canvas.h"
#include "transitions/geometry.h"
#include "transitions/rect.h"

namespace velora::transitions {

// Effect numbers: 0 is no effect, 1 to 172 the effects of the catalog.
using TShowStyle = std::int32_t;
inline constexpr TShowStyle kNoEffect = 0;
inline constexpr TShowStyle kStyleCount = 172;

// What effects keep for the frames of one transition, such as the dissolve's threshold
// map: made by the effect on the first frame that needs it, dropped by the control when
// the transition ends, so nothing outlives the transition. One value per type.
class TransitionState {
 public:
  // The value of type T, default-made on first use.
  template <typename T>
  T& Get() {
    for (std::any& slot : slots_) {
      if (T* value = std::any_cast<T>(&slot)) return *value;
    }
    return *std::any_cast<T>(&slots_.emplace_back(std::in_place_type<T>));
  }
  void Clear() { slots_.clear(); }
  bool Empty() const { return slots_.empty(); }

 private:
  std::deque<std::any> slots_;  // a deque keeps the values in place as slots are added
};

// What a drawing function is given. `screen` holds the old image when it is called and
// takes the frame; `picture` is the new picture (read only); both are W x H. X, Y are the
// extents and P the bar lead for `progress` (0..100); `seed` is fixed for one transition
// and new for the next; `variant` is the row's member of its family; `state` lives as
// long as the transition.
struct EffectArgs {
  Canvas& screen;
  const Bitmap& picture;
  std::int32_t W;
  std::int32_t H;
  std::int32_t X;
  std::int32_t Y;
  std::int32_t P;
  std::int32_t progress;
  std::uint32_t seed;
  std::int32_t variant;
  TransitionState& state;

  FrameGeometry Geometry() const { return {.W = W, .H = H, .p = progress, .X = X, .Y = Y, .P = P}; }
  // Between the first and the last frame, where the effect shows a mixture; at 0 the
  // frame is the old image (or what the family draws at once), at 100 the control draws
  // the whole picture over it.
  bool Between() const { return progress > 0 && progress < 100; }
};

// What a drawing function reports back: the areas of the frame it changed, in frame
// coordinates, in the order they are to be invalidated. None reported: the whole frame.
class FrameOut {
 public:
  static constexpr std::size_t kMaxAreas = 4;

  // Beyond kMaxAreas areas the whole frame counts as changed.
  void Changed(const Rect& area) {
    if (count_ == kMaxAreas) {
      whole_ = true;
      return;
    }
    areas_[count_++] = area;
  }
  // The areas to invalidate; empty when the whole frame is.
  std::span<const Rect> Areas() const {
    return whole_ ? std::span<const Rect>() : std::span<const Rect>(areas_.data(), count_);
  }

 private:
  std::array<Rect, kMaxAreas> areas_{};
  std::size_t count_ = 0;
  bool whole_ = false;
};

using EffectFn = void (*)(const EffectArgs& args, FrameOut& out);

// A row's drawing function. It cannot be null: a row without one, or with nullptr, does
// not compile (a constant expression cannot compare a function's address with null in
// every build, so this is checked by the type instead).
class DrawFn {
 public:
  constexpr DrawFn(EffectFn fn) : fn_(fn) {}  // NOLINT: rows write `.draw = Family`
  DrawFn(std::nullptr_t) = delete;
  void operator()(const EffectArgs& args, FrameOut& out) const { fn_(args, out); }
  constexpr EffectFn Function() const { return fn_; }
  friend constexpr bool operator==(const DrawFn&, const DrawFn&) = default;

 private:
  EffectFn fn_;
};

// When a frame reaches the window: repainted at once, before the pacing wait, or when the
// pending paint request is handled.
enum class Repaint { kAtOnce, kWithPaint };

// One row of the catalog.
struct TEffect {
  TShowStyle number;
  std::string_view name;    // as stored, misspellings and repeats included
  std::string_view family;  // what the effect does, for people reading a list of them
  DrawFn draw;
  std::int32_t variant = 0;  // the member of the drawing function's family
  Repaint repaint = Repaint::kAtOnce;
};

// The row `variant` of a family's parameter table; std::out_of_range for a variant outside
// it.
template <typename Row, std::size_t N>
const Row& FamilyMember(const std::array<Row, N>& table, std::int32_t variant) {
  if (variant < 0 || static_cast<std::size_t>(variant) >= N)
    throw std::out_of_range("not a member of the family: " + std::to_string(variant));
  return table[static_cast<std::size_t>(variant)];
}

// The whole catalog, row s - 1 for style s. EffectOf(s) is the row of style s (1..172);
// FindEffect answers null for a number without a row (0 is no effect).
extern const std::array<TEffect, kStyleCount> kEffects;
inline const std::array<TEffect, kStyleCount>& EffectCatalog() {
  return kEffects;
}
const TEffect& EffectOf(TShowStyle style);
const TEffect* FindEffect(TShowStyle style);

}  // namespace velora::transitions
