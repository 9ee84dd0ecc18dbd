// Picture loading and fitting for a transition control.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/event_loop.h"
#include "platform/pictures.h"
#include "platform/text.h"
#include "transitions/bitmap.h"
#include "transitions/rect.h"
#include "transitions/velorscreen.h"

namespace velora::slideshow {

// How a loaded picture is fitted to the control. The settings store the number; values
// above the last leave pictures as loaded.
enum class PictureFit : std::uint8_t {
  kShrinkToFit = 0,  // larger pictures scaled down, keeping the proportions
  kOriginal = 1,     // original size, cropped or centred
  kScaleToFit = 2,   // scaled up or down, keeping the proportions
  kStretch = 3,      // stretched to the control
  kTileSmall = 4,    // pictures under the tiling size tiled, the others as kScaleToFit
};

// What fills the control around a picture.
enum class Backdrop : std::uint8_t {
  kColor = 0,      // the plain control colour
  kTiled = 1,      // BackdropPicture tiled from the top-left corner
  kStretched = 2,  // BackdropPicture stretched over the control
};

// Where the caption is drawn. The settings store the number; values above the last draw
// no caption.
enum class CaptionPlace : std::uint8_t {
  kNone = 0,
  kBelowPicture = 1,
  kAbovePicture = 2,
  kControlBottom = 3,
  kControlTop = 4,
  kFixed = 5,  // at (CaptionX, CaptionY)
};

// The caption's font as the settings give it: size in points, colour 0x00BBGGRR.
struct CaptionStyle {
  std::string Name = "MS Sans Serif";
  std::int32_t Size = 9;
  TColor Color = 0x00FFFFFF;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

// A picture's width and height.
struct PictureSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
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
                                     TColor background, const platform::DecodeLimits& limits = {});

// Draws a text's coverage mask at (left, top) in the colour 0x00BBGGRR, clipped to the
// bitmap.
void ComposeMask(transitions::BitmapView dst, const platform::TextMask& mask, std::int32_t left,
                 std::int32_t top, TColor color);

// Loads and prepares the pictures of one transition control: decodes a file, fits it
// to the control's size, places it on the backdrop, draws its caption and adds the
// margin that lets it cover the previous picture. The result goes to the control's
// Picture. The decoder and the text renderer may be null: every picture is then
// unreadable, and captions are left out.
class PictureLoader {
 public:
  PictureLoader(transitions::TCustomVelorscreen& control, platform::PictureDecoder* decoder,
                platform::TextRenderer* text);
  ~PictureLoader();
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // With an event loop on the wall clock, pictures decode on a worker thread while the
  // loop goes on processing messages, so input (an exit) is never held up by a large
  // picture; the loader may then be destroyed from within a message it processes. Without
  // one (or on a virtual clock, where waiting would race ahead), decoding blocks.
  void SetEventLoop(platform::EventLoop* loop);

  // Loads and prepares one picture. Errors end the preparation silently; the control's
  // Picture then holds what the last completed step made (unchanged when the file could
  // not be read). True when the picture was decoded and handed to the control.
  bool LoadPictureFile(std::string_view path);

  // The next picture, prepared ahead: PrepareAside starts preparing a file with the
  // loader's present settings (caption, placement, the previous picture's size), on a
  // worker thread when there is an event loop on the wall clock, else at once; the
  // control keeps its picture until TakePrepared hands the new one over, exactly as
  // LoadPictureFile would have. One at a time: starting another discards the first.
  bool PreparesAside() const { return loop_ != nullptr; }
  void PrepareAside(std::string_view path);
  // A preparation was started and neither taken nor discarded.
  bool HasPrepared() const;
  // It has finished (successfully or not).
  bool PreparedReady() const;
  // It has finished and its file could not be read.
  bool PreparedFailed() const;
  // Waits for the preparation if it is not ready yet (processing messages, the wait
  // counted and logged), then hands it to the control. False when the file could not be
  // read, when there was none, or when the wait was given up because the show ends.
  bool TakePrepared();
  // Drops a preparation that will not be shown.
  void DiscardPrepared();
  // Called on the loop's thread when a preparation on a worker has finished.
  std::function<void()> OnPrepared;

  bool FitOnLoad = true;
  PictureFit FitMode = PictureFit::kShrinkToFit;
  // (0, 0, width, height) of the last fitted picture.
  transitions::Rect PictureRect{};
  bool RandomPlacement = false;
  Backdrop BackdropMode = Backdrop::kColor;
  std::string CaptionText;
  CaptionStyle CaptionFont;
  CaptionPlace CaptionPosition = CaptionPlace::kNone;
  std::int32_t CaptionX = 10;
  std::int32_t CaptionY = 10;
  bool PreviewMode = false;

  const transitions::Bitmap& BackdropPicture() const { return *backdrop_; }
  void SetBackdropPicture(transitions::Bitmap picture);
  // The size of the previously loaded picture without its cover margin, the reference
  // of the margin; none before the first load. Only its size is ever read, so its pixels
  // are not kept.
  const std::optional<PictureSize>& PreviousPictureSize() const { return previous_; }

 private:
  struct Preparation;
  struct PreparationJob;
  TColor Background() const;
  platform::DecodeLimits LimitsFor(std::int32_t w, std::int32_t h) const;
  // Copies the settings into a new preparation and lends it the loader's bitmaps.
  std::unique_ptr<Preparation> StartPreparation(std::string_view path);
  // Takes the bitmaps back and, unless `given_up`, hands the picture to the control.
  bool FinishPreparation(Preparation& p, bool given_up);
  bool Take(bool count_wait);
  // The longest single wait for a worker; the worker wakes the loop when it is done.
  static constexpr std::uint32_t kDecodeWaitMs = 1000;

  transitions::TCustomVelorscreen& control_;
  platform::PictureDecoder* decoder_;
  platform::TextRenderer* text_;

  // The picture in preparation and a spare that each step draws into. The finished
  // picture is handed to the control without a copy and the spare is released, so
  // between preparations the loader holds no frame of its own.
  transitions::Bitmap work_;
  transitions::Bitmap spare_;
  std::shared_ptr<const transitions::Bitmap> backdrop_;
  // The backdrop stretched to the control's size, kept while neither changes.
  transitions::Bitmap stretched_backdrop_;
  bool stretched_valid_ = false;
  std::optional<PictureSize> previous_;
  platform::EventLoop* loop_ = nullptr;
  // A preparation on a worker, or one already done here.
  std::shared_ptr<PreparationJob> job_;
  std::unique_ptr<Preparation> done_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Whether a picture decode still runs on a worker thread whose loader has gone: the
// program's end then need not wait for it.
bool PictureDecodesRunning();

// The waits for prepared pictures that were not ready when their turn came, in the whole
// process: how many, and how long in all.
struct PreparationWaits {
  std::int64_t count = 0;
  std::int64_t total_us = 0;
};
PreparationWaits PreparationWaitsSoFar();

}  // namespace velora::slideshow
