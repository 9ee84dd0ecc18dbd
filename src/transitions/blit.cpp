// Rectangle copies with stretching and mirroring, and copies through a clip region.
#include "transitions/blit.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <vector>

#include "transitions/wide_math.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
// Byte permutes over 64-byte windows, chosen at run time (see HasWidePermute).
#if defined(__SSSE3__) && defined(__x86_64__) && defined(__GNUC__)
#define VELORA_WIDE_PERMUTE 1
#include <immintrin.h>
#endif

namespace velora::transitions {

namespace {

// Shuffle groups (x86 with SSSE3): consecutive destination pixels whose source pixels
// lie within one window of 16 or 32 source bytes are gathered with one or two loads and
// byte shuffles and written with one 16-byte store. Where the processor permutes bytes
// across 64-byte registers, a group takes up to 21 pixels from a 64-byte window with one
// load, one permute and one 64-byte store. Built once per copy from the column table; see
// BuildGroups.
struct Groups {
  // Source bytes per group, 16, 32 or 64; 0 when the plain gather runs.
  std::uint32_t window = 0;
  // First destination pixel of each group, ascending, and one more entry holding the
  // pixel count, so that group k covers [starts[k], starts[k + 1]).
  std::vector<std::int32_t> starts;
  std::vector<std::uint32_t> bases;  // source offset of each group's window
  // `window` shuffle indices per group; 0x80 gives 0 (64-byte windows: each picks a byte).
  std::vector<std::uint8_t> masks;
  // Per group, its first destination byte and its window's source offset side by side,
  // for the loop that draws several rows at once.
  std::vector<std::uint32_t> places;
};

std::atomic<bool> wide_permutes_allowed{true};

// Per-thread buffers reused by every copy, so that frames allocate nothing once warm.
struct Scratch {
  std::vector<std::uint8_t> pixels;
  std::vector<std::int64_t> map;
  std::vector<std::uint32_t> cols;
  std::vector<std::int32_t> rows;
  std::vector<Span> spans;
  std::vector<std::uint8_t> row;  // a source row set aside, or a row gathered before copying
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

#if defined(__SSSE3__)
constexpr std::uint32_t kWideWindow = 64;

// The pixels one group's store covers (16 or 64 bytes), rounded up: a group that starts
// this many pixels or more before the end of a run stores inside it.
constexpr std::int32_t StorePixels(std::uint32_t window) {
  return window == kWideWindow ? 22 : 6;
}

// Whether the processor permutes bytes across 64-byte registers (and the system saves
// them) and they are allowed: then copies that gather pixels use 64-byte windows.
bool HasWidePermute() {
#if defined(VELORA_WIDE_PERMUTE)
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has && wide_permutes_allowed.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// Splits the n pixels of the column table greedily into groups of up to 5 pixels (the
// 15 bytes of a 16-byte store; 21 and 63 bytes with 64-byte windows) whose source bytes
// fit in the window.
void SplitGroups(const std::uint32_t* cols, std::int32_t n, std::uint32_t window, Groups& g) {
  g.starts.clear();
  g.bases.clear();
  const std::int32_t most = window == kWideWindow ? 21 : 5;
  for (std::int32_t i = 0; i < n;) {
    std::uint32_t lo = cols[i], hi = cols[i];
    std::int32_t j = i + 1;
    for (; j < n && j - i < most; ++j) {
      const std::uint32_t l = std::min(lo, cols[j]), h = std::max(hi, cols[j]);
      if (h - l + 3 > window) break;
      lo = l;
      hi = h;
    }
    g.starts.push_back(i);
    g.bases.push_back(lo);
    i = j;
  }
  g.starts.push_back(n);
}

// Chooses the window and builds the groups, or leaves window at 0 when the groups would
// be too small to beat the plain gather: a 16-byte window costs a load, a shuffle and a
// store per group, a 32-byte one two loads and two shuffles, and both pay off only with
// enough pixels per group (strong reductions fall back to the plain gather). A 64-byte
// window costs a load, a permute and a store, and is taken first where the processor
// has it, with 4 pixels or more per group.
void BuildGroups(const std::uint32_t* cols, std::int32_t n, Groups& g) {
  g.window = 0;
  if (n < 6) return;  // no 16-byte store fits inside the run
  for (const std::uint32_t window : {kWideWindow, 16u, 32u}) {
    if (window == kWideWindow && (!HasWidePermute() || n < StorePixels(kWideWindow))) continue;
    SplitGroups(cols, n, window, g);
    const auto count = static_cast<std::int64_t>(g.bases.size());
    const bool enough = window == kWideWindow ? n >= 4 * count
                        : window == 16        ? 2 * std::int64_t{n} >= 7 * count
                                              : n >= 3 * count;
    if (!enough) continue;
    g.masks.assign(static_cast<std::size_t>(count) * window, window == kWideWindow ? 0 : 0x80);
    for (std::int64_t k = 0; k < count; ++k) {
      std::uint8_t* m = g.masks.data() + k * window;
      for (std::int32_t p = g.starts[k]; p < g.starts[k + 1]; ++p) {
        for (std::uint32_t c = 0; c < 3; ++c) {
          const std::uint32_t at = cols[p] - g.bases[k] + c;  // byte in the window
          const std::uint32_t out = 3 * static_cast<std::uint32_t>(p - g.starts[k]) + c;
          if (window == kWideWindow) {
            m[out] = static_cast<std::uint8_t>(at);
          } else {
            // Two windows: bytes of the upper half come from the second shuffle.
            m[at < 16 ? out : 16 + out] = static_cast<std::uint8_t>(at & 15);
          }
        }
      }
    }
    g.places.resize(2 * static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) {
      g.places[2 * k] = 3 * static_cast<std::uint32_t>(g.starts[k]);
      g.places[2 * k + 1] = g.bases[k];
    }
    g.window = window;
    return;
  }
}

#if defined(VELORA_WIDE_PERMUTE)
#define VELORA_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// The compiler's own permute wrapper starts from an undefined register and warns of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// One group of a 64-byte window: its pixels' bytes permuted into place, stored at d with
// 64 bytes (the bytes past the group's pixels are written again by later pixels).
VELORA_WIDE_TARGET inline void PermuteGroup(std::uint8_t* d, const std::uint8_t* s,
                                            const std::uint8_t* m) {
  _mm512_storeu_si512(d, _mm512_permutexvar_epi8(_mm512_loadu_si512(m), _mm512_loadu_si512(s)));
}

// The groups [k, end) of one row with 64-byte windows (see ShuffleGroups).
VELORA_WIDE_TARGET void PermuteGroups(std::uint8_t* d, const std::uint8_t* s, std::size_t k,
                                      std::size_t end, const Groups& g) {
  const std::uint8_t* m = g.masks.data() + k * kWideWindow;
  for (; k < end; ++k, m += kWideWindow) PermuteGroup(d + 3 * g.starts[k], s + g.bases[k], m);
}

// The groups [0, end) of kBatchRows rows with 64-byte windows (see ShuffleRows).
VELORA_WIDE_TARGET void PermuteRows(std::uint8_t* const* d, const std::uint8_t* const* s,
                                    std::size_t end, const Groups& g) {
  const std::uint32_t* place = g.places.data();
  const std::uint32_t* const place_end = place + 2 * end;
  for (const std::uint8_t* m = g.masks.data(); place != place_end; place += 2, m += kWideWindow) {
    const __m512i mask = _mm512_loadu_si512(m);
    const std::size_t at = place[0], base = place[1];
    const __m512i v0 = _mm512_permutexvar_epi8(mask, _mm512_loadu_si512(s[0] + base));
    const __m512i v1 = _mm512_permutexvar_epi8(mask, _mm512_loadu_si512(s[1] + base));
    const __m512i v2 = _mm512_permutexvar_epi8(mask, _mm512_loadu_si512(s[2] + base));
    const __m512i v3 = _mm512_permutexvar_epi8(mask, _mm512_loadu_si512(s[3] + base));
    _mm512_storeu_si512(d[0] + at, v0);
    _mm512_storeu_si512(d[1] + at, v1);
    _mm512_storeu_si512(d[2] + at, v2);
    _mm512_storeu_si512(d[3] + at, v3);
  }
}
#pragma GCC diagnostic pop
#endif

// One group's pixels from its window of kWindow source bytes.
template <std::uint32_t kWindow>
inline __m128i ShuffleGroup(const std::uint8_t* s, std::uint32_t base, const std::uint8_t* m) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base));
  const __m128i r0 = _mm_shuffle_epi8(v0, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)));
  if constexpr (kWindow == 16) {
    return r0;
  } else {
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + base + 16));
    const __m128i r1 =
        _mm_shuffle_epi8(v1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16)));
    return _mm_or_si128(r0, r1);
  }
}

// Groups [k, ...) while their 16-byte store ends inside the run [.., i1); a group whose
// window would reach beyond `readable` is gathered pixel by pixel. Returns the first
// pixel not drawn.
template <std::uint32_t kWindow>
std::int32_t ShuffleGroups(std::uint8_t* d, const std::uint8_t* s, const std::uint32_t* cols,
                           std::size_t k, std::int32_t i1, const Groups& g, std::ptrdiff_t readable,
                           bool wide) {
  const std::int32_t* starts = g.starts.data();
  const std::uint32_t* bases = g.bases.data();
  const std::uint8_t* masks = g.masks.data();
  // The groups whose 16-byte store ends inside the run: those starting 6 pixels or more
  // before its end.
  const auto end = static_cast<std::size_t>(
      std::upper_bound(starts + k, starts + g.bases.size(), i1 - StorePixels(kWindow)) - starts);
  if (k >= end) return starts[k];
  // The windows move monotonically, so the farthest one is at either end.
  if (std::max(bases[k], bases[end - 1]) + std::ptrdiff_t{kWindow} <= readable) {
    if constexpr (kWindow == kWideWindow) {
#if defined(VELORA_WIDE_PERMUTE)
      PermuteGroups(d, s, k, end, g);
#endif
    } else {
      for (; k < end; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * starts[k]),
                         ShuffleGroup<kWindow>(s, bases[k], masks + k * kWindow));
      }
    }
    return starts[end];
  }
  for (; k < end; ++k) {
    const std::int32_t at = starts[k];
    if (bases[k] + std::ptrdiff_t{kWindow} > readable) {
      Gather(d + 3 * at, s, cols + at, starts[k + 1] - at, wide);
    } else if constexpr (kWindow == kWideWindow) {
#if defined(VELORA_WIDE_PERMUTE)
      PermuteGroup(d + 3 * at, s + bases[k], masks + k * kWindow);
#endif
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * at),
                       ShuffleGroup<kWindow>(s, bases[k], masks + k * kWindow));
    }
  }
  return starts[end];
}
#else
void BuildGroups(const std::uint32_t*, std::int32_t, Groups& g) {
  g.window = 0;
}
#endif

// Pixels [i0, i1) of the column table into the destination row `d` (pointing at the
// table's first pixel). `readable` is how many bytes from `s` on may be read; `wide`
// allows 4-byte reads at every column.
void GatherRun(std::uint8_t* d, const std::uint8_t* s, const std::uint32_t* cols, std::int32_t i0,
               std::int32_t i1, const Groups& g, std::ptrdiff_t readable, bool wide) {
#if defined(__SSSE3__)
  if (g.window > 0 && i1 - i0 >= 6) {
    // The pixels before the first group that starts inside the run, the groups, the rest.
    const auto k = static_cast<std::size_t>(
        std::lower_bound(g.starts.begin(), g.starts.end() - 1, i0) - g.starts.begin());
    const std::int32_t head_end = std::min(g.starts[k], i1);
    Gather(d + 3 * i0, s, cols + i0, head_end - i0, wide);
    const std::int32_t i = g.window == 16 ? ShuffleGroups<16>(d, s, cols, k, i1, g, readable, wide)
                           : g.window == 32
                               ? ShuffleGroups<32>(d, s, cols, k, i1, g, readable, wide)
                               : ShuffleGroups<kWideWindow>(d, s, cols, k, i1, g, readable, wide);
    if (i < i1) Gather(d + 3 * i, s, cols + i, i1 - i, wide);
    return;
  }
#else
  (void)g;
  (void)readable;
#endif
  Gather(d + 3 * i0, s, cols + i0, i1 - i0, wide);
}

#if defined(__SSSE3__)
// Destination rows drawn together by the vector gather: each group's mask and window
// are read once for all of them.
constexpr int kBatchRows = 4;

// Whole rows of the column table, kBatchRows at a time: `d[r]` points at row r's first
// pixel of the table, `s[r]` at its source row's column col_lo, and `readable[r]` is how
// many bytes from `s[r]` on may be read. Answers false, drawing nothing, when a group's
// window would reach beyond what a row may read (the caller then draws row by row).
template <std::uint32_t kWindow>
bool ShuffleRows(std::uint8_t* const* d, const std::uint8_t* const* s,
                 const std::ptrdiff_t* readable, const std::uint32_t* cols, std::int32_t n,
                 const Groups& g, std::ptrdiff_t used) {
  const std::int32_t* starts = g.starts.data();
  const std::uint32_t* bases = g.bases.data();
  const std::uint8_t* masks = g.masks.data();
  // The groups whose store ends inside the row (see ShuffleGroups).
  const auto end = static_cast<std::size_t>(
      std::upper_bound(starts, starts + g.bases.size(), n - StorePixels(kWindow)) - starts);
  if (end == 0) return false;
  const std::ptrdiff_t reach = std::max(bases[0], bases[end - 1]) + std::ptrdiff_t{kWindow};
  for (int r = 0; r < kBatchRows; ++r) {
    if (reach > readable[r]) return false;
  }
  if constexpr (kWindow == kWideWindow) {
#if defined(VELORA_WIDE_PERMUTE)
    PermuteRows(d, s, end, g);
#endif
  } else {
    std::uint8_t* const d0 = d[0];
    std::uint8_t* const d1 = d[1];
    std::uint8_t* const d2 = d[2];
    std::uint8_t* const d3 = d[3];
    const std::uint8_t* const s0 = s[0];
    const std::uint8_t* const s1 = s[1];
    const std::uint8_t* const s2 = s[2];
    const std::uint8_t* const s3 = s[3];
    const std::uint32_t* place = g.places.data();
    const std::uint32_t* const place_end = place + 2 * end;
    for (const std::uint8_t* m = masks; place != place_end; place += 2, m += kWindow) {
      const std::size_t at = place[0];
      const std::size_t base = place[1];
      const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
      const auto pick = [&](const std::uint8_t* from) {
        const __m128i r0 =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + base)), m0);
        if constexpr (kWindow == 16) {
          return r0;
        } else {
          const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16));
          return _mm_or_si128(
              r0, _mm_shuffle_epi8(
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + base + 16)), m1));
        }
      };
      // All four loads before the stores: source and destination never share memory here
      // (a source that would was set aside), but the compiler cannot know that.
      const __m128i v0 = pick(s0), v1 = pick(s1), v2 = pick(s2), v3 = pick(s3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + at), v0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + at), v1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d2 + at), v2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d3 + at), v3);
    }
  }
  const std::int32_t i = starts[end];
  for (int r = 0; r < kBatchRows; ++r) {
    Gather(d[r] + 3 * i, s[r], cols + i, n - i, readable[r] > used);
  }
  return true;
}
#endif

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

// A copy worked out before any pixel moves: which destination pixels are written, the
// source column and row of each, and how a copy within one bitmap avoids reading what it
// has already written. Its tables live in the thread's scratch buffers.
struct CopyPlan {
  enum class Kind {
    kNothing,  // no destination pixel takes a source pixel
    kShifted,  // same sizes, nothing mirrored: each row is one move by (ox, oy)
    kMapped,   // stretched or mirrored: through the column and row tables
  };
  Kind kind = Kind::kNothing;
  // Destination columns [xa, xb) and rows [ya, yb), each with a source pixel.
  std::int64_t xa = 0, xb = 0, ya = 0, yb = 0;
  // Source and destination share memory.
  bool overlap = false;

  // kShifted: the source pixel of (x, y) is (x + ox, y + oy); without a clip, rows are
  // moved bottom-up when the source lies before the destination.
  std::int64_t ox = 0, oy = 0;
  bool bottom_up = false;

  // kMapped. Without horizontal scaling the columns follow one another and rows are
  // copied whole (plain_x); otherwise `cols` gives each destination pixel's source byte
  // counted from column col_lo. The source columns used are [col_lo, col_lo + used / 3).
  bool plain_x = false;
  std::int64_t col_lo = 0;
  std::ptrdiff_t used = 0;
  const std::uint32_t* cols = nullptr;
  const Groups* groups = nullptr;
  // The source row of each destination row from ya on, and the least and greatest of them.
  const std::int32_t* rows = nullptr;
  std::int32_t row_min = 0, row_max = 0;
  // Within one bitmap: rows drawn where they lie (top-down, or bottom-up when `upward`)
  // instead of setting the source aside first.
  bool in_place = false;
  bool upward = false;

  std::int32_t Columns() const { return static_cast<std::int32_t>(xb - xa); }
};

// The plan of a same-size copy by (ox, oy) over the window [xa, xb) x [ya, yb).
void PlanShift(const BitmapView& dst, const ConstBitmapView& src, std::int64_t ox, std::int64_t oy,
               bool clipped, CopyPlan& plan) {
  plan.xa = std::max(plan.xa, -ox);
  plan.xb = std::min(plan.xb, src.width - ox);
  plan.ya = std::max(plan.ya, -oy);
  plan.yb = std::min(plan.yb, src.height - oy);
  if (plan.xa >= plan.xb || plan.ya >= plan.yb) return;
  plan.kind = CopyPlan::Kind::kShifted;
  plan.ox = ox;
  plan.oy = oy;
  plan.overlap = Overlaps(dst, src);
  if (plan.overlap && !clipped) {
    const auto ya = static_cast<std::int32_t>(plan.ya);
    plan.bottom_up = std::less<const std::uint8_t*>()(
        src.Pixel(static_cast<std::int32_t>(plan.xa + ox), static_cast<std::int32_t>(ya + oy)),
        dst.Pixel(static_cast<std::int32_t>(plan.xa), ya));
  }
}

// The mapping documented in blit.h, as tables over the window [xa, xb) x [ya, yb) trimmed
// to the destination pixels whose source lies inside `src`.
void PlanMapped(const BitmapView& dst, const Rect& dn, const ConstBitmapView& src, const Rect& sn,
                bool mirror_x, bool mirror_y, bool clipped, Scratch& scratch, CopyPlan& plan) {
  const std::int64_t dw = dn.Width(), dh = dn.Height(), sw = sn.Width(), sh = sn.Height();
  std::vector<std::int64_t>& map = scratch.map;
  std::int64_t first = 0;

  map.resize(static_cast<std::size_t>(plan.xb - plan.xa));
  MapAxis(plan.xa, plan.xb, dn.left, dw, sn.left, sw, mirror_x, map.data());
  if (!TrimToSource(map.data(), plan.xa, plan.xb, src.width, first)) return;
  const std::int32_t n = plan.Columns();
  plan.plain_x = dw == sw && !mirror_x;
  plan.col_lo = std::min(map[first], map[first + n - 1]);
  const std::int64_t col_hi = std::max(map[first], map[first + n - 1]);
  plan.used = 3 * static_cast<std::ptrdiff_t>(col_hi - plan.col_lo + 1);
  if (!plan.plain_x) {
    std::vector<std::uint32_t>& cols = scratch.cols;
    cols.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      cols[i] = static_cast<std::uint32_t>((map[first + i] - plan.col_lo) * 3);
    }
    plan.cols = cols.data();
  }

  map.resize(static_cast<std::size_t>(plan.yb - plan.ya));
  MapAxis(plan.ya, plan.yb, dn.top, dh, sn.top, sh, mirror_y, map.data());
  if (!TrimToSource(map.data(), plan.ya, plan.yb, src.height, first)) return;
  std::vector<std::int32_t>& rows = scratch.rows;
  rows.resize(static_cast<std::size_t>(plan.yb - plan.ya));
  std::int32_t row_min = src.height, row_max = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = static_cast<std::int32_t>(map[first + i]);
    row_min = std::min(row_min, rows[i]);
    row_max = std::max(row_max, rows[i]);
  }
  plan.rows = rows.data();
  plan.row_min = row_min;
  plan.row_max = row_max;

  // A copy within one bitmap can run in place, without setting the source aside, when
  // no destination row is written before a later row has read it: top-down when every
  // destination row reads its own row or one below, bottom-up when its own or one above.
  // A row that reads itself goes through a row buffer.
  plan.overlap = Overlaps(dst, src);
  if (plan.overlap && dst.data == src.data && dst.stride == src.stride) {
    bool reads_below = true, reads_above = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      reads_below = reads_below && rows[i] >= plan.ya + static_cast<std::int64_t>(i);
      reads_above = reads_above && rows[i] <= plan.ya + static_cast<std::int64_t>(i);
    }
    // The clipped copy only runs top-down.
    plan.in_place = reads_below || (reads_above && !clipped);
    plan.upward = !reads_below;
  }
  if (!plan.plain_x) {
    BuildGroups(plan.cols, n, scratch.groups);
    plan.groups = &scratch.groups;
  }
  plan.kind = CopyPlan::Kind::kMapped;
}

// Works out the copy of CopyRect (see blit.h) without touching a pixel.
CopyPlan PlanCopy(const BitmapView& dst, const Rect& dst_rect, const ConstBitmapView& src,
                  const Rect& src_rect, const Region* clip, Scratch& scratch) {
  CopyPlan plan;
  if (dst.Empty() || src.Empty()) return plan;
  const Rect dn = dst_rect.Normalized(), sn = src_rect.Normalized();
  if (dn.Empty() || sn.Empty() || (clip && clip->Empty())) return plan;
  const bool mirror_x = (dst_rect.right < dst_rect.left) != (src_rect.right < src_rect.left);
  const bool mirror_y = (dst_rect.bottom < dst_rect.top) != (src_rect.bottom < src_rect.top);

  // The destination pixels that can be written at all.
  Rect window = Intersect(dn, Rect{0, 0, dst.width, dst.height});
  if (clip) window = Intersect(window, clip->Bounds());
  if (window.Empty()) return plan;
  plan.xa = window.left;
  plan.xb = window.right;
  plan.ya = window.top;
  plan.yb = window.bottom;

  if (dn.Width() == sn.Width() && dn.Height() == sn.Height() && !mirror_x && !mirror_y) {
    PlanShift(dst, src, std::int64_t{sn.left} - dn.left, std::int64_t{sn.top} - dn.top,
              clip != nullptr, plan);
  } else {
    PlanMapped(dst, dn, src, sn, mirror_x, mirror_y, clip != nullptr, scratch, plan);
  }
  return plan;
}

// Draws a kShifted plan.
void CopyShifted(const CopyPlan& plan, const BitmapView& dst, const ConstBitmapView& src,
                 const Region* clip) {
  const std::int64_t xa = plan.xa, xb = plan.xb, ya = plan.ya, yb = plan.yb;
  const std::int64_t ox = plan.ox, oy = plan.oy;
  if (!clip) {
    const std::size_t bytes = static_cast<std::size_t>(xb - xa) * 3;
    const auto d_at = [&](std::int64_t y) {
      return dst.Pixel(static_cast<std::int32_t>(xa), static_cast<std::int32_t>(y));
    };
    const auto s_at = [&](std::int64_t y) {
      return src.Pixel(static_cast<std::int32_t>(xa + ox), static_cast<std::int32_t>(y + oy));
    };
    if (!plan.overlap) {
      for (std::int64_t y = ya; y < yb; ++y) std::memcpy(d_at(y), s_at(y), bytes);
    } else if (plan.bottom_up) {
      for (std::int64_t y = yb - 1; y >= ya; --y) std::memmove(d_at(y), s_at(y), bytes);
    } else {
      for (std::int64_t y = ya; y < yb; ++y) std::memmove(d_at(y), s_at(y), bytes);
    }
    return;
  }
  const SourceRows rows = HoldRows(src, static_cast<std::int32_t>(ya + oy),
                                   static_cast<std::int32_t>(yb - 1 + oy), plan.overlap);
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

// Draws a kMapped plan row by row.
void CopyMapped(const CopyPlan& plan, const BitmapView& dst, const ConstBitmapView& src,
                const Region* clip, Scratch& scratch) {
  const std::int64_t xa = plan.xa, xb = plan.xb, ya = plan.ya, yb = plan.yb;
  const std::int32_t n = plan.Columns();
  const bool plain_x = plan.plain_x, in_place = plan.in_place, upward = plan.upward;
  const std::ptrdiff_t used = plan.used;
  const std::uint32_t* const cols = plan.cols;
  const std::int32_t* const rows = plan.rows;
  const SourceRows source =
      HoldRows(src, plan.row_min, plan.row_max, plan.overlap && !plan.in_place);
  const std::uint8_t* const source_end = source.base + source.count * source.stride;
  // A row that reads itself is either gathered into the buffer and then copied into
  // place (a reduction: fewer bytes to move), or its used source bytes are set aside
  // first, with room for the widest group window read past them.
  const std::ptrdiff_t row_bytes = std::ptrdiff_t{n} * 3;
  const bool stage = row_bytes < used;
  std::vector<std::uint8_t>& buffer = scratch.row;
  if (in_place && !plain_x) {
    const auto need = static_cast<std::size_t>(stage ? row_bytes : used + 64);
    if (buffer.size() < need) buffer.resize(need);
  }

  // Draws destination row y from source row sy: its parts [x0, x1) (inside [xa, xb))
  // that `spans` passes to the function it is given.
  const auto draw_row = [&](std::int32_t y, std::int32_t sy, auto&& spans) {
    std::uint8_t* const drow = dst.Row(y);
    std::uint8_t* const d = drow + 3 * xa;  // the first pixel of the table
    const std::uint8_t* s = source.Row(sy) + 3 * plan.col_lo;
    const bool self = in_place && sy == y;
    if (plain_x) {
      spans([&](std::int32_t x0, std::int32_t x1) {
        const std::ptrdiff_t at = 3 * (x0 - xa);
        const auto bytes = static_cast<std::size_t>(x1 - x0) * 3;
        if (self) {
          std::memmove(d + at, s + at, bytes);
        } else {
          CopyBytes(d + at, s + at, bytes);
        }
      });
      return;
    }
    // A 4-byte read at the last column reaches one byte past it.
    const auto gather = [&](std::uint8_t* to, const std::uint8_t* from, std::ptrdiff_t readable) {
      spans([&](std::int32_t x0, std::int32_t x1) {
        GatherRun(to, from, cols, static_cast<std::int32_t>(x0 - xa),
                  static_cast<std::int32_t>(x1 - xa), *plan.groups, readable, readable > used);
      });
    };
    if (!self) {
      gather(d, s, source_end - s);
    } else if (stage) {
      gather(buffer.data(), s, source_end - s);
      spans([&](std::int32_t x0, std::int32_t x1) {
        const std::ptrdiff_t at = 3 * (x0 - xa);
        std::memcpy(d + at, buffer.data() + at, static_cast<std::size_t>(x1 - x0) * 3);
      });
    } else {
      std::memcpy(buffer.data(), s, static_cast<std::size_t>(used));
      gather(d, buffer.data(), static_cast<std::ptrdiff_t>(buffer.size()));
    }
  };

  if (!clip) {
    const auto whole = [&](auto&& f) {
      f(static_cast<std::int32_t>(xa), static_cast<std::int32_t>(xb));
    };
    const auto bytes = static_cast<std::size_t>(row_bytes);
    const std::int64_t count = yb - ya;
#if defined(__SSSE3__)
    if (!in_place && !plain_x && plan.groups->window > 0) {
      // Rows drawn kBatchRows at a time; a row with the source row of the row above is a
      // copy of that row, made once the rows before it are drawn.
      const auto repeat = [&](std::int64_t j) { return j > 0 && rows[j] == rows[j - 1]; };
      std::int64_t k = 0;
      while (k < count) {
        std::uint8_t* d[kBatchRows];
        const std::uint8_t* s[kBatchRows];
        std::ptrdiff_t readable[kBatchRows];
        std::int32_t drawn_y[kBatchRows];
        int m = 0;
        std::int64_t j = k;
        for (; j < count; ++j) {
          if (repeat(j)) continue;
          if (m == kBatchRows) break;
          drawn_y[m] = static_cast<std::int32_t>(ya + j);
          d[m] = dst.Row(drawn_y[m]) + 3 * xa;
          s[m] = source.Row(rows[j]) + 3 * plan.col_lo;
          readable[m] = source_end - s[m];
          ++m;
        }
        const bool batched =
            m == kBatchRows &&
            (plan.groups->window == 16
                 ? ShuffleRows<16>(d, s, readable, cols, n, *plan.groups, used)
             : plan.groups->window == 32
                 ? ShuffleRows<32>(d, s, readable, cols, n, *plan.groups, used)
                 : ShuffleRows<kWideWindow>(d, s, readable, cols, n, *plan.groups, used));
        if (!batched) {
          for (int r = 0; r < m; ++r) draw_row(drawn_y[r], rows[drawn_y[r] - ya], whole);
        }
        for (std::int64_t i = k; i < j; ++i) {
          if (!repeat(i)) continue;
          std::uint8_t* row = dst.Row(static_cast<std::int32_t>(ya + i)) + 3 * xa;
          std::memcpy(row, row - dst.stride, bytes);
        }
        k = j;
      }
      return;
    }
#endif
    const std::ptrdiff_t back = upward ? dst.stride : -dst.stride;  // to the row drawn before
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t j = upward ? count - 1 - k : k;
      const auto y = static_cast<std::int32_t>(ya + j);
      const std::int32_t sy = rows[j];
      if (k > 0 && sy == rows[upward ? j + 1 : j - 1]) {
        // Same source row as the row drawn before.
        std::uint8_t* d = dst.Row(y) + 3 * xa;
        std::memcpy(d, d + back, bytes);
      } else {
        draw_row(y, sy, whole);
      }
    }
    return;
  }
  std::int64_t prev_y = std::numeric_limits<std::int64_t>::min();  // no row drawn yet
  std::size_t prev_band = 0;
  ForEachClipRow(*clip, ya, yb, [&](std::int32_t y, std::span<const Span> spans, std::size_t band) {
    const std::int32_t sy = rows[y - ya];
    const bool repeat = prev_y == y - 1 && prev_band == band && sy == rows[y - 1 - ya];
    prev_y = y;
    prev_band = band;
    const auto parts = [&](auto&& f) { ForEachSpan(spans, xa, xb, f); };
    if (repeat) {
      std::uint8_t* drow = dst.Row(y);
      parts([&](std::int32_t x0, std::int32_t x1) {
        std::memcpy(drow + 3 * x0, drow + 3 * x0 - dst.stride,
                    static_cast<std::size_t>(x1 - x0) * 3);
      });
    } else {
      draw_row(y, sy, parts);
    }
  });
}
}  // namespace

bool AllowWidePermutes(bool allow) {
  return wide_permutes_allowed.exchange(allow);
}

void FillPixels(std::uint8_t* p, std::int32_t n, TColor color) {
  if (n <= 0) return;
  const std::uint8_t b = BlueOf(color);
  const std::uint8_t g = GreenOf(color);
  const std::uint8_t r = RedOf(color);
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

void FillRect(BitmapView dst, const Rect& rect, TColor color, const Region* clip) {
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
  Scratch& scratch = GetScratch();
  const CopyPlan plan = PlanCopy(dst, dst_rect, src, src_rect, clip, scratch);
  switch (plan.kind) {
    case CopyPlan::Kind::kNothing:
      return;
    case CopyPlan::Kind::kShifted:
      CopyShifted(plan, dst, src, clip);
      return;
    case CopyPlan::Kind::kMapped:
      CopyMapped(plan, dst, src, clip, scratch);
      return;
  }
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
