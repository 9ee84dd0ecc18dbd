// The Linux text renderer over fontconfig and SDL2_ttf.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace velora::platform::posix {

// A font file that fontconfig chose for a request.
struct FontMatch {
  std::string family;
  std::string file;
  std::int32_t index = 0;  // the face inside the file
  bool bold = false;       // the face itself is bold (no synthetic emboldening needed)
  bool italic = false;     // the face itself is italic or oblique
};

// The fonts that draw text in the named font, best first: the match for the name (or
// for a stand-in of a classic Windows font that Linux lacks), then the fonts that add
// the glyphs it does not have. Empty when fontconfig has no font at all.
std::vector<FontMatch> FindFonts(std::string_view name, bool bold, bool italic);

// Text through fontconfig and SDL2_ttf (FreeType with HarfBuzz shaping). Characters that
// the chosen font lacks are drawn with the first fallback font that has them.
std::unique_ptr<TextRenderer> CreatePosixTextRenderer();

}  // namespace velora::platform::posix
