#include "transitions/blit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "transitions/wide_math.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace velora::transitions {

namespace {

// Shuffle groups of the column table; see BuildGroups.
struct Groups {
  std::int32_t size = 0;  // pixels per group; 0 when not usable
  std::vector<std::uint8_t> masks;
  std::vector<std::uint32_t> bases;
};

// Per-thread buffers reused by every copy, so that frames allocate nothing once warm.
struct Scratch {
  std::vector<std::uint8_t> pixels;
  std::vector<std::int64_t> map;
  std::vector<std::uint32_t> cols;
  std::vector<std::int32_t> rows;
  std::vector<Span> spans;
  Groups groups;
};

Scratch& GetScratch() {
  thread_local Scratch scratch;
  return scratch;
}

bool Overlaps(const BitmapView& dst, const ConstBitmapView& src) {
  const std::less<const std::uint8_t*> lt;
  const std::uint8_t* d0 = dst.data;
  const std::uint8_t* d1 = dst.data + dst.stride * dst.height;
  const std::uint8_t* s0 = src.data;
  const std::uint8_t* s1 = src.data + src.stride * src.height;
  return lt(d0, s1) && lt(s0, d1);
}

// Source positions for the destination positions [a, b) of one axis, following the
// mapping documented in blit.h: out[i] belongs to position a + i.
void MapAxis(std::int64_t a, std::int64_t b, std::int64_t d0, std::int64_t dn, std::int64_t s0,
             std::int64_t sn, bool mirror, std::int64_t* out) {
  const std::int64_t n = b - a;
  const std::int64_t u0 = mirror ? dn - 1 - (b - 1 - d0) : a - d0;
  const auto den = static_cast<std::uint64_t>(2 * dn);
  const detail::QuotRem start = detail::MulDivFloor(static_cast<std::uint64_t>(2 * u0 + 1),
                                                    static_cast<std::uint64_t>(sn), den);
  std::uint64_t q = start.quot, r = start.rem;
  const std::uint64_t step_q = static_cast<std::uint64_t>(2 * sn) / den;
  const std::uint64_t step_r = static_cast<std::uint64_t>(2 * sn) % den;
  for (std::int64_t i = 0; i < n; ++i) {
    out[mirror ? n - 1 - i : i] = s0 + static_cast<std::int64_t>(q);
    q += step_q;
    r += step_r;
    if (r >= den) {
      r -= den;
      ++q;
    }
  }
}

// Trims [a, b) to the positions whose source lies in [0, limit); the mapping is
// monotonic, so they form one run. Returns the offset of the run in `map`.
bool TrimToSource(const std::int64_t* map, std::int64_t& a, std::int64_t& b, std::int64_t limit,
                  std::int64_t& first) {
  const std::int64_t n = b - a;
  std::int64_t i = 0;
  while (i < n && (map[i] < 0 || map[i] >= limit)) ++i;
  std::int64_t j = n;
  while (j > i && (map[j - 1] < 0 || map[j - 1] >= limit)) --j;
  if (i == j) return false;
  first = i;
  b = a + j;
  a = a + i;
  return true;
}

// Calls f(y, spans) for every row in [ya, yb) that the clip region touches.
template <typename F>
void ForEachClipRow(const Region& clip, std::int64_t ya, std::int64_t yb, F&& f) {
  std::size_t bi = clip.FindBand(static_cast<std::int32_t>(ya));
  std::int64_t y = ya;
  while (y < yb && bi < clip.BandCount()) {
    const Region::Band band = clip.BandAt(bi);
    y = std::max<std::int64_t>(y, band.top);
    const std::int64_t end = std::min<std::int64_t>(band.bottom, yb);
    for (; y < end; ++y) f(static_cast<std::int32_t>(y), band.spans, bi);
    ++bi;
  }
}

// Calls f(x0, x1) for every part of the spans inside [xa, xb).
template <typename F>
void ForEachSpan(std::span<const Span> spans, std::int64_t xa, std::int64_t xb, F&& f) {
  auto it = std::upper_bound(spans.begin(), spans.end(), xa,
                             [](std::int64_t v, const Span& s) { return v < s.right; });
  for (; it != spans.end() && it->left < xb; ++it) {
    const std::int64_t x0 = std::max<std::int64_t>(it->left, xa);
    const std::int64_t x1 = std::min<std::int64_t>(it->right, xb);
    if (x0 < x1) f(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(x1));
  }
}

// Calls f(top, bottom, spans) for every band of the clip region, cut to the rows [ya, yb)
// and with its spans cut to the columns [xa, xb) (bands left without spans are skipped).
// `cut` is scratch storage for the spans that need cutting.
template <typename F>
void ForEachClipBand(const Region& clip, std::int64_t ya, std::int64_t yb, std::int64_t xa,
                     std::int64_t xb, std::vector<Span>& cut, F&& f) {
  for (std::size_t bi = clip.FindBand(static_cast<std::int32_t>(ya)); bi < clip.BandCount(); ++bi) {
    const Region::Band band = clip.BandAt(bi);
    if (band.top >= yb) break;
    const auto top = static_cast<std::int32_t>(std::max<std::int64_t>(band.top, ya));
    const auto bottom = static_cast<std::int32_t>(std::min<std::int64_t>(band.bottom, yb));
    if (band.spans.front().left >= xa && band.spans.back().right <= xb) {
      f(top, bottom, band.spans);
      continue;
    }
    cut.clear();
    ForEachSpan(band.spans, xa, xb, [&](std::int32_t x0, std::int32_t x1) {
      cut.push_back({x0, x1});
    });
    if (!cut.empty()) f(top, bottom, std::span<const Span>(cut));
  }
}

// memcpy for the short runs that thin spans give: up to 32 bytes are moved by two
// overlapping fixed-size copies each (all loads before the stores), which the compiler
// turns into a few register moves instead of a call.
inline void CopyBytes(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n > 32) {
    std::memcpy(d, s, n);
  } else if (n >= 16) {
    unsigned char head[16], tail[16];
    std::memcpy(head, s, 16);
    std::memcpy(tail, s + n - 16, 16);
    std::memcpy(d, head, 16);
    std::memcpy(d + n - 16, tail, 16);
  } else if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, s, 8);
    std::memcpy(&tail, s + n - 8, 8);
    std::memcpy(d, &head, 8);
    std::memcpy(d + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, s, 4);
    std::memcpy(&tail, s + n - 4, 4);
    std::memcpy(d, &head, 4);
    std::memcpy(d + n - 4, &tail, 4);
  } else if (n > 0) {
    const std::uint8_t b0 = s[0], b1 = s[n / 2], b2 = s[n - 1];
    d[0] = b0;
    d[n / 2] = b1;
    d[n - 1] = b2;
  }
}

// Copies n pixels picked by byte offsets from a source row. With `wide` the reads and
// writes are 4 bytes at a time (each write's extra byte is overwritten by the next
// pixel); the caller allows it when a 4-byte read at any offset stays in the buffer.
void Gather(std::uint8_t* d, const std::uint8_t* s, const std::uint32_t* cols, std::int32_t n,
            bool wide) {
  std::int32_t i = 0;
  if (wide) {
    for (; i + 1 < n; ++i) {
      std::uint32_t v;
      std::memcpy(&v, s + cols[i], 4);
      std::memcpy(d + 3 * i, &v, 4);
    }
  }
  for (; i < n; ++i) {
    const std::uint8_t* p = s + cols[i];
    d[3 * i] = p[0];
    d[3 * i + 1] = p[1];
    d[3 * i + 2] = p[2];
  }
}

// Shuffle groups: on x86 with SSSE3, runs of g destination pixels whose source pixels
// lie within 16 bytes are gathered with one load and one byte shuffle each. Built once
// per copy from the column table; unusable when the source spread of some group is too
// wide (strong reductions), and then the plain gather runs. (Groups is declared above.)

#if defined(__SSSE3__)
void BuildGroups(const std::uint32_t* cols, std::int32_t n, Groups& g) {
  g.size = 0;
  for (std::int32_t size = 5; size >= 3; --size) {
    const std::int32_t count = n / size;
    if (count < 2) return;
    bool fits = true;
    for (std::int32_t k = 0; k < count && fits; ++k) {
      const auto [lo, hi] = std::minmax_element(cols + k * size, cols + k * size + size);
      fits = *hi - *lo + 3 <= 16;
    }
    if (!fits) continue;
    g.masks.assign(static_cast<std::size_t>(count) * 16, 0x80);
    g.bases.resize(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) {
      const std::uint32_t lo = *std::min_element(cols + k * size, cols + k * size + size);
      g.bases[k] = lo;
      for (std::int32_t j = 0; j < size; ++j) {
        for (std::uint32_t c = 0; c < 3; ++c) {
          g.masks[k * 16 + 3 * j + c] = static_cast<std::uint8_t>(cols[k * size + j] - lo + c);
        }
      }
    }
    g.size = size;
    return;
  }
}
#else
void BuildGroups(const std::uint32_t*, std::int32_t, Groups& g) {
  g.size = 0;
}
#endif

// Pixels [i0, i1) of the column table into the destination row `d` (pointing at the
// table's first pixel). `readable` is how many bytes from `s` on may be read.
void GatherRun(std::uint8_t* d, const std::uint8_t* s, const std::uint32_t* cols, std::int32_t i0,
               std::int32_t i1, const Groups& g, std::ptrdiff_t readable, bool wide) {
#if defined(__SSSE3__)
  if (g.size > 0) {
    const std::int32_t size = g.size;
    // A group stores 16 bytes; the bytes past its pixels must land on pixels written later.
    const std::int32_t after = (16 - 3 * size + 2) / 3;
    std::int32_t k = (i0 + size - 1) / size;
    const std::int32_t head_end = std::min(k * size, i1);
    Gather(d + 3 * i0, s, cols + i0, head_end - i0, wide);
    std::int32_t i = head_end;
    const std::int32_t groups = static_cast<std::int32_t>(g.bases.size());
    for (; k < groups && (k + 1) * size + after <= i1; ++k, i += size) {
      const std::uint32_t base = g.bases[k];
      if (static_cast<std::ptrdiff_t>(base) + 16 > readable) {
        Gather(d + 3 * i, s, cols + i, size, wide);
        continue;
      }
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base));
      const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.masks.data() + k * 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm_shuffle_epi8(v, m));
    }
    if (i < i1) Gather(d + 3 * i, s, cols + i, i1 - i, wide);
    return;
  }
#else
  (void)g;
  (void)readable;
#endif
  Gather(d + 3 * i0, s, cols + i0, i1 - i0, wide);
}

// Source rows as the copy reads them: either the source itself or its needed rows
// copied aside (when source and destination share memory).
struct SourceRows {
  const std::uint8_t* base;
  std::ptrdiff_t stride;
  std::int32_t origin;  // source row held at `base`
  std::int32_t count;   // rows held
  const std::uint8_t* Row(std::int32_t y) const { return base + (y - origin) * stride; }
};

SourceRows HoldRows(const ConstBitmapView& src, std::int32_t first, std::int32_t last, bool aside) {
  if (!aside) return {src.data, src.stride, 0, src.height};
  std::vector<std::uint8_t>& buf = GetScratch().pixels;
  const std::size_t bytes = static_cast<std::size_t>(last - first + 1) * src.stride;
  if (buf.size() < bytes) buf.resize(bytes);
  std::memcpy(buf.data(), src.Row(first), bytes);
  return {buf.data(), src.stride, first, last - first + 1};
}

void CopySameSize(const BitmapView& dst, const ConstBitmapView& src, std::int64_t xa,
                  std::int64_t xb, std::int64_t ya, std::int64_t yb, std::int64_t ox,
                  std::int64_t oy, const Region* clip) {
  xa = std::max(xa, -ox);
  xb = std::min(xb, src.width - ox);
  ya = std::max(ya, -oy);
  yb = std::min(yb, src.height - oy);
  if (xa >= xb || ya >= yb) return;
  const bool overlap = Overlaps(dst, src);
  if (!clip) {
    const std::size_t bytes = static_cast<std::size_t>(xb - xa) * 3;
    const auto d_at = [&](std::int64_t y) {
      return dst.Pixel(static_cast<std::int32_t>(xa), static_cast<std::int32_t>(y));
    };
    const auto s_at = [&](std::int64_t y) {
      return src.Pixel(static_cast<std::int32_t>(xa + ox), static_cast<std::int32_t>(y + oy));
    };
    if (!overlap) {
      for (std::int64_t y = ya; y < yb; ++y) std::memcpy(d_at(y), s_at(y), bytes);
    } else if (std::less<const std::uint8_t*>()(s_at(ya), d_at(ya))) {
      for (std::int64_t y = yb - 1; y >= ya; --y) std::memmove(d_at(y), s_at(y), bytes);
    } else {
      for (std::int64_t y = ya; y < yb; ++y) std::memmove(d_at(y), s_at(y), bytes);
    }
    return;
  }
  const SourceRows rows = HoldRows(src, static_cast<std::int32_t>(ya + oy),
                                   static_cast<std::int32_t>(yb - 1 + oy), overlap);
  ForEachClipBand(*clip, ya, yb, xa, xb, GetScratch().spans,
                  [&](std::int32_t top, std::int32_t bottom, std::span<const Span> spans) {
                    const auto sx = static_cast<std::ptrdiff_t>(ox);
                    for (std::int32_t y = top; y < bottom; ++y) {
                      std::uint8_t* drow = dst.Row(y);
                      const std::uint8_t* srow = rows.Row(static_cast<std::int32_t>(y + oy));
                      for (const Span& sp : spans) {
                        CopyBytes(drow + 3 * std::ptrdiff_t{sp.left}, srow + 3 * (sp.left + sx),
                                  static_cast<std::size_t>(sp.right - sp.left) * 3);
                      }
                    }
                  });
}

}  // namespace

void FillPixels(std::uint8_t* p, std::int32_t n, Color color) {
  if (n <= 0) return;
  const std::uint8_t b = static_cast<std::uint8_t>(color >> 16);
  const std::uint8_t g = static_cast<std::uint8_t>(color >> 8);
  const std::uint8_t r = static_cast<std::uint8_t>(color);
  const std::size_t total = static_cast<std::size_t>(n) * 3;
  if (b == g && g == r) {
    std::memset(p, b, total);
    return;
  }
  p[0] = b;
  p[1] = g;
  p[2] = r;
  // Doubling copies: the filled prefix is always a whole number of pixels.
  std::size_t done = 3;
  while (done < total) {
    const std::size_t chunk = std::min(done, total - done);
    std::memcpy(p + done, p, chunk);
    done += chunk;
  }
}

void FillRect(BitmapView dst, const Rect& rect, Color color, const Region* clip) {
  Rect r = Intersect(rect, Rect{0, 0, dst.width, dst.height});
  if (clip) r = Intersect(r, clip->Bounds());
  if (r.Empty() || dst.Empty()) return;
  if (!clip) {
    const std::size_t bytes = static_cast<std::size_t>(r.Width()) * 3;
    FillPixels(dst.Pixel(r.left, r.top), static_cast<std::int32_t>(r.Width()), color);
    for (std::int32_t y = r.top + 1; y < r.bottom; ++y) {
      std::memcpy(dst.Pixel(r.left, y), dst.Pixel(r.left, r.top), bytes);
    }
    return;
  }
  ForEachClipRow(*clip, r.top, r.bottom,
                 [&](std::int32_t y, std::span<const Span> spans, std::size_t) {
                   ForEachSpan(spans, r.left, r.right, [&](std::int32_t x0, std::int32_t x1) {
                     FillPixels(dst.Pixel(x0, y), x1 - x0, color);
                   });
                 });
}

void CopyRect(BitmapView dst, const Rect& dst_rect, ConstBitmapView src, const Rect& src_rect,
              const Region* clip) {
  if (dst.Empty() || src.Empty()) return;
  const Rect dn = dst_rect.Normalized(), sn = src_rect.Normalized();
  if (dn.Empty() || sn.Empty() || (clip && clip->Empty())) return;
  const bool mirror_x = (dst_rect.right < dst_rect.left) != (src_rect.right < src_rect.left);
  const bool mirror_y = (dst_rect.bottom < dst_rect.top) != (src_rect.bottom < src_rect.top);

  // The destination pixels that can be written at all.
  Rect window = Intersect(dn, Rect{0, 0, dst.width, dst.height});
  if (clip) window = Intersect(window, clip->Bounds());
  if (window.Empty()) return;
  std::int64_t xa = window.left, xb = window.right, ya = window.top, yb = window.bottom;

  const std::int64_t dw = dn.Width(), dh = dn.Height(), sw = sn.Width(), sh = sn.Height();
  if (dw == sw && dh == sh && !mirror_x && !mirror_y) {
    CopySameSize(dst, src, xa, xb, ya, yb, std::int64_t{sn.left} - dn.left,
                 std::int64_t{sn.top} - dn.top, clip);
    return;
  }

  Scratch& scratch = GetScratch();
  std::vector<std::int64_t>& map = scratch.map;
  std::int64_t first = 0;

  map.resize(static_cast<std::size_t>(xb - xa));
  MapAxis(xa, xb, dn.left, dw, sn.left, sw, mirror_x, map.data());
  if (!TrimToSource(map.data(), xa, xb, src.width, first)) return;
  std::vector<std::uint32_t>& cols = scratch.cols;
  cols.resize(static_cast<std::size_t>(xb - xa));
  for (std::size_t i = 0; i < cols.size(); ++i) {
    cols[i] = static_cast<std::uint32_t>(map[first + i] * 3);
  }

  map.resize(static_cast<std::size_t>(yb - ya));
  MapAxis(ya, yb, dn.top, dh, sn.top, sh, mirror_y, map.data());
  if (!TrimToSource(map.data(), ya, yb, src.height, first)) return;
  std::vector<std::int32_t>& rows = scratch.rows;
  rows.resize(static_cast<std::size_t>(yb - ya));
  std::int32_t row_min = src.height, row_max = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = static_cast<std::int32_t>(map[first + i]);
    row_min = std::min(row_min, rows[i]);
    row_max = std::max(row_max, rows[i]);
  }

  const SourceRows source = HoldRows(src, row_min, row_max, Overlaps(dst, src));
  // A 4-byte read at the last pixel of a row reaches one byte past it: allowed unless
  // that row is the last one held and has no padding.
  const bool padded = src.stride > static_cast<std::ptrdiff_t>(src.width) * 3;
  const auto wide_ok = [&](std::int32_t sy) {
    return padded || sy - source.origin < source.count - 1;
  };
  const auto readable = [&](std::int32_t sy) {
    return (source.count - (sy - source.origin)) * source.stride;
  };
  Groups& groups = scratch.groups;
  BuildGroups(cols.data(), static_cast<std::int32_t>(cols.size()), groups);

  if (!clip) {
    const std::int32_t n = static_cast<std::int32_t>(xb - xa);
    const std::size_t bytes = static_cast<std::size_t>(n) * 3;
    for (std::int64_t y = ya; y < yb; ++y) {
      const std::int32_t sy = rows[y - ya];
      std::uint8_t* d = dst.Pixel(static_cast<std::int32_t>(xa), static_cast<std::int32_t>(y));
      if (y > ya && sy == rows[y - ya - 1]) {
        std::memcpy(d, d - dst.stride, bytes);  // same source row as the row above
      } else {
        GatherRun(d, source.Row(sy), cols.data(), 0, n, groups, readable(sy), wide_ok(sy));
      }
    }
    return;
  }
  std::int64_t prev_y = std::numeric_limits<std::int64_t>::min();  // no row drawn yet
  std::size_t prev_band = 0;
  ForEachClipRow(*clip, ya, yb, [&](std::int32_t y, std::span<const Span> spans, std::size_t band) {
    const std::int32_t sy = rows[y - ya];
    const bool repeat = prev_y == y - 1 && prev_band == band && sy == rows[y - 1 - ya];
    std::uint8_t* drow = dst.Row(y);
    const std::uint8_t* srow = source.Row(sy);
    const bool wide = wide_ok(sy);
    ForEachSpan(spans, xa, xb, [&](std::int32_t x0, std::int32_t x1) {
      if (repeat) {
        std::memcpy(drow + 3 * x0, drow + 3 * x0 - dst.stride,
                    static_cast<std::size_t>(x1 - x0) * 3);
      } else {
        GatherRun(drow + 3 * xa, srow, cols.data(), static_cast<std::int32_t>(x0 - xa),
                  static_cast<std::int32_t>(x1 - xa), groups, readable(sy), wide);
      }
    });
    prev_y = y;
    prev_band = band;
  });
}

void Draw(BitmapView dst, std::int32_t x, std::int32_t y, ConstBitmapView src, const Region* clip) {
  const Rect r{x, y, Rect::Saturate(std::int64_t{x} + src.width),
               Rect::Saturate(std::int64_t{y} + src.height)};
  CopyRect(dst, r, src, Rect{0, 0, src.width, src.height}, clip);
}

void StretchDraw(BitmapView dst, const Rect& dst_rect, ConstBitmapView src, const Region* clip) {
  CopyRect(dst, dst_rect, src, Rect{0, 0, src.width, src.height}, clip);
}

}  // namespace velora::transitions
