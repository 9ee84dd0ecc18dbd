#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/pictures.h"
#include "platform/text.h"
#include "transitions/bitmap.h"
#include "transitions/rect.h"
#include "transitions/velorscreen.h"

namespace velora::slideshow {

// The caption's font as the settings give it: size in points, colour 0x00BBGGRR.
struct TCaptionFont {
  std::string Name = "MS Sans Serif";
  std::int32_t Size = 9;
  transitions::TColor Color = 0x00FFFFFF;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

// A picture file read into a bitmap, or why it could not be.
struct LoadedPicture {
  bool ok = false;
  std::string error;
  transitions::Bitmap bitmap;
};

// Reads a picture file into a 24-bit bitmap. The decoder recognises the format from the
// content; the extension decides only about transparency: unless it is .JPG, .JPEG, .GIF
// or .BMP, transparent parts are composed onto `background` (0x00BBGGRR), otherwise the
// colour values are taken as stored. `limits` may let the decoder decode at a reduced
// scale. A null decoder reads nothing.
LoadedPicture LoadPictureByExtension(platform::PictureDecoder* decoder, std::string_view path,
                                     transitions::Color background,
                                     const platform::DecodeLimits& limits = {});

// Draws a text's coverage mask at (left, top) in the colour 0x00BBGGRR, clipped to the
// bitmap.
void ComposeMask(transitions::BitmapView dst, const platform::TextMask& mask, std::int32_t left,
                 std::int32_t top, transitions::Color color);

// Loads and prepares the pictures of one transition control: decodes a file, fits it
// to the control's size, places it on the backdrop, draws its caption and adds the
// margin that lets it cover the previous picture. The result goes to the control's
// Picture. The decoder and the text renderer may be null: every picture is then
// unreadable, and captions are left out.
class TPictureLoader {
 public:
  TPictureLoader(transitions::TCustomVelorscreen& control, platform::PictureDecoder* decoder,
                 platform::TextRenderer* text);

  // Loads and prepares one picture. Errors end the preparation silently; the control's
  // Picture then holds what the last completed step made (unchanged when the file could
  // not be read). True when the picture was decoded and handed to the control.
  bool LoadPictureFile(std::string_view path);

  // Fit mode: 0 shrink to fit, 1 original size cropped or centred, 2 scale to fit,
  // 3 stretch to the control, 4 tile pictures under 250 pixels or else as 2; other
  // values leave the picture as loaded.
  bool FitOnLoad = true;
  std::uint8_t FitMode = 0;
  // (0, 0, width, height) of the last fitted picture.
  transitions::Rect PictureRect{};
  bool RandomPlacement = false;
  // 0 plain Color, 1 BackdropPicture tiled, 2 BackdropPicture stretched.
  std::uint8_t BackdropMode = 0;
  std::string CaptionText;
  TCaptionFont CaptionFont;
  // 0 none, 1 below the picture, 2 above it, 3 bottom of the control, 4 top of it,
  // 5 at (CaptionX, CaptionY).
  std::uint8_t CaptionPosition = 0;
  std::int32_t CaptionX = 10;
  std::int32_t CaptionY = 10;
  bool PreviewMode = false;

  const transitions::Bitmap& BackdropPicture() const { return backdrop_; }
  void SetBackdropPicture(transitions::Bitmap picture);
  // The previously loaded picture without its cover margin; none before the first load.
  const std::optional<transitions::Bitmap>& PreviousPicture() const { return previous_; }

 private:
  transitions::Color Background() const;
  void Fit(std::int32_t w, std::int32_t h);
  // The size the fit scales a pw x ph picture to on a w x h control; nothing when the
  // fit mode does not scale it (cropping, tiling, or already the size).
  std::optional<std::pair<std::int32_t, std::int32_t>> ScaledSize(std::int32_t pw, std::int32_t ph,
                                                                  std::int32_t w,
                                                                  std::int32_t h) const;
  void PlaceOnBackdrop(std::int32_t w, std::int32_t h);
  void DrawCaption(std::int32_t w, std::int32_t h);
  void CopyToPrevious();
  void AddCoverMargin(std::int32_t w, std::int32_t h);
  // Makes the spare bitmap w x h and returns it; Commit() then makes it the picture.
  transitions::Bitmap& Spare(std::int32_t w, std::int32_t h);
  void Commit();
  platform::DecodeLimits LimitsFor(std::int32_t w, std::int32_t h) const;

  transitions::TCustomVelorscreen& control_;
  platform::PictureDecoder* decoder_;
  platform::TextRenderer* text_;

  // The picture in preparation and a spare that each step draws into; both keep their
  // memory from one picture to the next.
  transitions::Bitmap work_;
  transitions::Bitmap spare_;
  transitions::Bitmap backdrop_;
  // The backdrop stretched to the control's size, kept while neither changes.
  transitions::Bitmap stretched_backdrop_;
  bool stretched_valid_ = false;
  std::optional<transitions::Bitmap> previous_;
};

}  // namespace velora::slideshow
