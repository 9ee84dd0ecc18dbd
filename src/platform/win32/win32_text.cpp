// The GDI text renderer. A line is cut into runs by the font that draws them: the
// requested font where it has the glyphs, otherwise the first installed font that has
// them (fonts of the character's script first). The runs are drawn white on black into a
// 24-bit DIB section with grey anti-aliasing, and the green channel is the coverage.
#include "platform/win32/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/dib.h"
#include "platform/win32/wide_text.h"

namespace velora::platform::win32 {
namespace {

// Deletes a GDI object when the scope ends.
class GdiObject {
 public:
  explicit GdiObject(HGDIOBJ object) : object_(object) {}
  ~GdiObject() {
    if (object_ != nullptr) DeleteObject(object_);
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  HGDIOBJ get() const { return object_; }

 private:
  HGDIOBJ object_;
};

class MemoryDc {
 public:
  MemoryDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~MemoryDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// The charset whose fonts are tried first for a character that the requested font lacks.
BYTE CharsetOf(wchar_t c) {
  if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF61 && c <= 0xFF9F))
    return SHIFTJIS_CHARSET;
  if (c >= 0x4E00 && c <= 0x9FFF) return SHIFTJIS_CHARSET;
  if (c >= 0xAC00 && c <= 0xD7AF) return HANGUL_CHARSET;
  if (c >= 0x0400 && c <= 0x04FF) return RUSSIAN_CHARSET;
  if (c >= 0x0370 && c <= 0x03FF) return GREEK_CHARSET;
  if (c >= 0x0590 && c <= 0x05FF) return HEBREW_CHARSET;
  if (c >= 0x0600 && c <= 0x06FF) return ARABIC_CHARSET;
  if (c >= 0x0E00 && c <= 0x0E7F) return THAI_CHARSET;
  return DEFAULT_CHARSET;
}

struct FamilyList {
  std::vector<std::wstring> names;
};

int CALLBACK AddFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
  auto& list = *reinterpret_cast<FamilyList*>(data);
  if ((type & TRUETYPE_FONTTYPE) == 0 || font->lfFaceName[0] == L'@') return 1;  // no vertical
  const std::wstring name = font->lfFaceName;
  if (std::find(list.names.begin(), list.names.end(), name) == list.names.end())
    list.names.push_back(name);
  return 1;
}

std::vector<std::wstring> InstalledFamilies(HDC dc, BYTE charset) {
  LOGFONTW query{};
  query.lfCharSet = charset;
  FamilyList list;
  EnumFontFamiliesExW(dc, &query, AddFamily, reinterpret_cast<LPARAM>(&list), 0);
  return list.names;
}

HFONT MakeFont(const std::wstring& face, const FontRequest& f) {
  LOGFONTW lf{};
  lf.lfHeight = -std::max(1, f.pixel_size);  // the em height, not the cell height
  lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = f.italic ? TRUE : FALSE;
  lf.lfUnderline = f.underline ? TRUE : FALSE;
  lf.lfStrikeOut = f.strike_out ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;  // grey levels, never coloured sub-pixels
  face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

// Whether the font selected into `dc` has a glyph for every unit of `text`.
bool HasGlyphs(HDC dc, const wchar_t* text, int count) {
  std::vector<WORD> glyphs(static_cast<std::size_t>(count));
  if (GetGlyphIndicesW(dc, text, count, glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    return false;
  return std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF; });
}

struct Run {
  std::size_t font = 0;  // index into the renderer's fonts of this line
  std::wstring text;
  SIZE extent{};
};

class GdiTextRenderer final : public TextRenderer {
 public:
  std::optional<TextMask> Render(std::string_view utf8, const FontRequest& font) override {
    const std::optional<std::wstring> text = Utf8ToWide(utf8);
    MemoryDc dc;
    if (!text || dc.get() == nullptr) return std::nullopt;
    std::vector<std::unique_ptr<GdiObject>> fonts;
    std::vector<std::wstring> faces;
    auto font_index = [&](const std::wstring& face) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i] == face) return i;
      }
      HFONT h = MakeFont(face, font);
      if (h == nullptr) return std::nullopt;
      fonts.push_back(std::make_unique<GdiObject>(h));
      faces.push_back(face);
      return faces.size() - 1;
    };
    const std::optional<std::wstring> requested = Utf8ToWide(font.name);
    if (!font_index(requested ? *requested : std::wstring(L"Arial"))) return std::nullopt;
    HGDIOBJ old_font = SelectObject(dc.get(), fonts[0]->get());

    // Runs by font: a character (with a following low surrogate) stays in the run of the
    // font before it when that font has it.
    std::vector<Run> runs;
    // With a widest width, each character is measured before it joins a run and the text
    // ends where it would be wider; every character counts at least one pixel, so a text
    // of marks ends too.
    const LONG max_width = font.max_width;
    LONG measured = 0;
    for (std::size_t i = 0; i < text->size();) {
      if (max_width > 0 && measured > max_width) break;
      std::size_t n = (IS_HIGH_SURROGATE((*text)[i]) && i + 1 < text->size()) ? 2 : 1;
      const wchar_t* unit = text->data() + i;
      std::size_t chosen = 0;
      SelectObject(dc.get(), fonts[0]->get());
      if (n == 1 && !HasGlyphs(dc.get(), unit, 1)) {
        if (const std::optional<std::size_t> fallback =
                Fallback(dc.get(), unit[0], font_index, fonts))
          chosen = *fallback;
      }
      if (max_width > 0) {
        SelectObject(dc.get(), fonts[chosen]->get());
        SIZE size{};
        const bool sized = GetTextExtentPoint32W(dc.get(), unit, static_cast<int>(n), &size);
        measured += sized ? std::max<LONG>(size.cx, 1) : 1;
      }
      if (runs.empty() || runs.back().font != chosen) runs.push_back(Run{chosen, {}, {}});
      runs.back().text.append(unit, n);
      i += n;
    }

    // Metrics: the line is as high as its tallest font above and below the baseline.
    LONG ascent = 0, descent = 0, width = 0, overhang = 0;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      SelectObject(dc.get(), fonts[i]->get());
      TEXTMETRICW tm{};
      GetTextMetricsW(dc.get(), &tm);
      ascent = std::max(ascent, tm.tmAscent);
      descent = std::max(descent, tm.tmDescent);
      if (font.italic) overhang = std::max(overhang, (tm.tmAscent + 3) / 4);
    }
    for (Run& run : runs) {
      SelectObject(dc.get(), fonts[run.font]->get());
      GetTextExtentPoint32W(dc.get(), run.text.c_str(), static_cast<int>(run.text.size()),
                            &run.extent);
      width += run.extent.cx;
    }
    TextMask mask;
    mask.width = std::max<LONG>(1, width + overhang);
    mask.height = std::max<LONG>(1, ascent + descent);
    mask.baseline = ascent;

    BITMAPINFO bi = TopDownBgrInfo(mask.width, mask.height);
    void* bits = nullptr;
    GdiObject bitmap(CreateDIBSection(dc.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap.get() == nullptr) {
      SelectObject(dc.get(), old_font);
      return std::nullopt;
    }
    HGDIOBJ old_bitmap = SelectObject(dc.get(), bitmap.get());
    SetBkMode(dc.get(), TRANSPARENT);
    SetTextColor(dc.get(), RGB(255, 255, 255));
    SetTextAlign(dc.get(), TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    LONG x = 0;
    for (const Run& run : runs) {
      SelectObject(dc.get(), fonts[run.font]->get());
      ExtTextOutW(dc.get(), x, ascent, 0, nullptr, run.text.c_str(),
                  static_cast<UINT>(run.text.size()), nullptr);
      x += run.extent.cx;
    }
    GdiFlush();
    const std::size_t stride = (static_cast<std::size_t>(mask.width) * 3 + 3) & ~std::size_t{3};
    mask.coverage.resize(static_cast<std::size_t>(mask.width) * mask.height);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (std::int32_t y = 0; y < mask.height; ++y) {
      const std::uint8_t* row = pixels + y * stride;
      for (std::int32_t px = 0; px < mask.width; ++px) {
        mask.coverage[static_cast<std::size_t>(y) * mask.width + px] = row[px * 3 + 1];
      }
    }
    SelectObject(dc.get(), old_bitmap);
    SelectObject(dc.get(), old_font);
    return mask;
  }

  std::int32_t ScreenDpi() override {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 96;
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
  }

 private:
  // The first installed font that has `c`: fonts of its script first, then any. The
  // choice is remembered per character.
  template <typename FontIndex>
  std::optional<std::size_t> Fallback(HDC dc, wchar_t c, FontIndex& font_index,
                                      std::vector<std::unique_ptr<GdiObject>>& fonts) {
    std::wstring face;
    if (auto known = fallback_faces_.find(c); known != fallback_faces_.end()) {
      face = known->second;
    } else {
      // The font that served the script last comes first: a line of one script then
      // needs one search.
      std::vector<std::wstring> candidates;
      if (auto last = last_face_.find(CharsetOf(c)); last != last_face_.end())
        candidates.push_back(last->second);
      for (std::wstring& family : InstalledFamilies(dc, CharsetOf(c))) candidates.push_back(family);
      if (CharsetOf(c) != DEFAULT_CHARSET) {
        for (std::wstring& any : InstalledFamilies(dc, DEFAULT_CHARSET)) candidates.push_back(any);
      }
      FontRequest plain;
      plain.pixel_size = 16;
      for (const std::wstring& candidate : candidates) {
        GdiObject probe(MakeFont(candidate, plain));
        if (probe.get() == nullptr) continue;
        SelectObject(dc, probe.get());
        const bool has = HasGlyphs(dc, &c, 1);
        SelectObject(dc, fonts[0]->get());
        if (has) {
          face = candidate;
          last_face_[CharsetOf(c)] = candidate;
          break;
        }
      }
      fallback_faces_[c] = face;
    }
    if (face.empty()) return std::nullopt;
    return font_index(face);
  }

  std::map<wchar_t, std::wstring> fallback_faces_;
  std::map<BYTE, std::wstring> last_face_;
};

}  // namespace

std::unique_ptr<TextRenderer> CreateGdiTextRenderer() {
  return std::make_unique<GdiTextRenderer>();
}

}  // namespace velora::platform::win32
