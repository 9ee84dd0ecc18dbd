// Rectangle styles 1 to 57: each frame copies a source rectangle of the new picture
// into a destination rectangle of the screen, stretching, after up to three partial
// copies that are drawn at every progress value.
#include <stdexcept>

#include "transitions/rect_styles.h"

namespace velora::transitions {

namespace {

// The roll width of the unroll styles along one axis: the extent e of size s.
std::int32_t RollWidth(std::int32_t e, std::int32_t s) {
  // The roll grows out of the starting edge, holds at a tenth of the size and shrinks away at the
  // far edge: with s = 100, e = 10 gives 5, e = 50 gives 10 and e = 90 gives 5. In each branch
  // twice the result is at most s - e, so a source strip lying one roll width ahead of the extent
  // stays inside the picture.
  if (e < s / 5) return e / 2;
  if (s - e < s / 5) return (s - e) / 2;
  return s / 10;
}

// A rolled strip: S clipped to the picture, stretched mirrored into D along one axis,
// the mirrored destination reaching one pixel beyond D on both sides of that axis.
RectCopy RolledStrip(const Rect& d, const Rect& s, bool horizontal) {
  RectCopy c;
  c.src = s;
  c.clip_src = true;
  // Swapping the two edges is what requests the mirroring: columns 50..70 become left = 71, right
  // = 49.
  c.dst = horizontal ? Rect{d.right + 1, d.top, d.left - 1, d.bottom}
                     : Rect{d.left, d.bottom + 1, d.right, d.top - 1};
  return c;
}

}  // namespace

RectangleFrame RectangleStyleFrame(TShowStyle style, const FrameGeometry& g) {
  const std::int32_t W = g.W, H = g.H, X = g.X, Y = g.Y;
  const std::int32_t Xh = X / 2, Yh = Y / 2, Wh = W / 2, Hh = H / 2;
  const Rect whole{0, 0, W, H};
  RectangleFrame f;
  // D with S = D, or S = whole, as the table cells say.
  const auto in_place = [&](Rect d) {
    // Equal rectangles mean no scaling: pixels appear at their final place, as in a wipe.
    f.dst = d;
    f.src = d;
  };
  const auto squeezed = [&](Rect d) {
    // D alone sets the scale: a smaller D shrinks the picture, while a D of size W x H that hangs
    // over an edge only shifts it.
    f.dst = d;
    f.src = whole;
  };
  const auto copy = [&](Rect d, Rect s) {
    f.dst = d;
    f.src = s;
  };
  const auto partial = [&](Rect d, Rect s) {
    // partial_count doubles as the next free slot. The array holds three, so a case may add at
    // most three copies and must put its last one in dst and src.
    f.partial[f.partial_count++] = RectCopy{.dst = d, .src = s, .clip_src = false};
  };
  const auto partial_in_place = [&](Rect r) { partial(r, r); };

  switch (style) {
    case 1:
      squeezed({W - X, 0, W, H});
      break;
    case 2:
      squeezed({0, 0, X, H});
      break;
    case 3:
      // D keeps the full width W, so the picture slides in unscaled: with W = 200 and X = 50 it
      // spans 150..350 and its first 50 columns are visible.
      squeezed({W - X, 0, 2 * W - X, H});
      break;
    case 4:
      squeezed({X - W, 0, X, H});
      break;
    case 5:
      in_place({0, 0, X, H});
      break;
    case 6:
      in_place({W - X, 0, W, H});
      break;
    case 7:
      // A zoom that settles: the source grows to W while D shrinks to W. With W = 200 and X = 50,
      // columns 0..50 are stretched over 0..350; at X = W both are the whole picture.
      copy({0, 0, 2 * W - X, H}, {0, 0, X, H});
      break;
    case 8:
      copy({X - W, 0, W, H}, {W - X, 0, W, H});
      break;
    case 9:
      copy({X - W, 0, 2 * W - X, H}, {(W - X) / 2, 0, (W + X) / 2, H});
      break;
    case 10:
      // W - X and W + X have the same parity, so truncating both halves still leaves a width of
      // exactly X: W = 101 and X = 50 give 25..75.
      squeezed({(W - X) / 2, 0, (W + X) / 2, H});
      break;
    case 11:
      in_place({(W - X) / 2, 0, (W + X) / 2, H});
      break;
    case 12:
      // The extra column closes the seam for odd widths: at X = W = 101, Xh is 50 and the halves
      // are 0..51 and 50..101. Without it column 50 would keep the old image.
      partial_in_place({0, 0, Xh + 1, H});
      in_place({W - Xh - 1, 0, W, H});
      break;
    case 13:
      partial({0, 0, Xh + 1, H}, {0, 0, Wh + 1, H});
      copy({W - Xh - 1, 0, W, H}, {Wh, 0, W, H});
      break;
    case 14: {
      const std::int32_t r = RollWidth(X, W);
      // With W = 200 and X = 50, r is 20: columns 70..90 are mirrored over 49..71. The in-place
      // copy has to follow, since it repaints column 49, which the strip overlaps.
      f.partial[f.partial_count++] = RolledStrip({X, 0, X + r, H}, {X + r, 0, X + 2 * r, H}, true);
      in_place({0, 0, X, H});
      break;
    }
    case 15: {
      const std::int32_t r = RollWidth(X, W);
      f.partial[f.partial_count++] =
          RolledStrip({W - X - r, 0, W - X, H}, {W - X - 2 * r, 0, W - X - r, H}, true);
      in_place({W - X, 0, W, H});
      break;
    }
    case 16:
      partial_in_place({0, 0, X, H});
      // The next twentieth of the picture is smeared over everything not yet revealed: with W =
      // 200 and X = 50, columns 50..60 fill 50..200.
      copy({X, 0, W, H}, {X, 0, X + W / 20, H});
      break;
    case 17:
      partial_in_place({W - X, 0, W, H});
      copy({0, 0, W - X, H}, {W - X - W / 20, 0, W - X, H});
      break;
    case 18:
      // Styles 18 to 34 repeat 1 to 17 along the vertical axis, style s + 17 matching style s, so
      // a change to one usually belongs in its twin too.
      squeezed({0, H - Y, W, H});
      break;
    case 19:
      squeezed({0, 0, W, Y});
      break;
    case 20:
      squeezed({0, H - Y, W, 2 * H - Y});
      break;
    case 21:
      squeezed({0, Y - H, W, Y});
      break;
    case 22:
      in_place({0, 0, W, Y});
      break;
    case 23:
      in_place({0, H - Y, W, H});
      break;
    case 24:
      copy({0, 0, W, 2 * H - Y}, {0, 0, W, Y});
      break;
    case 25:
      copy({0, Y - H, W, H}, {0, H - Y, W, H});
      break;
    case 26:
      copy({0, Y - H, W, 2 * H - Y}, {0, (H - Y) / 2, W, (H + Y) / 2});
      break;
    case 27:
      squeezed({0, (H - Y) / 2, W, (H + Y) / 2});
      break;
    case 28:
      in_place({0, (H - Y) / 2, W, (H + Y) / 2});
      break;
    case 29:
      partial_in_place({0, 0, W, Yh + 1});
      in_place({0, H - Yh - 1, W, H});
      break;
    case 30:
      partial({0, 0, W, Yh + 1}, {0, 0, W, Hh + 1});
      copy({0, H - Yh - 1, W, H}, {0, Hh, W, H});
      break;
    case 31: {
      const std::int32_t r = RollWidth(Y, H);
      f.partial[f.partial_count++] = RolledStrip({0, Y, W, Y + r}, {0, Y + r, W, Y + 2 * r}, false);
      in_place({0, 0, W, Y});
      break;
    }
    case 32: {
      const std::int32_t r = RollWidth(Y, H);
      f.partial[f.partial_count++] =
          RolledStrip({0, H - Y - r, W, H - Y}, {0, H - Y - 2 * r, W, H - Y - r}, false);
      in_place({0, H - Y, W, H});
      break;
    }
    case 33:
      partial_in_place({0, 0, W, Y});
      copy({0, Y, W, H}, {0, Y, W, Y + H / 20});
      break;
    case 34:
      partial_in_place({0, H - Y, W, H});
      copy({0, 0, W, H - Y}, {0, H - Y - H / 20, W, H - Y});
      break;
    case 35:
      // X and Y keep the picture's proportions, so growing from a corner does not distort it
      // beyond rounding.
      squeezed({W - X, H - Y, W, H});
      break;
    case 36:
      squeezed({W - X, 0, W, Y});
      break;
    case 37:
      squeezed({0, 0, X, Y});
      break;
    case 38:
      squeezed({0, H - Y, X, H});
      break;
    case 39:
      squeezed({W - X, H - Y, 2 * W - X, 2 * H - Y});
      break;
    case 40:
      squeezed({W - X, Y - H, 2 * W - X, Y});
      break;
    case 41:
      squeezed({X - W, Y - H, X, Y});
      break;
    case 42:
      squeezed({X - W, H - Y, X, 2 * H - Y});
      break;
    case 43:
      in_place({0, 0, X, Y});
      break;
    case 44:
      in_place({0, H - Y, X, H});
      break;
    case 45:
      in_place({W - X, H - Y, W, H});
      break;
    case 46:
      in_place({W - X, 0, W, Y});
      break;
    case 47:
      // The zoom of style 7 on both axes, anchored at the corner where source and D both start.
      copy({0, 0, 2 * W - X, 2 * H - Y}, {0, 0, X, Y});
      break;
    case 48:
      copy({0, Y - H, 2 * W - X, H}, {0, H - Y, X, H});
      break;
    case 49:
      copy({X - W, Y - H, W, H}, {W - X, H - Y, W, H});
      break;
    case 50:
      copy({X - W, 0, W, 2 * H - Y}, {W - X, 0, W, Y});
      break;
    case 51:
      copy({X - W, Y - H, 2 * W - X, 2 * H - Y},
           {(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
      break;
    case 52:
      squeezed({(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
      break;
    case 53:
      in_place({(W - X) / 2, (H - Y) / 2, (W + X) / 2, (H + Y) / 2});
      break;
    case 54:
      // Four full-length bands close in on a central rectangle of the old image. They overlap at
      // the corners, which does no harm because each copies pixels in place.
      partial_in_place({0, 0, W, Yh});
      partial_in_place({0, H - Yh, W, H});
      partial_in_place({0, 0, Xh, H});
      in_place({W - Xh, 0, W, H});
      break;
    case 55:
      partial_in_place({0, 0, Xh + 1, Yh + 1});
      partial_in_place({0, H - Yh - 1, Xh + 1, H});
      partial_in_place({W - Xh - 1, H - Yh - 1, W, H});
      in_place({W - Xh - 1, 0, W, Yh + 1});
      break;
    case 56:
      // Each quarter of the picture is squeezed into its own corner, and the old image remains as
      // a cross between them until the corners meet.
      partial({0, 0, Xh + 1, Yh + 1}, {0, 0, Wh + 1, Hh + 1});
      partial({0, H - Yh, Xh + 1, H}, {0, Hh + 1, Wh + 1, H});
      partial({W - Xh, H - Yh, W, H}, {Wh + 1, Hh + 1, W, H});
      copy({W - Xh, 0, W, Yh + 1}, {Wh + 1, 0, W, Hh + 1});
      break;
    case 57:
      // The quarters slide in from four different sides: top left from the left, top right from
      // above, bottom right from the right, bottom left from below. With W = 200 and X = 50 this
      // one spans -75..26, as wide as its 101 source columns; an odd W - X can make the two differ
      // by a pixel.
      partial({(X - W) / 2, 0, Xh + 1, Hh + 1}, {0, 0, Wh + 1, Hh + 1});
      partial({Wh - 1, (Y - H) / 2, W, Yh + 1}, {Wh - 1, 0, W, Hh + 1});
      partial({W - Xh, Hh - 1, W + (W - X) / 2, H}, {Wh + 1, Hh - 1, W, H});
      copy({0, H - Yh, Wh + 1, H + (H - Y) / 2}, {0, Hh + 1, Wh + 1, H});
      break;
    default:
      // Style 0 and the numbers of other families end here, so callers must pick the style by its
      // kind first.
      throw std::invalid_argument("not a rectangle style");
  }
  return f;
}

}  // namespace velora::transitions
