// Regions as bands of spans: building from rectangles and shapes, set operations.
#include "transitions/region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "transitions/wide_math.h"

namespace velora::transitions {

namespace {

constexpr std::int32_t kMin = -Region::kCoordLimit;
constexpr std::int32_t kMax = Region::kCoordLimit;

constexpr std::int32_t Clamp(std::int64_t v) {
  return static_cast<std::int32_t>(v < kMin ? kMin : (v > kMax ? kMax : v));
}

Rect ClampRect(const Rect& r) {
  const Rect n = r.Normalized();
  return {Clamp(n.left), Clamp(n.top), Clamp(n.right), Clamp(n.bottom)};
}

bool SameSpans(const Span* a, const Span* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Span and band arrays of dropped regions, kept per thread for the next regions built on
// it. Only arrays worth keeping are kept (small ones cost little to allocate, huge ones
// would hold memory for good), and only a few of each kind.
constexpr std::size_t kPoolSlots = 4;
constexpr std::size_t kPoolMinBytes = 4096;
constexpr std::size_t kPoolMaxBytes = std::size_t{4} << 20;

template <typename T>
struct Shelf {
  std::array<std::vector<T>, kPoolSlots> slots;

  // The kept array with the largest capacity (empty when none is kept).
  std::vector<T> Take() {
    std::vector<T>* best = nullptr;
    for (auto& v : slots) {
      if (v.capacity() != 0 && (!best || v.capacity() > best->capacity())) best = &v;
    }
    return best ? std::move(*best) : std::vector<T>();
  }

  void Put(std::vector<T>& v) {
    const std::size_t bytes = v.capacity() * sizeof(T);
    if (bytes < kPoolMinBytes || bytes > kPoolMaxBytes) return;
    std::vector<T>* smallest = &slots[0];
    for (auto& s : slots) {
      if (s.capacity() < smallest->capacity()) smallest = &s;
    }
    if (smallest->capacity() >= v.capacity()) return;
    v.clear();
    smallest->swap(v);
  }
};

}  // namespace

struct Region::Pool {
  Shelf<Span> spans;
  Shelf<BandRec> bands;

  // Null once the thread's pool is gone (regions destroyed after it just free their
  // storage), and never recreated then.
  static Pool* Get() {
    thread_local bool gone = false;
    if (gone) return nullptr;
    thread_local struct Holder {
      Pool pool;
      bool* gone_flag;
      ~Holder() { *gone_flag = true; }
    } holder{Pool{}, &gone};
    return &holder.pool;
  }
};

Region::~Region() {
  Recycle();
}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    Recycle();
    bands_ = std::move(other.bands_);
    spans_ = std::move(other.spans_);
  }
  return *this;
}

void Region::Recycle() noexcept {
  if (spans_.capacity() == 0 && bands_.capacity() == 0) return;
  if (Pool* pool = Pool::Get()) {
    pool->spans.Put(spans_);
    pool->bands.Put(bands_);
  }
}

void Region::Reserve() {
  if (spans_.capacity() != 0 && bands_.capacity() != 0) return;
  if (Pool* pool = Pool::Get()) {
    if (spans_.capacity() == 0) spans_ = pool->spans.Take();
    if (bands_.capacity() == 0) bands_ = pool->bands.Take();
  }
}

// Appends bands in top-to-bottom order and keeps the region canonical: a band whose
// spans equal those of the band right above it (and touching it) extends that band.
class RegionBuilder {
 public:
  explicit RegionBuilder(Region& out) : out_(out) {
    out_.bands_.clear();
    out_.spans_.clear();
    out_.Reserve();
  }

  // The spans of the new band are the ones appended to Spans() since the last call.
  std::vector<Span>& Spans() { return out_.spans_; }

  void CloseBand(std::int32_t top, std::int32_t bottom) {
    auto& bands = out_.bands_;
    auto& spans = out_.spans_;
    const std::uint32_t first = bands.empty() ? 0 : bands.back().first + bands.back().count;
    const std::uint32_t count = static_cast<std::uint32_t>(spans.size()) - first;
    if (count == 0 || top >= bottom) {
      spans.resize(first);
      return;
    }
    if (!bands.empty()) {
      Region::BandRec& last = bands.back();
      if (last.bottom == top && last.count == count &&
          SameSpans(spans.data() + last.first, spans.data() + first, count)) {
        last.bottom = bottom;
        spans.resize(first);
        return;
      }
    }
    bands.push_back({top, bottom, first, count});
  }

  void AddBand(std::int32_t top, std::int32_t bottom, const Span* s, std::size_t n) {
    out_.spans_.insert(out_.spans_.end(), s, s + n);
    CloseBand(top, bottom);
  }

 private:
  Region& out_;
};

namespace {

// The pixel columns [x0, x1) of row y inside the ellipse in the normalised box b
// (width and height > 0); false when the row has none. See the rule in region.h.
bool EllipseRow(const Rect& b, std::int64_t y, std::int64_t& x0, std::int64_t& x1) {
  const std::int64_t w = b.Width(), h = b.Height();
  std::int64_t dy = 2 * y + 1 - (std::int64_t{b.top} + b.bottom);
  if (dy < 0) dy = -dy;
  if (dy > h) return false;
  // Largest m with m^2 * h^2 <= w^2 * (h^2 - dy^2): the reach of 2x + 1 - l - r.
  const detail::U128 bound = detail::Mul64(static_cast<std::uint64_t>(w * w),
                                           static_cast<std::uint64_t>((h - dy) * (h + dy)));
  auto fits = [&](std::int64_t m) {
    const auto mh = static_cast<std::uint64_t>(m * h);
    return detail::Mul64(mh, mh) <= bound;
  };
  const double est = static_cast<double>(w) *
                     std::sqrt(static_cast<double>(h - dy) * static_cast<double>(h + dy)) /
                     static_cast<double>(h);
  std::int64_t m = std::clamp<std::int64_t>(static_cast<std::int64_t>(est), 0, w);
  while (m > 0 && !fits(m)) --m;
  while (m < w && fits(m + 1)) ++m;
  const std::int64_t sum = std::int64_t{b.left} + b.right - 1;
  x0 = detail::CeilDiv(sum - m, 2);
  x1 = detail::FloorDiv(sum + m, 2) + 1;
  return x0 < x1;
}

struct Edge {
  std::int64_t x0, y0, dx, dy;  // dy != 0
  std::int32_t top, bottom;     // rows it crosses: top <= y < bottom
  std::int32_t dir;             // +1 downwards, -1 upwards
  // While the edge is active: its column at the current row (see StartEdge) kept as the
  // quotient `col` and remainder `rem` of num / den rounded up (num = col·den − rem,
  // 0 <= rem < den), and how num moves from one row to the next, as step_q·den + step_r.
  std::int64_t col = 0, rem = 0, den = 1, step_q = 0, step_r = 0;
};

// Makes the edge active at row y: its column there and its step per row, so that the
// following rows cost an add and a compare instead of a division each. The column is the
// first pixel whose centre (plus an infinitely small step to the right) lies to the right
// of the edge's crossing with row y's centre line:
//   x + 1/2 >= x0 + (y + 1/2 - y0) * dx / dy
//   <=> x >= ((2 x0 - 1) * dy + (2y + 1 - 2 y0) * dx) / (2 dy)
void StartEdge(Edge& e, std::int64_t y) {
  std::int64_t num = (2 * e.x0 - 1) * e.dy + (2 * y + 1 - 2 * e.y0) * e.dx;
  std::int64_t den = 2 * e.dy;
  std::int64_t step = 2 * e.dx;
  if (den < 0) {
    num = -num;
    den = -den;
    step = -step;
  }
  e.den = den;
  e.col = detail::CeilDiv(num, den);
  e.rem = e.col * den - num;
  e.step_q = detail::FloorDiv(step, den);
  e.step_r = step - e.step_q * den;
}

// Moves an active edge on to the next row.
inline void StepEdge(Edge& e) {
  e.col += e.step_q;
  e.rem -= e.step_r;
  if (e.rem < 0) {
    ++e.col;
    e.rem += e.den;
  }
}

void AddClampedSpan(std::vector<Span>& out, std::int64_t a, std::int64_t b, const Rect& lim) {
  a = std::max<std::int64_t>(a, lim.left);
  b = std::min<std::int64_t>(b, lim.right);
  if (a < b) out.push_back({static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)});
}

// Span-wise boolean operation of two canonical span lists, appended to `out`.
template <typename Op>
void CombineSpans(std::span<const Span> a, std::span<const Span> b, Op op, std::vector<Span>& out) {
  constexpr std::int32_t kEnd = std::numeric_limits<std::int32_t>::max();
  std::size_t i = 0, j = 0;
  bool in_a = false, in_b = false, in_out = false;
  std::int32_t start = 0;
  for (;;) {
    const std::int32_t xa = i < a.size() ? (in_a ? a[i].right : a[i].left) : kEnd;
    const std::int32_t xb = j < b.size() ? (in_b ? b[j].right : b[j].left) : kEnd;
    const std::int32_t x = std::min(xa, xb);
    if (x == kEnd) break;
    if (xa == x) {
      if (in_a) ++i;
      in_a = !in_a;
    }
    if (xb == x) {
      if (in_b) ++j;
      in_b = !in_b;
    }
    const bool now = op(in_a, in_b);
    if (now != in_out) {
      if (now) {
        start = x;
      } else {
        out.push_back({start, x});
      }
      in_out = now;
    }
  }
}

// The union of two canonical span lists, appended to `out`: a merge by left edge that
// joins spans which overlap or touch.
void OrSpans(std::span<const Span> a, std::span<const Span> b, std::vector<Span>& out) {
  if (a.empty() || b.empty()) {
    out.insert(out.end(), a.empty() ? b.begin() : a.begin(), a.empty() ? b.end() : a.end());
    return;
  }
  std::size_t i = 0, j = 0;
  Span cur = a[0].left <= b[0].left ? a[i++] : b[j++];
  while (i < a.size() || j < b.size()) {
    const Span& s = (j == b.size() || (i < a.size() && a[i].left <= b[j].left)) ? a[i++] : b[j++];
    if (s.left <= cur.right) {
      cur.right = std::max(cur.right, s.right);
    } else {
      out.push_back(cur);
      cur = s;
    }
  }
  out.push_back(cur);
}

// The intersection of two canonical span lists, appended to `out`. Pieces never touch:
// consecutive ones lie in different spans of the list whose span ended first.
void AndSpans(std::span<const Span> a, std::span<const Span> b, std::vector<Span>& out) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::int32_t l = std::max(a[i].left, b[j].left);
    const std::int32_t r = std::min(a[i].right, b[j].right);
    if (l < r) out.push_back({l, r});
    if (a[i].right < b[j].right) {
      ++i;
    } else {
      ++j;
    }
  }
}

template <typename Op>
struct GenericMerge {
  Op op;
  void operator()(std::span<const Span> a, std::span<const Span> b, std::vector<Span>& out) const {
    CombineSpans(a, b, op, out);
  }
};
template <typename Op>
GenericMerge(Op) -> GenericMerge<Op>;

// How many more columns than bands a rectangle spans before the sweep keeps it whole
// rather than counting it per column.
constexpr std::uint32_t kWideSlack = 4;

// A run of columns [lo, hi) by rank.
struct IndexSpan {
  std::uint32_t lo;
  std::uint32_t hi;
};

// The distinct values of a list of coordinates, sorted, and the rank of each listed value
// among them. Values spread over a range not much wider than their count are counted into
// a table over the range; widely spread ones are sorted.
struct CoordRanks {
  std::vector<std::int32_t> values;
  std::vector<std::uint32_t> ranks;
  std::vector<std::uint32_t> table;
  std::vector<std::uint64_t> keyed;

  // Ranks the 2n values get(0) .. get(2n - 1).
  template <typename Get>
  void Rank(std::size_t n, Get get) {
    const std::size_t count = 2 * n;
    std::int32_t min = get(0), max = min;
    for (std::size_t i = 1; i < count; ++i) {
      const std::int32_t v = get(i);
      min = std::min(min, v);
      max = std::max(max, v);
    }
    values.clear();
    ranks.resize(count);
    const std::size_t range = static_cast<std::size_t>(std::int64_t{max} - min) + 1;
    if (range <= 4 * count + 4096) {
      constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
      table.assign(range, kUnused);
      for (std::size_t i = 0; i < count; ++i) table[static_cast<std::size_t>(get(i) - min)] = 0;
      for (std::size_t v = 0; v < range; ++v) {
        if (table[v] == kUnused) continue;
        table[v] = static_cast<std::uint32_t>(values.size());
        values.push_back(static_cast<std::int32_t>(min + static_cast<std::int64_t>(v)));
      }
      for (std::size_t i = 0; i < count; ++i) {
        ranks[i] = table[static_cast<std::size_t>(get(i) - min)];
      }
      return;
    }
    // Offset value in the high half, list position in the low half.
    keyed.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      keyed[i] = (static_cast<std::uint64_t>(get(i) - min) << 32) | i;
    }
    std::sort(keyed.begin(), keyed.end());
    for (const std::uint64_t k : keyed) {
      const auto v = static_cast<std::int32_t>(min + static_cast<std::int64_t>(k >> 32));
      if (values.empty() || values.back() != v) values.push_back(v);
      ranks[static_cast<std::size_t>(k & 0xffffffffu)] =
          static_cast<std::uint32_t>(values.size() - 1);
    }
  }
};

// Writes to `out` the covered runs after the cover counts changed inside the column
// stretches `dirty` (sorted by start, possibly overlapping), given the runs `cur` from
// before; returns their number. A run that reaches or touches a changed stretch is
// recounted with it; the columns just outside each recounted stretch are uncovered before
// and after, so recounted runs never join the kept ones. `out` must have room for every
// run the columns can hold (half their number, rounded up).
std::size_t RecountRuns(const std::int32_t* cover, std::span<const IndexSpan> dirty,
                        std::span<const IndexSpan> cur, IndexSpan* out) {
  IndexSpan* o = out;
  std::size_t i = 0, j = 0;
  while (j < dirty.size()) {
    const std::size_t kept = i;
    while (i < cur.size() && cur[i].hi < dirty[j].lo) ++i;
    o = std::copy(cur.data() + kept, cur.data() + i, o);
    std::uint32_t from = dirty[j].lo;
    if (i < cur.size() && cur[i].lo < from) from = cur[i].lo;
    std::uint32_t to = dirty[j++].hi;
    for (bool grew = true; grew;) {
      grew = false;
      for (; i < cur.size() && cur[i].lo <= to; ++i) to = std::max(to, cur[i].hi);
      for (; j < dirty.size() && dirty[j].lo <= to; ++j) {
        to = std::max(to, dirty[j].hi);
        grew = true;
      }
    }
    for (std::uint32_t c = from; c < to;) {
      while (c < to && cover[c] == 0) ++c;
      if (c == to) break;
      const std::uint32_t run = c;
      while (c < to && cover[c] != 0) ++c;
      *o++ = {run, c};
    }
  }
  o = std::copy(cur.data() + i, cur.data() + cur.size(), o);
  return static_cast<std::size_t>(o - out);
}

template <typename Merge>
void CombineInto(const Region& a, const Region& b, Merge merge, bool keep_a_alone,
                 bool keep_b_alone, RegionBuilder& builder) {
  const std::size_t na = a.BandCount(), nb = b.BandCount();
  std::size_t ia = 0, ib = 0;
  constexpr std::int32_t kEnd = std::numeric_limits<std::int32_t>::max();
  std::int32_t y = std::min(na ? a.BandAt(0).top : kEnd, nb ? b.BandAt(0).top : kEnd);
  const std::span<const Span> none;
  auto& spans = builder.Spans();
  while (ia < na || ib < nb) {
    if (ia == na && !keep_b_alone) break;
    if (ib == nb && !keep_a_alone) break;
    const Region::Band ba = ia < na ? a.BandAt(ia) : Region::Band{kEnd, kEnd, none};
    const Region::Band bb = ib < nb ? b.BandAt(ib) : Region::Band{kEnd, kEnd, none};
    const bool in_a = ba.top <= y, in_b = bb.top <= y;
    std::int32_t next = std::min(in_a ? ba.bottom : ba.top, in_b ? bb.bottom : bb.top);
    if (in_a && in_b) {
      merge(ba.spans, bb.spans, spans);
    } else if (in_a && keep_a_alone) {
      spans.insert(spans.end(), ba.spans.begin(), ba.spans.end());
    } else if (in_b && keep_b_alone) {
      spans.insert(spans.end(), bb.spans.begin(), bb.spans.end());
    }
    builder.CloseBand(y, next);
    y = next;
    if (ia < na && ba.bottom == y) ++ia;
    if (ib < nb && bb.bottom == y) ++ib;
  }
}

}  // namespace

Region Region::FromRect(const Rect& rect) {
  Region r;
  const Rect c = ClampRect(rect);
  if (!c.Empty()) {
    r.spans_.push_back({c.left, c.right});
    r.bands_.push_back({c.top, c.bottom, 0, 1});
  }
  return r;
}

Region Region::FromRects(std::span<const Rect> rects) {
  // Working arrays kept per thread: a style rebuilds its region from thousands of
  // rectangles every frame.
  thread_local struct {
    std::vector<Rect> list;
    CoordRanks xr, yr;
    std::vector<std::uint32_t> bucket_start, events;
    std::vector<std::int32_t> cover;
    std::vector<IndexSpan> cur, next, dirty, wide;
  } work;
  std::vector<Rect>& list = work.list;
  list.clear();
  for (const Rect& r : rects) {
    const Rect c = ClampRect(r);
    if (!c.Empty()) list.push_back(c);
  }
  if (list.size() <= 1) return list.empty() ? Region() : FromRect(list[0]);

  // Both axes in ranks of their distinct edges: column k is the stretch between the k-th
  // and the next distinct x edge, and every distinct y edge starts a band (or ends the
  // last one).
  const std::size_t n = list.size();
  work.xr.Rank(n, [&](std::size_t i) { return i % 2 ? list[i / 2].right : list[i / 2].left; });
  work.yr.Rank(n, [&](std::size_t i) { return i % 2 ? list[i / 2].bottom : list[i / 2].top; });
  const std::vector<std::int32_t>& xs = work.xr.values;
  const std::vector<std::int32_t>& ys = work.yr.values;
  const std::vector<std::uint32_t>& xrank = work.xr.ranks;
  const std::vector<std::uint32_t>& yrank = work.yr.ranks;

  // The rectangles' starts and ends bucketed by row edge: event 2i + 1 adds rectangle i,
  // event 2i removes it.
  std::vector<std::uint32_t>& start = work.bucket_start;
  std::vector<std::uint32_t>& events = work.events;
  start.assign(ys.size() + 1, 0);
  for (std::size_t e = 0; e < 2 * n; ++e) ++start[yrank[e] + 1];
  for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  events.resize(2 * n);
  for (std::size_t e = 0; e < 2 * n; ++e) {
    const std::uint32_t edge = static_cast<std::uint32_t>(e);
    events[start[yrank[e]]++] = (edge & ~1u) | (1u - (edge & 1u));
  }
  // start[k] now ends bucket k, so bucket k is [start[k - 1], start[k]).

  // Sweep from top to bottom. A rectangle that spans more columns than bands is kept in
  // `wide`, a list of the current ones sorted by start column, and joins the output band
  // by band. The others are counted per column in `cover`, and `cur` holds the columns
  // they cover as runs; a row edge changes only the columns its narrow rectangles span, so
  // only the runs in and next to those columns are recounted. So a rectangle costs in
  // proportion to its shorter side (in edges), however many cross it.
  // The hot loops work on plain pointers into arrays sized once for the most runs the
  // columns can hold.
  const std::size_t max_runs = xs.size() / 2 + 1;
  work.cover.assign(xs.size(), 0);
  work.cur.resize(max_runs);
  work.next.resize(max_runs);
  std::int32_t* const cover = work.cover.data();
  IndexSpan* cur = work.cur.data();
  IndexSpan* next = work.next.data();
  std::size_t cur_count = 0;
  std::vector<IndexSpan>& dirty = work.dirty;
  std::vector<IndexSpan>& wide = work.wide;
  wide.clear();
  auto by_start = [](const IndexSpan& x, const IndexSpan& y) {
    return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
  };
  Region out;
  RegionBuilder builder(out);
  std::vector<Span>& spans = builder.Spans();
  std::uint32_t e = 0;
  for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
    // Apply the row edge's starts and ends, noting the column stretches they change.
    std::uint32_t lo = std::numeric_limits<std::uint32_t>::max(), hi = 0;
    std::size_t width = 0;
    dirty.clear();
    for (; e < start[k]; ++e) {
      const std::uint32_t ev = events[e];
      const std::uint32_t r = ev / 2;
      const bool adds = (ev & 1u) != 0;
      const IndexSpan cols{xrank[2 * r], xrank[2 * r + 1]};
      if (cols.hi - cols.lo > yrank[2 * r + 1] - yrank[2 * r] + kWideSlack) {
        const auto at = std::lower_bound(wide.begin(), wide.end(), cols, by_start);
        if (adds) {
          wide.insert(at, cols);
        } else {
          wide.erase(at);  // it is there: it was added at an earlier edge
        }
        continue;
      }
      const std::int32_t delta = adds ? 1 : -1;
      for (std::uint32_t c = cols.lo; c < cols.hi; ++c) cover[c] += delta;
      dirty.push_back(cols);
      lo = std::min(lo, cols.lo);
      hi = std::max(hi, cols.hi);
      width += cols.hi - cols.lo;
    }
    if (lo < hi) {
      // Few narrow changes far apart are recounted each on its own; otherwise the whole
      // stretch from the first to the last is recounted at once, which costs no more than
      // applying the changes did.
      if (hi - lo <= 2 * width + 64) {
        dirty.assign(1, {lo, hi});
      } else {
        std::sort(dirty.begin(), dirty.end(), by_start);
      }
      cur_count = RecountRuns(cover, dirty, {cur, cur_count}, next);
      std::swap(cur, next);
    }
    if (cur_count == 0 && wide.empty()) continue;
    // Room for every run and wide rectangle; the band keeps what it uses.
    const std::size_t first = spans.size();
    spans.resize(first + cur_count + wide.size());
    Span* o = spans.data() + first;
    if (wide.empty()) {
      for (std::size_t i = 0; i < cur_count; ++i) *o++ = {xs[cur[i].lo], xs[cur[i].hi]};
    } else {
      // Both lists by start column; runs that overlap or touch join.
      std::size_t i = 0, j = 0;
      IndexSpan run = cur_count != 0 && cur[0].lo <= wide[0].lo ? cur[i++] : wide[j++];
      while (i < cur_count || j < wide.size()) {
        const IndexSpan& s =
            (j == wide.size() || (i < cur_count && cur[i].lo <= wide[j].lo)) ? cur[i++] : wide[j++];
        if (s.lo <= run.hi) {
          run.hi = std::max(run.hi, s.hi);
        } else {
          *o++ = {xs[run.lo], xs[run.hi]};
          run = s;
        }
      }
      *o++ = {xs[run.lo], xs[run.hi]};
    }
    spans.resize(static_cast<std::size_t>(o - spans.data()));
    builder.CloseBand(ys[k], ys[k + 1]);
  }
  return out;
}

BandedRegionBuilder::BandedRegionBuilder(std::span<const std::int32_t> edges) {
  edges_.reserve(edges.size());
  for (const std::int32_t e : edges) {
    if (!edges_.empty() && e < edges_.back()) {
      throw std::invalid_argument("band edges must not decrease");
    }
    edges_.push_back(Clamp(e));
  }
  bands_.resize(edges_.empty() ? 0 : edges_.size() - 1);
}

void BandedRegionBuilder::Add(std::size_t band, std::int32_t left, std::int32_t right) {
  if (band >= bands_.size()) throw std::out_of_range("no such band");
  const std::int32_t l = Clamp(left), r = Clamp(right);
  if (l >= r) return;
  Band& b = bands_[band];
  if (!b.spans.empty()) {
    Span& last = b.spans.back();
    if (l < last.left) {
      b.in_order = false;
    } else if (l <= last.right) {
      last.right = std::max(last.right, r);
      return;
    }
  }
  b.spans.push_back({l, r});
}

Region BandedRegionBuilder::Build() {
  Region out;
  RegionBuilder builder(out);
  auto& spans = builder.Spans();
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    std::vector<Span>& own = bands_[i].spans;
    if (own.empty() || edges_[i] == edges_[i + 1]) continue;
    if (bands_[i].in_order) {
      spans.insert(spans.end(), own.begin(), own.end());
    } else {
      std::sort(own.begin(), own.end(),
                [](const Span& a, const Span& b) { return a.left < b.left; });
      Span run = own.front();
      for (const Span& s : own) {
        if (s.left <= run.right) {
          run.right = std::max(run.right, s.right);
        } else {
          spans.push_back(run);
          run = s;
        }
      }
      spans.push_back(run);
    }
    builder.CloseBand(edges_[i], edges_[i + 1]);
  }
  return out;
}

Region Region::Ellipse(const Rect& box, const Rect& limit) {
  Region out;
  const Rect b = ClampRect(box);
  const Rect lim = ClampRect(limit);
  if (b.Empty()) return out;
  RegionBuilder builder(out);
  const std::int32_t y0 = std::max(b.top, lim.top), y1 = std::min(b.bottom, lim.bottom);
  for (std::int32_t y = y0; y < y1; ++y) {
    std::int64_t x0, x1;
    if (EllipseRow(b, y, x0, x1)) AddClampedSpan(builder.Spans(), x0, x1, lim);
    builder.CloseBand(y, y + 1);
  }
  return out;
}

Region Region::RoundRect(const Rect& box, std::int32_t corner_width, std::int32_t corner_height,
                         const Rect& limit) {
  const Rect b = ClampRect(box);
  const Rect lim = ClampRect(limit);
  const std::int64_t cw = std::min<std::int64_t>(std::abs(std::int64_t{corner_width}), b.Width());
  const std::int64_t ch = std::min<std::int64_t>(std::abs(std::int64_t{corner_height}), b.Height());
  if (cw == 0 || ch == 0) return FromRect(Intersect(b, lim));
  Region out;
  RegionBuilder builder(out);
  const std::int64_t l = b.left, t = b.top, r = b.right, bt = b.bottom;
  // First column past the left corner zone and end of the columns before the right one.
  const std::int64_t mid_left = detail::CeilDiv(2 * l + cw - 1, 2);
  const std::int64_t mid_right = detail::FloorDiv(2 * r - cw - 1, 2) + 1;
  const std::int32_t y0 = std::max(b.top, lim.top), y1 = std::min(b.bottom, lim.bottom);
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::int64_t cy = 2 * std::int64_t{y} + 1;
    std::int64_t from = l, to = r;
    std::int64_t etop = 0;
    bool corner = true;
    if (cy < 2 * t + ch) {
      etop = t;
    } else if (cy > 2 * bt - ch) {
      etop = bt - ch;
    } else {
      corner = false;
    }
    if (corner) {
      const Rect left_box{static_cast<std::int32_t>(l), static_cast<std::int32_t>(etop),
                          static_cast<std::int32_t>(l + cw), static_cast<std::int32_t>(etop + ch)};
      const Rect right_box{static_cast<std::int32_t>(r - cw), static_cast<std::int32_t>(etop),
                           static_cast<std::int32_t>(r), static_cast<std::int32_t>(etop + ch)};
      std::int64_t a0, a1, b0, b1;
      from = EllipseRow(left_box, y, a0, a1) ? a0 : mid_left;
      to = EllipseRow(right_box, y, b0, b1) ? b1 : mid_right;
    }
    if (from < to) AddClampedSpan(builder.Spans(), from, to, lim);
    builder.CloseBand(y, y + 1);
  }
  return out;
}

Region Region::Polygon(std::span<const Point> points, const Rect& limit) {
  const std::int32_t count = static_cast<std::int32_t>(points.size());
  return PolyPolygon(points, std::span<const std::int32_t>(&count, 1), limit);
}

Region Region::PolyPolygon(std::span<const Point> points, std::span<const std::int32_t> counts,
                           const Rect& limit) {
  std::vector<Edge> edges;
  std::size_t base = 0;
  for (const std::int32_t n : counts) {
    if (n < 0 || static_cast<std::size_t>(n) > points.size() - base) {
      throw std::invalid_argument("polygon counts exceed the points");
    }
    if (n >= 3) {
      for (std::int32_t i = 0; i < n; ++i) {
        const Point& p = points[base + i];
        const Point& q = points[base + (i + 1) % n];
        const std::int32_t px = Clamp(p.x), py = Clamp(p.y), qx = Clamp(q.x), qy = Clamp(q.y);
        if (py == qy) continue;
        Edge e{px,
               py,
               std::int64_t{qx} - px,
               std::int64_t{qy} - py,
               std::min(py, qy),
               std::max(py, qy),
               qy > py ? 1 : -1};
        edges.push_back(e);
      }
    }
    base += static_cast<std::size_t>(n);
  }
  Region out;
  if (edges.empty()) return out;
  const Rect lim = ClampRect(limit);
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
  std::int32_t ymax = kMin;
  for (const Edge& e : edges) ymax = std::max(ymax, e.bottom);
  RegionBuilder builder(out);
  // The active edges are kept in the order of their columns: from one row to the next
  // that order changes little, so an insertion sort restores it in about one pass.
  std::vector<Edge*> active;
  std::vector<std::pair<std::int64_t, std::int32_t>> crossings;
  std::size_t next = 0;
  std::int32_t y = std::max(edges.front().top, lim.top);
  const std::int32_t y_end = std::min(ymax, lim.bottom);
  while (y < y_end) {
    // Every active edge was started or stepped at the row before y (rows are skipped
    // only when no edge is active).
    for (Edge* e : active) StepEdge(*e);
    while (next < edges.size() && edges[next].top <= y) {
      if (edges[next].bottom > y) {
        StartEdge(edges[next], y);
        active.push_back(&edges[next]);
      }
      ++next;
    }
    std::erase_if(active, [y](const Edge* e) { return e->bottom <= y; });
    if (active.empty()) {
      if (next == edges.size()) break;
      y = std::max(y + 1, edges[next].top);  // no edge crosses the rows in between
      continue;
    }
    for (std::size_t i = 1; i < active.size(); ++i) {
      Edge* e = active[i];
      std::size_t j = i;
      for (; j > 0 && active[j - 1]->col > e->col; --j) active[j] = active[j - 1];
      active[j] = e;
    }
    crossings.clear();
    for (const Edge* e : active) crossings.emplace_back(e->col, e->dir);
    auto& spans = builder.Spans();
    std::int32_t wind = 0;
    std::int64_t start = 0;
    for (std::size_t i = 0; i < crossings.size();) {
      const std::int64_t x = crossings[i].first;
      const std::int32_t before = wind;
      for (; i < crossings.size() && crossings[i].first == x; ++i) wind += crossings[i].second;
      if (before == 0 && wind != 0) {
        start = x;
      } else if (before != 0 && wind == 0) {
        AddClampedSpan(spans, start, x, lim);
      }
    }
    builder.CloseBand(y, y + 1);
    ++y;
  }
  return out;
}

Region Region::Combine(const Region& a, const Region& b, Mode mode) {
  Region out;
  RegionBuilder builder(out);
  switch (mode) {
    case Mode::kOr:
      CombineInto(a, b, OrSpans, true, true, builder);
      break;
    case Mode::kAnd:
      CombineInto(a, b, AndSpans, false, false, builder);
      break;
    case Mode::kXor:
      CombineInto(a, b, GenericMerge{[](bool x, bool y) { return x != y; }}, true, true, builder);
      break;
    case Mode::kDiff:
      CombineInto(a, b, GenericMerge{[](bool x, bool y) { return x && !y; }}, true, false, builder);
      break;
  }
  return out;
}

void Region::Offset(std::int32_t dx, std::int32_t dy) {
  if (Empty() || (dx == 0 && dy == 0)) return;
  Region moved;
  RegionBuilder builder(moved);
  std::vector<Span> row;
  for (std::size_t i = 0; i < bands_.size(); ++i) {
    const Band b = BandAt(i);
    row.clear();
    for (const Span& s : b.spans) {
      const std::int32_t l = Clamp(std::int64_t{s.left} + dx),
                         r = Clamp(std::int64_t{s.right} + dx);
      if (l >= r) continue;
      if (!row.empty() && row.back().right >= l) {
        row.back().right = std::max(row.back().right, r);  // clamping made them touch
      } else {
        row.push_back({l, r});
      }
    }
    builder.AddBand(Clamp(std::int64_t{b.top} + dy), Clamp(std::int64_t{b.bottom} + dy), row.data(),
                    row.size());
  }
  *this = std::move(moved);
}

Rect Region::Bounds() const {
  if (Empty()) return {};
  std::int32_t l = std::numeric_limits<std::int32_t>::max();
  std::int32_t r = std::numeric_limits<std::int32_t>::min();
  for (const BandRec& b : bands_) {
    l = std::min(l, spans_[b.first].left);
    r = std::max(r, spans_[b.first + b.count - 1].right);
  }
  return {l, bands_.front().top, r, bands_.back().bottom};
}

std::size_t Region::FindBand(std::int32_t y) const {
  const auto it = std::upper_bound(bands_.begin(), bands_.end(), y,
                                   [](std::int32_t v, const BandRec& b) { return v < b.bottom; });
  return static_cast<std::size_t>(it - bands_.begin());
}

bool Region::Contains(std::int32_t x, std::int32_t y) const {
  const std::size_t i = FindBand(y);
  if (i == bands_.size() || bands_[i].top > y) return false;
  const Band b = BandAt(i);
  const auto it = std::upper_bound(b.spans.begin(), b.spans.end(), x,
                                   [](std::int32_t v, const Span& s) { return v < s.right; });
  return it != b.spans.end() && it->left <= x;
}

bool operator==(const Region& a, const Region& b) {
  if (a.bands_.size() != b.bands_.size() || a.spans_ != b.spans_) return false;
  for (std::size_t i = 0; i < a.bands_.size(); ++i) {
    const Region::BandRec &x = a.bands_[i], &y = b.bands_[i];
    if (x.top != y.top || x.bottom != y.bottom || x.count != y.count) return false;
  }
  return true;
}

}  // namespace velora::transitions
