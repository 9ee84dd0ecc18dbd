// The Linux text renderer: fontconfig chooses the font, SDL2_ttf draws the coverage.
#include "platform/posix/text/posix_text.h"

#include <SDL_ttf.h>
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace velora::platform::posix {

namespace {

// Fonts of Windows that Linux does not have, and the installed families that stand in
// for them (metric-compatible where such a family exists). fontconfig's own aliases may
// already cover some; these come after the requested name, before the generic family.
struct StandIn {
  const char* name;  // lower case
  const char* families[3];
};

constexpr StandIn kStandIns[] = {
    {"ms sans serif", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    {"microsoft sans serif", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    {"ms shell dlg", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    {"ms shell dlg 2", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    {"arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    {"tahoma", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"verdana", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"segoe ui", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"ms serif", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
    {"times new roman", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
    {"courier new", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
    {"courier", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
    {"ms pgothic", {"IPAPGothic", "Noto Sans CJK JP", "VL PGothic"}},
    {"\xef\xbd\x8d\xef\xbd\x93 "
     "\xef\xbd\x90\xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf",  // MS P Gothic in
                                                                      // Japanese
     {"IPAPGothic", "Noto Sans CJK JP", "VL PGothic"}},
    {"ms ui gothic", {"IPAPGothic", "Noto Sans CJK JP", "VL PGothic"}},
    {"meiryo", {"IPAPGothic", "Noto Sans CJK JP", "VL PGothic"}},
    {"ms gothic", {"IPAGothic", "Noto Sans Mono CJK JP", "VL Gothic"}},
    {"ms pmincho", {"IPAPMincho", "Noto Serif CJK JP", nullptr}},
    {"ms mincho", {"IPAMincho", "Noto Serif CJK JP", nullptr}},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct CharSetDeleter {
  void operator()(FcCharSet* c) const { FcCharSetDestroy(c); }
};
struct FontDeleter {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using CharSetPtr = std::unique_ptr<FcCharSet, CharSetDeleter>;

// A match with the characters it covers.
struct Candidate {
  FontMatch match;
  CharSetPtr charset;
};

// The fontconfig configuration of the process, loaded once. It is owned rather than
// fontconfig's implicit default so that it is released at exit; renderers hold a
// reference so that their character sets stay valid while they live.
std::shared_ptr<FcConfig> SharedConfig() {
  static const std::shared_ptr<FcConfig> config(FcInitLoadConfigAndFonts(), [](FcConfig* c) {
    if (c) FcConfigDestroy(c);
  });
  return config;
}

// At most this many fonts are kept per request: enough fallbacks for mixed scripts.
constexpr std::size_t kMaxFonts = 12;

std::vector<Candidate> FindCandidates(std::string_view name, bool bold, bool italic) {
  std::vector<Candidate> out;
  const std::shared_ptr<FcConfig> config_ref = SharedConfig();
  FcConfig* config = config_ref.get();
  if (!config) return out;
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return out;
  const std::string requested(name);
  if (!requested.empty()) {
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(requested.c_str()));
  }
  const std::string key = Lower(name);
  for (const StandIn& s : kStandIns) {
    if (key != s.name) continue;
    for (const char* family : s.families) {
      if (family)
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    }
  }
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());

  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FontSetDeleter> set(
      FcFontSort(config, pattern.get(), FcTrue, nullptr, &result));
  if (!set) return out;
  for (int i = 0; i < set->nfont && out.size() < kMaxFonts; ++i) {
    PatternPtr font(FcFontRenderPrepare(config, pattern.get(), set->fonts[i]));
    if (!font) continue;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font.get(), FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    FcBool scalable = FcTrue;
    FcPatternGetBool(font.get(), FC_SCALABLE, 0, &scalable);
    if (!scalable) continue;
    Candidate c;
    c.match.file = reinterpret_cast<const char*>(file);
    FcChar8* family = nullptr;
    if (FcPatternGetString(font.get(), FC_FAMILY, 0, &family) == FcResultMatch && family) {
      c.match.family = reinterpret_cast<const char*>(family);
    }
    // Weight and slant of the face itself: the prepared pattern reports the requested
    // ones where fontconfig would embolden or slant a face synthetically.
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font.get(), FC_INDEX, 0, &index);
    FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
    c.match.index = index;
    c.match.bold = weight >= FC_WEIGHT_DEMIBOLD;
    c.match.italic = slant != FC_SLANT_ROMAN;
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font.get(), FC_CHARSET, 0, &charset) == FcResultMatch && charset) {
      c.charset.reset(FcCharSetCopy(charset));
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The next code point of UTF-8 text from `i` on; a byte that does not start a valid
// sequence gives U+FFFD and advances by one.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  i += len;
  return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Pixels per inch that the X display announces through the Xft.dpi resource (the
// setting desktops change for high-density screens); 96 without a display or resource.
std::int32_t ReadDisplayDpi() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 96;
  std::int32_t dpi = 96;
  if (const char* resources = XResourceManagerString(display)) {
    const char* p = std::strstr(resources, "Xft.dpi:");
    if (p && (p == resources || p[-1] == '\n')) {
      const double v = std::strtod(p + 8, nullptr);
      if (v >= 24 && v <= 1000) dpi = static_cast<std::int32_t>(std::lround(v));
    }
  }
  XCloseDisplay(display);
  return dpi;
}

class PosixTextRenderer final : public TextRenderer {
 public:
  PosixTextRenderer() : config_(SharedConfig()), ttf_ready_(TTF_Init() == 0) {}
  ~PosixTextRenderer() override {
    fonts_.clear();
    candidates_.clear();
    if (ttf_ready_) TTF_Quit();
  }
  PosixTextRenderer(const PosixTextRenderer&) = delete;
  PosixTextRenderer& operator=(const PosixTextRenderer&) = delete;

  std::optional<TextMask> Render(std::string_view utf8, const FontRequest& requested) override {
    if (!ttf_ready_) return std::nullopt;
    const std::vector<Candidate>& candidates = Candidates(requested);
    if (candidates.empty()) return std::nullopt;
    const std::int32_t size = std::clamp(requested.pixel_size, 1, 2000);

    // Runs of characters that one font draws. Spaces and marks stay with the run they are
    // in, so shaping and spacing are not split needlessly.
    struct Run {
      std::size_t font = 0;
      std::string text;
    };
    std::vector<Run> runs;
    // With a widest width, each character's advance is measured before it joins a run,
    // and the text ends where it would be wider; characters without an advance (marks,
    // joiners, controls) count against a bound of their own, so no text scans on and on.
    const std::int32_t max_width = requested.max_width;
    const std::size_t max_chars =
        max_width > 0 ? static_cast<std::size_t>(max_width) * 4 + 64 : utf8.size();
    std::int64_t measured = 0;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < utf8.size();) {
      if (max_width > 0 && (measured > max_width || chars >= max_chars)) break;
      ++chars;
      const char32_t cp = NextCodePoint(utf8, i);
      std::size_t font = 0;
      const bool neutral = cp == ' ' || (cp >= 0x300 && cp < 0x370) || cp == 0x200D;
      if (neutral && !runs.empty()) {
        font = runs.back().font;
      } else {
        for (std::size_t k = 0; k < candidates.size(); ++k) {
          if (candidates[k].charset && FcCharSetHasChar(candidates[k].charset.get(), cp)) {
            font = k;
            break;
          }
        }
      }
      if (max_width > 0) {
        if (TTF_Font* f = Font(candidates[font].match, size, requested)) {
          int min_x = 0, max_x = 0, min_y = 0, max_y = 0, advance = 0;
          if (TTF_GlyphMetrics32(f, static_cast<Uint32>(cp), &min_x, &max_x, &min_y, &max_y,
                                 &advance) == 0) {
            // A glyph without an advance of its own (a mark) may still be drawn beside
            // the last one: its ink counts, and every character at least one pixel.
            measured += std::max({advance, max_x - min_x, 1});
          }
        }
      }
      if (runs.empty() || runs.back().font != font) runs.push_back({font, {}});
      AppendUtf8(runs.back().text, cp);
    }

    struct Piece {
      std::unique_ptr<SDL_Surface, SurfaceDeleter> surface;
      int ascent = 0;
    };
    std::vector<Piece> pieces;
    int ascent = 0, descent = 0, width = 0;
    // An empty text still has the height of its font.
    if (TTF_Font* f = Font(candidates[0].match, size, requested)) {
      ascent = TTF_FontAscent(f);
      descent = TTF_FontHeight(f) - ascent;
    }
    for (const Run& run : runs) {
      TTF_Font* f = Font(candidates[run.font].match, size, requested);
      if (!f) continue;
      Piece p;
      p.surface.reset(TTF_RenderUTF8_Blended(f, run.text.c_str(), SDL_Color{255, 255, 255, 255}));
      if (!p.surface) continue;
      p.ascent = TTF_FontAscent(f);
      ascent = std::max(ascent, p.ascent);
      descent = std::max(descent, p.surface->h - p.ascent);
      width += p.surface->w;
      pieces.push_back(std::move(p));
    }

    TextMask mask;
    mask.width = width;
    mask.height = std::max(0, ascent + descent);
    mask.baseline = ascent;
    mask.coverage.assign(static_cast<std::size_t>(mask.width) * mask.height, 0);
    int x0 = 0;
    for (Piece& p : pieces) {
      SDL_Surface* s = p.surface.get();
      const int top = ascent - p.ascent;
      if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
      for (int y = 0; y < s->h; ++y) {
        const int ty = top + y;
        if (ty < 0 || ty >= mask.height) continue;
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(s->pixels) +
                                                   static_cast<std::ptrdiff_t>(y) * s->pitch);
        std::uint8_t* out = mask.coverage.data() + static_cast<std::size_t>(ty) * mask.width + x0;
        for (int x = 0; x < s->w; ++x) {
          std::uint8_t r = 0, g = 0, b = 0, a = 0;
          SDL_GetRGBA(row[x], s->format, &r, &g, &b, &a);
          out[x] = a;
        }
      }
      if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
      x0 += s->w;
    }
    return mask;
  }

  std::int32_t ScreenDpi() override {
    if (dpi_ == 0) dpi_ = ReadDisplayDpi();
    return dpi_;
  }

 private:
  const std::vector<Candidate>& Candidates(const FontRequest& requested) {
    auto key = std::make_tuple(requested.name, requested.bold, requested.italic);
    auto it = candidates_.find(key);
    if (it == candidates_.end()) {
      it =
          candidates_.emplace(key, FindCandidates(requested.name, requested.bold, requested.italic))
              .first;
    }
    return it->second;
  }

  // The opened font for a match, size and style; synthetic bold and italic only where
  // the face is not bold or italic itself.
  TTF_Font* Font(const FontMatch& m, std::int32_t size, const FontRequest& requested) {
    int style = TTF_STYLE_NORMAL;
    if (requested.bold && !m.bold) style |= TTF_STYLE_BOLD;
    if (requested.italic && !m.italic) style |= TTF_STYLE_ITALIC;
    if (requested.underline) style |= TTF_STYLE_UNDERLINE;
    if (requested.strike_out) style |= TTF_STYLE_STRIKETHROUGH;
    auto key = std::make_tuple(m.file, m.index, size, style);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second.get();
    if (fonts_.size() >= 32) fonts_.clear();
    std::unique_ptr<TTF_Font, FontDeleter> font(TTF_OpenFontIndex(m.file.c_str(), size, m.index));
    if (!font) return nullptr;
    TTF_SetFontStyle(font.get(), style);
    return fonts_.emplace(key, std::move(font)).first->second.get();
  }

  std::shared_ptr<FcConfig> config_;
  bool ttf_ready_;
  std::int32_t dpi_ = 0;
  std::map<std::tuple<std::string, bool, bool>, std::vector<Candidate>> candidates_;
  std::map<std::tuple<std::string, std::int32_t, std::int32_t, int>,
           std::unique_ptr<TTF_Font, FontDeleter>>
      fonts_;
};

}  // namespace

std::vector<FontMatch> FindFonts(std::string_view name, bool bold, bool italic) {
  std::vector<FontMatch> out;
  for (Candidate& c : FindCandidates(name, bold, italic)) out.push_back(std::move(c.match));
  return out;
}

std::unique_ptr<TextRenderer> CreatePosixTextRenderer() {
  return std::make_unique<PosixTextRenderer>();
}

}  // namespace velora::platform::posix
