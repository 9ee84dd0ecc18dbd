// Windows metafiles and enhanced metafiles, played by a small player of our own where
// the system has none (Linux): the records of filled and outlined shapes are drawn at
// the size the picture is shown (a vector drawing needs no larger one), without
// smoothing, as the system's player draws them. Played: the mapping (mapping mode,
// window and viewport origin and extent), pens, solid brushes (a hatched one fills with
// its colour), the polygon fill mode, saving and restoring the state, lines, polylines,
// polygons, several polygons at once, rectangles, rounded rectangles, ellipses, Bezier
// curves, paths (filled, outlined or both) and bitmaps stretched onto the picture. Not
// played: text, arcs, chords and pies, clipping, raster operations other than copying,
// patterned brushes and regions. What no record covers stays transparent.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/picture_rows.h"
#include "platform/common/portable_codecs.h"

namespace velora::platform {
namespace {

using Bytes = std::span<const std::uint8_t>;

// A position in doubles, used alike for the records' logical units, for device units and for the
// picture's pixels; Player::Map turns the first into the last.
struct Point {
  double x = 0;
  double y = 0;
};
using Polygon = std::vector<Point>;

// Reads past the end give 0 and do not fail, so a record cut short plays with zeros for its
// missing fields and the callers need no check for each field.
std::uint32_t Le16(Bytes b, std::size_t at) {
  return at + 2 <= b.size() ? b[at] | (b[at + 1] << 8) : 0;
}
// Signed 16-bit coordinates: the bytes FE FF give -2, not 65534.
std::int32_t S16(Bytes b, std::size_t at) {
  return static_cast<std::int16_t>(Le16(b, at));
}
// Built from two halves, each checked by itself: when only the lower two bytes are there, the
// upper half counts as 0.
std::uint32_t Le32(Bytes b, std::size_t at) {
  return Le16(b, at) | (Le16(b, at + 2) << 16);
}
std::int32_t S32(Bytes b, std::size_t at) {
  return static_cast<std::int32_t>(Le32(b, at));
}

// A colour reference (0x00BBGGRR) as blue, green, red.
std::array<std::uint8_t, 3> Bgr(std::uint32_t colour) {
  // The lowest byte is red, so the order turns round: 0x00112233 gives blue 0x11, green 0x22, red
  // 0x33.
  return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
          static_cast<std::uint8_t>(colour)};
}

// The picture drawn on: blue, green, red and alpha a pixel.
class Canvas {
 public:
  // Starts all zero, which is alpha 0 everywhere: what is never drawn on stays transparent.
  Canvas(std::int32_t width, std::int32_t height)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4, 0) {}

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  const std::uint8_t* Row(std::int32_t y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * width_ * 4;
  }

  // Every drawing path ends here. Points outside the picture are dropped, and a pixel is replaced
  // and made opaque, never blended, so later records cover earlier ones.
  void Put(std::int32_t x, std::int32_t y, std::array<std::uint8_t, 3> c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
  }

  // Fills polygons by the scanline rule: a pixel whose centre lies inside (even-odd, or
  // a winding number not zero).
  void Fill(const std::vector<Polygon>& polygons, bool winding, std::array<std::uint8_t, 3> c) {
    // Starts as an empty range; with no points at all top stays above bottom and nothing is
    // filled.
    double top = 1e300, bottom = -1e300;
    for (const Polygon& p : polygons) {
      for (const Point& q : p) top = std::min(top, q.y), bottom = std::max(bottom, q.y);
    }
    if (top > bottom) return;
    // Only the rows that the shape and the picture share are walked, however far the shape reaches
    // beyond the picture.
    const auto y0 = static_cast<std::int32_t>(std::max(0.0, std::floor(top)));
    const auto y1 = static_cast<std::int32_t>(std::min<double>(height_ - 1, std::ceil(bottom)));
    std::vector<std::pair<double, int>> crossings;
    for (std::int32_t y = y0; y <= y1; ++y) {
      const double cy = y + 0.5;
      crossings.clear();
      for (const Polygon& p : polygons) {
        for (std::size_t i = 0; i < p.size(); ++i) {
          const Point& a = p[i];
          const Point& b = p[(i + 1) % p.size()];
          // An edge counts when its ends lie on different sides of the row's centre line, an end
          // exactly on the line belonging to the upper side. A corner shared by two edges is thus
          // not counted twice, and level edges drop out, which keeps the division below from a
          // zero divisor.
          if ((a.y <= cy) == (b.y <= cy)) continue;
          const double x = a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y);
          // The direction of the edge, down or up, is what the winding rule adds up.
          crossings.emplace_back(x, b.y > a.y ? 1 : -1);
        }
      }
      // The pairs between neighbouring crossings are the spans of the row, so they must run from
      // left to right.
      std::sort(crossings.begin(), crossings.end());
      int inside = 0;
      for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
        // Even-odd flips between 0 and 1 at each crossing; winding adds the directions. A square
        // within a square, both drawn the same way round, counts 1, 2, 1 and is filled through
        // under winding, while even-odd gives 1, 0, 1 and leaves a hole.
        inside = winding ? inside + crossings[i].second : inside ^ 1;
        if (inside == 0) continue;
        // The first pixel whose centre is at or right of the crossing; the end is rounded alike
        // and left out. Crossings at 2.3 and 5.0 give 2 and 5, so pixels 2, 3 and 4 are filled,
        // and two shapes that share an edge neither overlap nor leave a gap.
        const auto from = static_cast<std::int32_t>(std::ceil(crossings[i].first - 0.5));
        const auto to = static_cast<std::int32_t>(std::ceil(crossings[i + 1].first - 0.5));
        for (std::int32_t x = std::max(from, 0); x < std::min(to, width_); ++x) Put(x, y, c);
      }
    }
  }

  // A line of the pen's width: one pixel wide (every pixel it passes), or a band around it.
  void Line(Point a, Point b, double width, std::array<std::uint8_t, 3> c) {
    // A wide line is filled as a rectangle with square ends that stop at the end points. One of no
    // length has no direction to build it from and draws nothing.
    if (width > 1.5) {
      const double dx = b.x - a.x, dy = b.y - a.y;
      const double length = std::hypot(dx, dy);
      if (length == 0) return;
      // Half the width at right angles to the line: from (0, 0) to (10, 0) at width 4 this is (0,
      // 2), so the band runs from y = -2 to y = 2.
      const double nx = -dy / length * width / 2, ny = dx / length * width / 2;
      Fill({{{a.x + nx, a.y + ny},
             {b.x + nx, b.y + ny},
             {b.x - nx, b.y - ny},
             {a.x - nx, a.y - ny}}},
           true, c);
      return;
    }
    // Only the part within the picture is walked.
    if (!Clip(a, b)) return;
    // One step a pixel along the longer axis. The minimum of 1 keeps the division below valid for
    // a line whose ends coincide, which then draws a dot.
    const double steps = std::max({std::abs(b.x - a.x), std::abs(b.y - a.y), 1.0});
    for (int i = 0; i <= static_cast<int>(steps); ++i) {
      const double t = i / steps;
      Put(static_cast<std::int32_t>(std::floor(a.x + (b.x - a.x) * t)),
          static_cast<std::int32_t>(std::floor(a.y + (b.y - a.y) * t)), c);
    }
  }

 private:
  // Cuts the line from a to b to the picture (and a pixel around it); false when none of
  // it lies there.
  bool Clip(Point& a, Point& b) const {
    // The part kept is a + t * d for t between t0 and t1; each of the four sides can only narrow
    // that range.
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // For the left, right, top and bottom side: p is how fast the line moves towards that side, q
    // how far its start is inside it. The bounds lie one pixel outside the picture.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x + 1, width_ + 1 - a.x, a.y + 1, height_ + 1 - a.y};
    for (int i = 0; i < 4; ++i) {
      // Parallel to this side: the line is wholly outside it, or the side sets no limit. It also
      // keeps the division below from a zero divisor.
      if (p[i] == 0) {
        if (q[i] < 0) return false;
        continue;
      }
      const double t = q[i] / p[i];
      // A negative p means the line comes in across this side, which raises the start; a positive
      // one means it leaves, which lowers the end.
      if (p[i] < 0) {
        t0 = std::max(t0, t);
      } else {
        t1 = std::min(t1, t);
      }
      if (t0 > t1) return false;
    }
    // b must be set first, since both new ends are worked out from the old a.
    b = {a.x + dx * t1, a.y + dy * t1};
    a = {a.x + dx * t0, a.y + dy * t0};
    return true;
  }

  std::int32_t width_;
  std::int32_t height_;
  std::vector<std::uint8_t> pixels_;
};

// The pen as the state and the object slots hold it. The width stays in logical units until a line
// is drawn, so a later change of mapping changes it too.
struct Pen {
  bool visible = true;
  double width = 0;  // in logical units; 0 is one pixel
  std::uint32_t colour = 0;
};
// A brush that is not visible leaves the inside of shapes untouched.
struct Brush {
  bool visible = true;
  std::uint32_t colour = 0xFFFFFF;
};
// One slot of the object table. The kind says which of the two members counts; kNone marks a free
// slot, kOther one that is taken by an object this player does not use.
struct Object {
  enum class Kind { kNone, kPen, kBrush, kOther } kind = Kind::kNone;
  Pen pen;
  Brush brush;
};

// What the records change and a saved state restores.
struct State {
  Point window_origin{0, 0};
  Point window_extent{1, 1};
  Point viewport_origin{0, 0};
  Point viewport_extent{1, 1};
  // While false the extents are ignored and logical units map one to one, moved by the two
  // origins.
  bool scaled = false;  // anisotropic or isotropic mapping: the extents count
  bool winding = false;
  Pen pen;
  Brush brush;
  // The current position in logical units, from which the line-to records go on.
  Point position;
};

// Turns what the records say into drawing on the canvas. PlayWmf and PlayEmf write the mapping and
// modes straight into the state, fill the object slots and hand over shapes in logical units; Map
// takes these through the window and viewport to device units and on to pixels. The canvas is held
// by reference and must outlive the player. Saving keeps the state only: the object slots and the
// path are not part of it.
class Player {
 public:
  // `to_picture`: from the device units of the records to the picture's pixels.
  Player(Canvas& canvas, Point device_origin, Point device_scale)
      : canvas_(canvas), device_origin_(device_origin), device_scale_(device_scale) {
    state_.pen = Pen{true, 0, 0};
    state_.brush = Brush{true, 0xFFFFFF};
  }

  State& state() { return state_; }

  // Two steps: logical to device units by the window and viewport, then device units to pixels.
  // With a window extent of 2000 on a viewport extent of 1000 and both origins 0, x = 500 is
  // device unit 250; at 0.5 pixels a unit that is pixel 125.
  Point Map(double x, double y) const {
    const State& s = state_;
    double dx = x, dy = y;
    // A window extent of 0 would divide by zero, so such a mapping falls back to moving by the
    // origins.
    if (s.scaled && s.window_extent.x != 0 && s.window_extent.y != 0) {
      dx = (x - s.window_origin.x) * s.viewport_extent.x / s.window_extent.x + s.viewport_origin.x;
      dy = (y - s.window_origin.y) * s.viewport_extent.y / s.window_extent.y + s.viewport_origin.y;
    } else {
      dx = x - s.window_origin.x + s.viewport_origin.x;
      dy = y - s.window_origin.y + s.viewport_origin.y;
    }
    return {(dx - device_origin_.x) * device_scale_.x, (dy - device_origin_.y) * device_scale_.y};
  }
  // Follows the horizontal scale only, so a pen has the same width in all directions even when x
  // and y are scaled differently. A width of 0 stays 0, which Canvas::Line draws one pixel wide.
  double PenWidth() const {
    const State& s = state_;
    double scale = std::abs(device_scale_.x);
    if (s.scaled && s.window_extent.x != 0)
      scale *= std::abs(s.viewport_extent.x / s.window_extent.x);
    return s.pen.width * scale;
  }

  // Fills first and outlines after, so the pen lies over the edge of the fill. All polygons go
  // into one Fill call, which is how an inner one can become a hole in an outer one. Open shapes
  // are never filled.
  void Shape(const std::vector<Polygon>& logical, bool closed, bool fill = true) {
    std::vector<Polygon> polygons;
    for (const Polygon& p : logical) {
      Polygon mapped;
      for (const Point& q : p) mapped.push_back(Map(q.x, q.y));
      polygons.push_back(std::move(mapped));
    }
    if (closed && fill && state_.brush.visible) {
      canvas_.Fill(polygons, state_.winding, Bgr(state_.brush.colour));
    }
    if (!state_.pen.visible) return;
    for (const Polygon& p : polygons) {
      for (std::size_t i = 0; i + 1 < p.size(); ++i) Outline(p[i], p[i + 1]);
      // With two points the closing line would only repeat the one already drawn.
      if (closed && p.size() > 2) Outline(p.back(), p.front());
    }
  }

  // The position moves on even when the pen is invisible; the next line would otherwise start at
  // the wrong place.
  void LineTo(double x, double y) {
    if (state_.pen.visible) Outline(Map(state_.position.x, state_.position.y), Map(x, y));
    state_.position = {x, y};
  }

  // An ellipse (or a rounded rectangle's corners) as a polygon of many sides.
  static Polygon Ellipse(double l, double t, double r, double b) {
    Polygon p;
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::abs(r - l) / 2,
                 ry = std::abs(b - t) / 2;
    const int sides = 64;
    for (int i = 0; i < sides; ++i) {
      // Angles go round in 64 even steps: i = 0 is the rightmost point, i = 16 is (cx, cy + ry).
      const double a = 2 * 3.14159265358979323846 * i / sides;
      p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return p;
  }
  static Polygon RoundRect(double l, double t, double r, double b, double w, double h) {
    // Corners may come in either order. Sorting them keeps the radii below from turning negative.
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // The radii stop at half a side, so that opposite corners cannot cross; a corner size of 0
    // leaves a plain rectangle.
    const double rx = std::min(std::abs(w) / 2, (r - l) / 2),
                 ry = std::min(std::abs(h) / 2, (b - t) / 2);
    Polygon p;
    const double centres[4][2] = {
        {r - rx, t + ry}, {l + rx, t + ry}, {l + rx, b - ry}, {r - rx, b - ry}};
    // Nine points a quarter turn, from the top right corner over the top left and bottom left to
    // the bottom right. The sine is subtracted because y grows downwards: corner 0 runs from (r, t
    // + ry) to (r - rx, t).
    for (int corner = 0; corner < 4; ++corner) {
      for (int i = 0; i <= 8; ++i) {
        const double a = 3.14159265358979323846 / 2 * (corner + i / 8.0);
        p.push_back({centres[corner][0] + rx * std::cos(a), centres[corner][1] - ry * std::sin(a)});
      }
    }
    return p;
  }
  // A cubic Bezier curve from `from` through the control points, as line pieces.
  static void Bezier(Polygon& out, Point from, Point c1, Point c2, Point to) {
    // Starts at 1 since the start point is expected to be in the polygon already; at i = 16, t is
    // 1 and the piece ends exactly on the curve's end.
    for (int i = 1; i <= 16; ++i) {
      const double t = i / 16.0, u = 1 - t;
      out.push_back(
          {u * u * u * from.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * to.x,
           u * u * u * from.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * to.y});
    }
  }

  // A bitmap (its info header and bits) stretched onto the picture.
  void StretchDib(Bytes dib, double x, double y, double w, double h, std::int32_t sx,
                  std::int32_t sy, std::int32_t sw, std::int32_t sh) {
    if (dib.size() < 40) return;
    const std::uint32_t header = Le32(dib, 0);
    const std::int32_t bw = S32(dib, 4), bh_signed = S32(dib, 8);
    const unsigned bits = Le16(dib, 14);
    if (Le32(dib, 16) != 0 || header < 40 || bw <= 0 || bh_signed == 0 || bw > 65535 ||
        std::abs(bh_signed) > 65535) {
      return;  // compressed or odd bitmaps are not played
    }
    const std::int32_t bh = std::abs(bh_signed);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return;
    // A count of 0 in the header means the full table: 2, 16 or 256 colours for 1, 4 or 8 bits.
    // Deeper bitmaps get no table here, so their pixels are looked for right after the header.
    std::size_t colours = bits <= 8 ? (Le32(dib, 32) != 0 ? Le32(dib, 32) : 1u << bits) : 0;
    colours = std::min<std::size_t>(colours, 256);
    const std::size_t palette_at = header, bits_at = header + 4 * colours;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes.
    const std::size_t stride = (static_cast<std::size_t>(bw) * bits + 31) / 32 * 4;
    // All rows must be present. The start is checked first so that the subtraction cannot wrap,
    // and dividing what remains avoids a product that might overflow.
    if (bits_at > dib.size() || (dib.size() - bits_at) / stride < static_cast<std::size_t>(bh))
      return;
    const Point a = Map(x, y), b = Map(x + w, y + h);
    const double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const double top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    // A mirrored target and a mirrored source cancel each other, so the picture is turned only
    // when exactly one of them is.
    const bool flip_x = (b.x < a.x) != (sw < 0), flip_y = (b.y < a.y) != (sh < 0);
    sw = std::abs(sw), sh = std::abs(sh);
    if (sw == 0 || sh == 0) return;
    // Takes the pixels whose centres lie in the target, as Fill does. A target of no height has no
    // such row, so the division by its height is never reached.
    for (auto py = static_cast<std::int32_t>(std::max(0.0, std::ceil(top - 0.5)));
         py < std::min<double>(canvas_.Height(), std::ceil(bottom - 0.5)); ++py) {
      double v = (py + 0.5 - top) / (bottom - top);
      if (flip_y) v = 1 - v;
      // The nearest source row, without smoothing. For a target 100 pixels high and 50 source
      // rows, the last pixel row gives v = 0.995 and row 49; the limit keeps v = 1 from reaching
      // one row too far.
      const std::int32_t row = sy + std::min(sh - 1, static_cast<std::int32_t>(v * sh));
      if (row < 0 || row >= bh) continue;
      // A positive height means the bottom row is stored first: of 50 rows, row 0 from the top is
      // stored as row 49. A negative height means top to bottom.
      const std::size_t stored = bh_signed > 0 ? bh - 1 - row : row;
      const std::uint8_t* line = dib.data() + bits_at + stored * stride;
      for (auto px = static_cast<std::int32_t>(std::max(0.0, std::ceil(left - 0.5)));
           px < std::min<double>(canvas_.Width(), std::ceil(right - 0.5)); ++px) {
        double u = (px + 0.5 - left) / (right - left);
        if (flip_x) u = 1 - u;
        const std::int32_t col = sx + std::min(sw - 1, static_cast<std::int32_t>(u * sw));
        if (col < 0 || col >= bw) continue;
        std::array<std::uint8_t, 3> c{};
        if (bits >= 24) {
          // Pixels are stored blue, green, red, the canvas's own order. The fourth byte of a
          // 32-bit pixel is not used.
          const std::uint8_t* p = line + static_cast<std::size_t>(col) * (bits / 8);
          c = {p[0], p[1], p[2]};
        } else {
          const unsigned at = static_cast<unsigned>(col) * bits;
          // The leftmost pixel sits in the highest bits of a byte. With 4 bits, column 1 starts at
          // bit 4, the shift is 8 - 4 - 4 = 0 and the lower half of the byte is taken.
          const unsigned index = (line[at / 8] >> (8 - bits - at % 8)) & ((1u << bits) - 1);
          // An index past the colour table leaves the pixel as it was.
          if (index >= colours) continue;
          const std::uint8_t* q = dib.data() + palette_at + 4 * index;
          c = {q[0], q[1], q[2]};
        }
        canvas_.Put(px, py, c);
      }
    }
  }

  void Save() { saved_.push_back(state_); }
  void Restore(std::int32_t n) {
    // A negative count goes back that many saves; a positive one to that save.
    const std::size_t depth = saved_.size();
    // Finds the saved state to return to, with depth standing for no such save. After three saves,
    // -1 gives 2, the newest, and 1 gives 0, the oldest; 0 and counts out of range give depth. The
    // negation is done in 64 bits because the lowest 32-bit number has no positive counterpart.
    std::size_t to = n < 0 ? (static_cast<std::size_t>(-static_cast<std::int64_t>(n)) <= depth
                                  ? depth - static_cast<std::size_t>(-static_cast<std::int64_t>(n))
                                  : depth)
                     : static_cast<std::size_t>(n) >= 1 && static_cast<std::size_t>(n) <= depth
                         ? static_cast<std::size_t>(n) - 1
                         : depth;
    // A restore without a matching save leaves the state alone.
    if (to >= depth) return;
    state_ = saved_[to];
    // The save that was restored and all made after it are gone.
    saved_.resize(to);
  }

  // The objects of the records: created into slots, selected, deleted.
  std::vector<Object>& objects() { return objects_; }
  // Copies the pen or brush into the state, so deleting the slot afterwards does not change what
  // is drawn. A free slot or an object of another kind leaves both as they are.
  void Select(const Object& o) {
    if (o.kind == Object::Kind::kPen) state_.pen = o.pen;
    if (o.kind == Object::Kind::kBrush) state_.brush = o.brush;
  }

  // The path being gathered between a path's beginning and end, and its figures.
  bool in_path = false;
  // Kept in logical units and mapped only when the path is painted, so the mapping in force at
  // that moment counts.
  std::vector<Polygon> path;
  // The figure that points are added to, the first one being made on demand. The reference holds
  // only until another figure is added.
  Polygon& Figure() {
    if (path.empty()) path.emplace_back();
    return path.back();
  }

 private:
  void Outline(Point a, Point b) { canvas_.Line(a, b, PenWidth(), Bgr(state_.pen.colour)); }

  Canvas& canvas_;
  Point device_origin_;
  Point device_scale_;
  State state_;
  std::vector<State> saved_;
  std::vector<Object> objects_;
};

// Only the low four bits of the style are looked at, so dashed pens draw solid lines. The top byte
// of the colour is cut off.
Pen MakePen(unsigned style, double width, std::uint32_t colour) {
  return Pen{(style & 0xF) != 5, width, colour & 0xFFFFFF};  // PS_NULL is 5
}
Brush MakeBrush(unsigned style, std::uint32_t colour) {
  return Brush{style != 1, colour & 0xFFFFFF};  // BS_NULL (hollow) is 1
}

// The stock objects an enhanced metafile selects by number (0x80000000 and the index).
std::optional<Object> StockObject(std::uint32_t index) {
  // The numbers are those of the Windows stock objects: 0 to 4 are brushes from white to black, 5
  // the hollow brush, 6 to 8 the white, black and invisible pens. For any other the caller gets
  // nothing and keeps its selection.
  Object o;
  switch (index & 0x7FFFFFFF) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4: {
      static constexpr std::uint32_t kGreys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
      o.kind = Object::Kind::kBrush;
      o.brush = Brush{true, kGreys[index & 7]};
      return o;
    }
    case 5:
      o.kind = Object::Kind::kBrush;
      o.brush = Brush{false, 0};
      return o;
    case 6:
    case 7:
    case 8:
      o.kind = Object::Kind::kPen;
      o.pen = Pen{(index & 0x7FFFFFFF) != 8, 0, (index & 0x7FFFFFFF) == 6 ? 0xFFFFFFu : 0u};
      return o;
    default:
      return std::nullopt;
  }
}

// The records of a Windows metafile (after its placeable header, when it has one).
void PlayWmf(Player& player, Bytes b) {
  // The header gives its own length in 16-bit words, hence the doubling.
  std::size_t at = Le16(b, 2) * 2;  // past the header
  std::vector<Object>& objects = player.objects();
  objects.resize(std::min<std::size_t>(Le16(b, 10), 65535));
  // A create record names no slot: the object goes into the lowest free one, and later records
  // count on that number. This is why objects that are not played must still take a slot.
  const auto create = [&](const Object& o) {
    for (Object& slot : objects) {
      if (slot.kind == Object::Kind::kNone) {
        slot = o;
        return;
      }
    }
    // With no free slot left the table grows, so the object still gets a number.
    objects.push_back(o);
  };
  // Each turn needs at least the six bytes of a record's size and function. The guard ends the
  // play after ten million records.
  for (int guard = 0; at + 6 <= b.size() && guard < 10000000; ++guard) {
    const std::uint64_t words = Le32(b, at);
    const unsigned function = Le16(b, at + 4);
    // A record's size counts words and includes its own three words of header. Anything smaller
    // would not move on through the file, and one larger than what is left ends the play; shapes
    // drawn so far remain.
    if (words < 3 || words * 2 > b.size() - at) break;
    // The parameters alone: a record of 5 words is 10 bytes, of which the last 4 are parameters.
    const Bytes r = b.subspan(at + 6, static_cast<std::size_t>(words * 2 - 6));
    const auto w = [&](std::size_t i) { return S16(r, 2 * i); };
    State& s = player.state();
    switch (function) {
      case 0x0000:
        return;
      case 0x0103:  // the mapping mode: anisotropic and isotropic scale by the extents
        s.scaled = w(0) == 7 || w(0) == 8;
        break;
      case 0x0106:
        s.winding = w(0) == 2;
        break;
      case 0x020B:
        // These records store y before x, so the two words are swapped here and in the cases
        // below.
        s.window_origin = {static_cast<double>(w(1)), static_cast<double>(w(0))};
        break;
      case 0x020C:
        s.window_extent = {static_cast<double>(w(1)), static_cast<double>(w(0))};
        break;
      case 0x020D:
        s.viewport_origin = {static_cast<double>(w(1)), static_cast<double>(w(0))};
        break;
      case 0x020E:
        s.viewport_extent = {static_cast<double>(w(1)), static_cast<double>(w(0))};
        break;
      case 0x02FA: {
        Object o;
        o.kind = Object::Kind::kPen;
        o.pen = MakePen(Le16(r, 0), std::abs(w(1)), Le32(r, 6));
        create(o);
        break;
      }
      case 0x02FC: {
        Object o;
        o.kind = Object::Kind::kBrush;
        o.brush = MakeBrush(Le16(r, 0), Le32(r, 2));
        create(o);
        break;
      }
      case 0x02FB:
      case 0x00F7:
      case 0x06FF:
      case 0x0142:
      case 0x01F9: {
        Object o;
        o.kind = Object::Kind::kOther;  // fonts, palettes, regions, patterns: a slot each
        create(o);
        break;
      }
      case 0x012D:
        if (static_cast<std::size_t>(Le16(r, 0)) < objects.size())
          player.Select(objects[Le16(r, 0)]);
        break;
      case 0x01F0:
        // The slot is emptied, not removed: the other objects keep their numbers, and create may
        // fill this one again.
        if (static_cast<std::size_t>(Le16(r, 0)) < objects.size()) objects[Le16(r, 0)] = Object{};
        break;
      case 0x001E:
        player.Save();
        break;
      case 0x0127:
        player.Restore(w(0));
        break;
      case 0x0214:
        s.position = {static_cast<double>(w(1)), static_cast<double>(w(0))};
        break;
      case 0x0213:
        player.LineTo(w(1), w(0));
        break;
      case 0x0324:
      case 0x0325: {
        // The count is cut to the points that fit in the record, four bytes each after the count
        // word.
        const std::size_t n = std::min<std::size_t>(Le16(r, 0), (r.size() - 2) / 4);
        Polygon p;
        for (std::size_t i = 0; i < n; ++i)
          p.push_back({static_cast<double>(w(1 + 2 * i)), static_cast<double>(w(2 + 2 * i))});
        player.Shape({p}, function == 0x0324);
        break;
      }
      case 0x0538: {
        const std::size_t polygons = Le16(r, 0);
        // Counted in words: the points begin after the number of polygons and one count for each.
        // With two polygons these are words 0 to 2, so the first point is at word 3.
        std::size_t point = 1 + polygons;
        std::vector<Polygon> all;
        for (std::size_t k = 0; k < polygons && 2 * point <= r.size(); ++k) {
          Polygon p;
          for (std::size_t i = 0;
               i < static_cast<std::size_t>(Le16(r, 2 + 2 * k)) && 2 * (point + 2) <= r.size();
               ++i, point += 2) {
            p.push_back({static_cast<double>(w(point)), static_cast<double>(w(point + 1))});
          }
          all.push_back(std::move(p));
        }
        player.Shape(all, true);
        break;
      }
      case 0x041B:
        // The words are bottom, right, top and left, in that order.
        player.Shape({{{double(w(3)), double(w(2))},
                       {double(w(1)), double(w(2))},
                       {double(w(1)), double(w(0))},
                       {double(w(3)), double(w(0))}}},
                     true);
        break;
      case 0x0418:
        player.Shape({Player::Ellipse(w(3), w(2), w(1), w(0))}, true);
        break;
      case 0x061C:
        player.Shape({Player::RoundRect(w(5), w(4), w(3), w(2), w(1), w(0))}, true);
        break;
      case 0x0F43:  // stretched bitmap: rop, usage, source and destination rectangles
        if (r.size() > 22)
          player.StretchDib(r.subspan(22), w(10), w(9), w(8), w(7), w(6), w(5), w(4), w(3));
        break;
      case 0x0B41:  // stretched bitmap without the colour usage word
        if (r.size() > 20)
          player.StretchDib(r.subspan(20), w(9), w(8), w(7), w(6), w(5), w(4), w(3), w(2));
        break;
      default:
        break;
    }
    at += static_cast<std::size_t>(words * 2);
  }
}

// The records of an enhanced metafile.
void PlayEmf(Player& player, Bytes b) {
  std::vector<Object>& objects = player.objects();
  objects.resize(std::min<std::size_t>(Le16(b, 48), 65535));
  // The header is itself the first record; its type has no case below, so it is passed over like
  // other records that are not played.
  std::size_t at = 0;
  for (int guard = 0; at + 8 <= b.size() && guard < 10000000; ++guard) {
    const std::uint32_t type = Le32(b, at), size = Le32(b, at + 4);
    // Sizes are in bytes here and include the eight bytes of type and size. A size below 8, not a
    // multiple of 4 or past the end ends the play with what is drawn so far.
    if (size < 8 || size % 4 != 0 || size > b.size() - at) break;
    const Bytes r = b.subspan(at + 8, size - 8);
    // The parameter with number i, counted in 32-bit values after the type and size.
    const auto l = [&](std::size_t i) { return static_cast<double>(S32(r, 4 * i)); };
    const auto s16 = [&](std::size_t at16) { return static_cast<double>(S16(r, at16)); };
    State& s = player.state();
    // The points of a poly record: 32-bit or 16-bit, after the bounds and the count.
    const auto points = [&](bool small, std::size_t first, std::size_t count) {
      Polygon p;
      const std::size_t unit = small ? 4 : 8;
      for (std::size_t i = 0; i < count && first + (i + 1) * unit <= r.size(); ++i) {
        const std::size_t q = first + i * unit;
        p.push_back(
            small ? Point{s16(q), s16(q + 2)}
                  : Point{static_cast<double>(S32(r, q)), static_cast<double>(S32(r, q + 4))});
      }
      return p;
    };
    // Outside a path a shape is drawn at once; inside one its polygons become figures of the path
    // and wait for the record that paints it.
    const auto shape = [&](const std::vector<Polygon>& polygons, bool closed) {
      if (!player.in_path) {
        player.Shape(polygons, closed);
        return;
      }
      for (const Polygon& p : polygons) player.path.push_back(p);
    };
    switch (type) {
      case 14:
        return;
      case 9:
        s.window_extent = {l(0), l(1)};
        break;
      case 10:
        s.window_origin = {l(0), l(1)};
        break;
      case 11:
        s.viewport_extent = {l(0), l(1)};
        break;
      case 12:
        s.viewport_origin = {l(0), l(1)};
        break;
      case 17:
        s.scaled = Le32(r, 0) == 7 || Le32(r, 0) == 8;
        break;
      case 19:
        s.winding = Le32(r, 0) == 2;
        break;
      case 33:
        player.Save();
        break;
      case 34:
        player.Restore(S32(r, 0));
        break;
      case 37: {
        const std::uint32_t index = Le32(r, 0);
        // The top bit marks a stock object, which has no slot in the table.
        if (index & 0x80000000u) {
          if (const auto stock = StockObject(index)) player.Select(*stock);
        } else if (index < objects.size()) {
          player.Select(objects[index]);
        }
        break;
      }
      case 40:
        if (Le32(r, 0) < objects.size()) objects[Le32(r, 0)] = Object{};
        break;
      case 38:
      case 95:
      case 39: {
        const std::uint32_t index = Le32(r, 0);
        if (index >= objects.size()) {
          if (index > 65535) break;
          // Here the records name their slot themselves, so the table grows to reach it: index 7
          // makes it 8 slots long. The limit of 65535 keeps one odd index from taking a great deal
          // of memory.
          objects.resize(index + 1);
        }
        Object o;
        if (type == 38) {
          o.kind = Object::Kind::kPen;
          o.pen = MakePen(Le32(r, 4), std::abs(l(2)), Le32(r, 16));
        } else if (type == 95) {
          o.kind = Object::Kind::kPen;
          o.pen = MakePen(Le32(r, 20), Le32(r, 24), Le32(r, 32));
          if (Le32(r, 28) == 1) o.pen.visible = false;  // a hollow brush draws nothing
        } else {
          o.kind = Object::Kind::kBrush;
          o.brush = MakeBrush(Le32(r, 4), Le32(r, 8));
        }
        objects[index] = o;
        break;
      }
      case 27:
        s.position = {l(0), l(1)};
        // Within a path a move begins a new figure at the new position.
        if (player.in_path) player.path.push_back({s.position});
        break;
      case 54:
        if (player.in_path) {
          // Within a path the line is only noted; the position still moves on, as LineTo would do.
          player.Figure().push_back({l(0), l(1)});
          s.position = {l(0), l(1)};
        } else {
          player.LineTo(l(0), l(1));
        }
        break;
      case 43:
        shape({{{l(0), l(1)}, {l(2), l(1)}, {l(2), l(3)}, {l(0), l(3)}}}, true);
        break;
      case 42:
        shape({Player::Ellipse(l(0), l(1), l(2), l(3))}, true);
        break;
      case 44:
        shape({Player::RoundRect(l(0), l(1), l(2), l(3), l(4), l(5))}, true);
        break;
      case 3:
      case 4:
      case 86:
      case 87:  // polygons and polylines
        // The points start at byte 20, after 16 bytes of bounds and a 4-byte count.
        shape({points(type >= 86, 20, Le32(r, 16))}, type == 3 || type == 86);
        break;
      case 2:
      case 85: {  // Bezier curves
        const Polygon c = points(type == 85, 20, Le32(r, 16));
        Polygon p;
        if (!c.empty()) p.push_back(c[0]);
        // Each curve starts where the one before ended and so adds three points: seven points make
        // two curves, at i = 1 and i = 4. Points left over at the end are not used.
        for (std::size_t i = 1; i + 2 < c.size(); i += 3)
          Player::Bezier(p, c[i - 1], c[i], c[i + 1], c[i + 2]);
        shape({p}, false);
        break;
      }
      case 6:
      case 89:
      case 5:
      case 88: {  // lines and curves on from the position
        const Polygon c = points(type >= 88, 20, Le32(r, 16));
        // The position leads the list, as these records hold only the points after it; the next
        // record goes on from the last of them.
        Polygon p{s.position};
        if (type == 6 || type == 89) {
          p.insert(p.end(), c.begin(), c.end());
        } else {
          // Bezier takes its points by value, so p.back() stays valid while the curve's pieces are
          // appended to the same polygon.
          for (std::size_t i = 0; i + 2 < c.size(); i += 3)
            Player::Bezier(p, p.back(), c[i], c[i + 1], c[i + 2]);
        }
        if (!p.empty()) s.position = p.back();
        if (player.in_path) {
          Polygon& figure = player.Figure();
          // A figure that already has points ends at the position, so the copy at the front of p
          // is left out there.
          figure.insert(figure.end(), p.begin() + (figure.empty() ? 0 : 1), p.end());
        } else {
          player.Shape({p}, false);
        }
        break;
      }
      case 8:
      case 91:
      case 7:
      case 90: {  // several polygons or polylines at once
        const std::size_t polygons = Le32(r, 16);
        // The points follow the table of counts: with two polygons that table fills bytes 24 to 31
        // and the first point is at 32.
        std::size_t first = 24 + 4 * polygons;
        std::vector<Polygon> all;
        for (std::size_t k = 0; k < polygons && 24 + 4 * (k + 1) <= r.size(); ++k) {
          const std::size_t n = Le32(r, 24 + 4 * k);
          all.push_back(points(type >= 90, first, n));
          // Moves on by the count the record states, 4 bytes for a small point and 8 for a large
          // one, so each polygon reads its own stretch.
          first += n * (type >= 90 ? 4 : 8);
        }
        shape(all, type == 8 || type == 91);
        break;
      }
      case 59:
        player.in_path = true;
        player.path.clear();
        break;
      case 60:
        // Ends the gathering only. The figures stay until a paint record uses them or a new path
        // begins.
        player.in_path = false;
        break;
      case 61:
        if (!player.path.empty()) player.path.emplace_back();
        break;
      case 62:
      case 63:
      case 64: {
        std::vector<Polygon> figures;
        for (const Polygon& p : player.path) {
          // Figures of fewer than two points, such as the ones begun by a move and never
          // continued, have nothing to draw.
          if (p.size() >= 2) figures.push_back(p);
        }
        const Pen pen = s.pen;
        const Brush brush = s.brush;
        // Type 62 only fills, 64 only outlines and 63 does both. The part not wanted is hidden for
        // this one call, and the copies taken above bring the pen and brush back.
        if (type == 62) s.pen.visible = false;
        if (type == 64) s.brush.visible = false;
        player.Shape(figures, true);
        s.pen = pen;
        s.brush = brush;
        player.path.clear();
        break;
      }
      case 81: {  // stretched bitmap: its info and bits lie in the record
        const std::uint32_t bmi = Le32(r, 40), bmi_size = Le32(r, 44), bits = Le32(r, 48),
                            bits_size = Le32(r, 52);
        // The offsets count from the start of the record, while r begins eight bytes later. The
        // bits must directly follow the info, because StretchDib takes both as one block and works
        // out for itself where the pixels start.
        if (bmi >= 8 && bits >= 8 && bmi - 8 + bmi_size <= r.size() &&
            bits - 8 + bits_size <= r.size() && bits - 8 == bmi - 8 + bmi_size) {
          player.StretchDib(r.subspan(bmi - 8, bmi_size + bits_size), l(4), l(5), l(16), l(17),
                            S32(r, 24), S32(r, 28), S32(r, 32), S32(r, 36));
        }
        break;
      }
      default:
        break;
    }
    at += size;
  }
}

DecodeResult DecodeRows(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                        PictureRowSink& sink) {
  const Bytes bytes = file.Bytes();
  const bool emf = sniff.format == PictureFormat::kEmf;
  const bool placeable = !emf && Le32(bytes, 0) == 0x9AC6CDD7;
  // The placeable header is 22 bytes long; after it comes an ordinary metafile, which PlayWmf
  // reads from its own start.
  const Bytes records = placeable ? bytes.subspan(22) : bytes;
  // The picture's size (at 96 dots an inch), and the rectangle of the records' device
  // units it shows.
  std::int64_t width = sniff.width.value_or(0), height = sniff.height.value_or(0);
  Point origin{0, 0}, extent{1, 1};
  if (emf) {
    const double frame[4] = {double(S32(bytes, 24)), double(S32(bytes, 28)), double(S32(bytes, 32)),
                             double(S32(bytes, 36))};
    const double device_w = S32(bytes, 72), device_h = S32(bytes, 76);
    const double mm_w = S32(bytes, 80), mm_h = S32(bytes, 84);
    if (device_w <= 0 || device_h <= 0 || mm_w <= 0 || mm_h <= 0) {
      return Refused("damaged picture: the enhanced metafile's reference device has no size");
    }
    // The frame (hundredths of a millimetre) in the reference device's pixels.
    origin = {frame[0] * device_w / (mm_w * 100), frame[1] * device_h / (mm_h * 100)};
    // For example, a frame 10000 wide is 100 mm; on a device of 1920 pixels and 480 mm that is
    // 10000 * 1920 / 48000 = 400 device units.
    extent = {(frame[2] - frame[0]) * device_w / (mm_w * 100),
              (frame[3] - frame[1]) * device_h / (mm_h * 100)};
  } else if (placeable) {
    // The placeable header holds the left, top, right and bottom edges, so the extent is a
    // difference and may be negative when the edges are turned round.
    origin = {double(S16(bytes, 6)), double(S16(bytes, 8))};
    extent = {double(S16(bytes, 10) - S16(bytes, 6)), double(S16(bytes, 12) - S16(bytes, 8))};
  } else {
    // A bare metafile: its window, one unit a pixel, from its first window records.
    std::size_t at = Le16(records, 2) * 2;
    // Looks through at most 64 records without playing them. Of several window records the last
    // one found counts.
    for (int n = 0; n < 64 && at + 6 <= records.size(); ++n) {
      const std::uint64_t words = Le32(records, at);
      if (words < 3) break;
      const unsigned function = Le16(records, at + 4);
      if (function == 0x020B) origin = {double(S16(records, at + 8)), double(S16(records, at + 6))};
      if (function == 0x020C) extent = {double(S16(records, at + 8)), double(S16(records, at + 6))};
      at += static_cast<std::size_t>(words * 2);
    }
    // The size is taken without sign, but the extent keeps its own: a negative one gives a
    // negative scale below, which turns the drawing the right way round.
    width = static_cast<std::int64_t>(std::abs(extent.x));
    height = static_cast<std::int64_t>(std::abs(extent.y));
  }
  if (std::string refused = CheckPictureSize(width, height, limits); !refused.empty()) {
    return Refused(refused);
  }
  // The extent is the divisor of the scale from device units to pixels.
  if (extent.x == 0 || extent.y == 0) return Refused("damaged picture: the metafile has no extent");
  // The shapes are drawn at the fitted size straight away; nothing is drawn larger and shrunk
  // afterwards.
  const auto [fw, fh] = limits.fit_inside ? FittedInside(width, height, limits)
                                          : std::pair<std::int64_t, std::int64_t>{width, height};
  // Four bytes a pixel for the canvas, checked before it is allocated.
  if (std::string memory = CheckPictureMemory(fw, fh, fw * fh * 4, limits); !memory.empty()) {
    return Refused(memory);
  }
  Canvas canvas(static_cast<std::int32_t>(fw), static_cast<std::int32_t>(fh));
  // The rectangle's corner becomes pixel (0, 0) and its extent spans the whole canvas: 400 device
  // units on 200 pixels give a scale of 0.5.
  Player player(canvas, origin,
                {static_cast<double>(fw) / extent.x, static_cast<double>(fh) / extent.y});
  if (emf) {
    PlayEmf(player, bytes);
  } else {
    // A metafile's window is mapped onto the picture (its frame, or its own window): the
    // records' logical units go there until they set another mapping.
    State& s = player.state();
    // With window and viewport alike the mapping first changes nothing. When the records then set
    // only a window of their own, the viewport still covers the picture, so that window fills it.
    s.window_origin = s.viewport_origin = origin;
    s.window_extent = s.viewport_extent = extent;
    s.scaled = true;
    PlayWmf(player, records);
  }
  BandedRows out(sink, limits, canvas.Width(), canvas.Height(), true);
  // The finished canvas goes out from top to bottom, colours and alpha apart. When the sink wants
  // no more rows the loop ends early.
  for (std::int32_t y = 0; y < canvas.Height(); ++y) {
    SplitBgra(canvas.Row(y), canvas.Width(), out.Pixels(), out.Alpha());
    if (!out.Done()) break;
  }
  DecodeResult r = out.Result();
  // How large the picture was drawn against its full width, in eighths and rounded: 400 of 800
  // pixels give (3200 + 400) / 800 = 4, one half.
  r.picture.scale_eighths = static_cast<std::int32_t>((fw * 8 + width / 2) / width);
  return r;
}

}  // namespace

CodecAnswer DecodeMetafile(PictureSource& file, const PictureSniff& sniff,
                           const DecodeLimits& limits, PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeRows(file, sniff, limits, rows); });
}

}  // namespace velora::platform
