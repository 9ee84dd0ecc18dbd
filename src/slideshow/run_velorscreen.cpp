// The picture runner: settings applied to the control, the picture timer and captions.
#include "slideshow/run_velorscreen.h"

#include <algorithm>
#include <limits>

#include "common/paths.h"
#include "host/media_lists.h"

namespace velora::slideshow {
namespace {

// Runs the picture cycle from one timer, a transition control and a picture loader. The
// constructor builds the parts, applies the settings and starts the timer. A tick switches the
// timer off, loads a picture and starts a transition; the end of that transition switches it on
// again, so the interval counts from there, and meanwhile the loader may prepare the next picture.
// Loading and transitions process messages, so the runner can be destroyed inside its own tick,
// and a shared flag tells the waiting code so.
struct Speed {
  std::uint16_t step;
  std::uint16_t delay;
};
// Step and Delay of the transition speeds 1 (fastest) to 5.
constexpr Speed kSpeeds[] = {{10, 1}, {6, 20}, {4, 30}, {2, 30}, {1, 30}};

}  // namespace

// The clamp comes before the multiplication: kMax is 4294967, so 5000000 seconds become 4294967000
// ms, which still fits 32 bits. Zero and negative values become 1000 ms.
std::uint32_t IntervalMs(std::int64_t seconds) {
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max() / 1000;
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(seconds, 1, kMax) * 1000);
}

TRunVelorscreen::TRunVelorscreen(host::SaverContext& context, WindowControlHost& host,
                                 bool is_preview)
    : context_(context), host_(host), picture_timer_(host.loop(), 100) {
  control_ = std::make_unique<transitions::TVelorscreen>(host);
  transitions::TVelorscreen& c = *control_;
  c.Color = clBlack;
  c.Align = transitions::TAlign::alClient;
  c.SetAutoSize(false);
  c.SetBgMode(transitions::TBackgroundMode::bmNone);
  c.SetCenter(true);
  c.SetStretch(false);
  c.SetStretchFine(false);
  // No client-sized buffer between the frames and the window.
  c.PaintStraightToSurface = true;
  const platform::PixelRect b = host.window().Bounds();
  c.SetBounds(0, 0, b.right - b.left, b.bottom - b.top);
  host.SetControl(control_.get());
  loader_ = std::make_unique<PictureLoader>(c, context.platform.pictures.get(),
                                            context.platform.text.get());
  loader_->SetEventLoop(&host.loop());
  loader_->OnPrepared = [this] { UpcomingPrepared(); };

  IsPreview = is_preview;
  // Needs the control and the loader made above, and reads IsPreview, so that flag is set first.
  ApplySettings();
  if (IsPreview) loader_->PreviewMode = true;
  c.OnComplete = [this](transitions::TCustomVelorscreen&) { TransitionComplete(); };
  CurrentFile.clear();
  // From -1 the in-order walk of NextIndex begins at index 0.
  CurrentIndex = -1;

  picture_timer_.OnTimer = [this] { TimerTick(); };
  picture_timer_.SetEnabled(true);
  FirstTick = true;
}

TRunVelorscreen::~TRunVelorscreen() {
  *alive_ = false;
  picture_timer_.SetEnabled(false);
  try {
    control_->SuspendFrames = true;
    control_->Stop();
  } catch (...) {
  }
  // The host would otherwise keep a pointer to a destroyed control and paint through it. The
  // loader was given a reference to the control, so it goes before the control does.
  host_.SetControl(nullptr);
  loader_.reset();
  control_.reset();
}

void TRunVelorscreen::ApplySettings() {
  const host::TSaverSetting& s = context_.settings;
  transitions::TVelorscreen& c = *control_;
  PictureLoader& l = *loader_;

  // MediaPlayerMp3 is read by the music part when it chooses a player.
  l.FitMode = static_cast<PictureFit>(s.ImageSize);
  c.Color = s.BackgroundColor;
  // Speeds count from 1, the table from 0: speed 2 takes entry 1, step 6 and delay 20. A value
  // outside 1 to 5 leaves the control's step and delay as they are.
  if (s.EffectSpeed2 >= 1 && s.EffectSpeed2 <= 5) {
    const Speed& speed = kSpeeds[s.EffectSpeed2 - 1];
    c.SetStep(speed.step);
    c.SetDelay(speed.delay);
  }
  // Transitions always run forward; see the class comment.
  c.SetReverse(false);

  l.CaptionPosition = static_cast<CaptionPlace>(s.Position);
  l.CaptionX = s.X;
  l.CaptionY = s.Y;
  l.CaptionFont.Name = s.FontName;
  l.CaptionFont.Size = s.FontSize;
  l.CaptionFont.Color = s.FontColor;
  l.CaptionFont.Bold = s.FontBold;
  l.CaptionFont.Italic = s.FontItalic;
  l.CaptionFont.Underline = s.FontUnderline;
  l.CaptionFont.StrikeOut = s.FontStrikeout;

  // Plain colour holds unless a backdrop both resolves and loads; a failure on the way, thrown or
  // returned, ends with the colour.
  l.BackdropMode = Backdrop::kColor;
  if (!IsPreview && !s.Back_Mode_UseColor) {
    try {
      std::string backdrop = s.Back_Image_Filename;
      if (host::ResolveMediaPath(context_, backdrop)) {
        LoadedPicture picture = LoadPictureByExtension(context_.platform.pictures.get(), backdrop,
                                                       RgbOf(s.BackgroundColor));
        if (picture.ok) {
          l.SetBackdropPicture(std::move(picture.bitmap));
          l.BackdropMode = s.Back_Image_UseTiled ? Backdrop::kTiled : Backdrop::kStretched;
        }
      }
    } catch (...) {
      l.BackdropMode = Backdrop::kColor;
    }
  }

  c.TransparentDraw = s.TransparentMode;
  c.TransparentColor = s.TransparentModeColor;
}

void TRunVelorscreen::TimerTick() {
  picture_timer_.SetEnabled(false);
  if (!control_) {
    CurrentFile.clear();
    return;
  }
  // This copy outlives the runner: after a load that destroyed it, no member may be touched,
  // alive_ included.
  const std::shared_ptr<bool> alive = alive_;
  // Set before StartTransition, which may replace it with the picture's own interval.
  picture_timer_.SetInterval(IntervalMs(context_.settings.ImageInterval));
  LoadNextPicture();
  if (!*alive) return;
  StartTransition();
}

void TRunVelorscreen::TransitionComplete() {
  if (!control_) return;
  picture_timer_.SetEnabled(true);
  // The interval starts: the next picture is prepared meanwhile.
  if (!upcoming_.active && loader_->PreparesAside()) {
    upcoming_ = {};
    PrepareUpcoming();
  }
}

void TRunVelorscreen::SetCaptionText() {
  SetCaptionTextFor(CurrentFile);
}

void TRunVelorscreen::SetCaptionTextFor(const std::string& file) {
  const host::TSaverSetting& s = context_.settings;
  // Cleared before the early return, so a hidden caption does not leave the previous picture's
  // text behind.
  loader_->CaptionText.clear();
  if (s.ForceHide || s.Position == 0 || IsPreview) return;
  // The caption lookup uses the file name as it is, brackets included.
  const std::string name = paths::ExtractFileName(file);
  if (const auto entry = context_.store.Find("captions", name)) {
    loader_->CaptionText = *entry;
    return;
  }
  const std::string ext = paths::ExtractFileExt(name);
  // The name cut before the first occurrence of its extension; a name without one stays.
  loader_->CaptionText = ext.empty() ? name : name.substr(0, name.find(ext));
}

}  // namespace velora::slideshow
