// The picture runner: settings applied to the control, the picture timer and captions,
// and the sequencing: the choice of the next picture, its effect and its interval, the
// splash picture and the pictures stored scrambled.
#include "slideshow/picture_runner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "common/files.h"
#include "common/paths.h"
#include "common/random.h"
#include "common/text.h"
#include "host/media_lists.h"
#include "host/saver_settings.h"
#include "platform/log.h"

namespace velora::slideshow {
namespace {

struct Speed {
  std::uint16_t step;
  std::uint16_t delay;
};
// Step and Delay of the transition speeds 1 (fastest) to 5.
constexpr Speed kSpeeds[] = {{10, 1}, {6, 20}, {4, 30}, {2, 30}, {1, 30}};

}  // namespace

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
  // Folders are listed beside the loop when pictures are prepared beside it too.
  sequence_ = std::make_unique<PictureSequence>(context, loader_->PreparesAside());

  IsPreview = is_preview;
  ApplySettings();
  if (IsPreview) loader_->PreviewMode = true;
  c.OnComplete = [this](transitions::TCustomVelorscreen&) { TransitionComplete(); };
  CurrentFile.clear();
  CurrentIndex = -1;

  picture_timer_.OnTimer = [this] { TimerTick(); };
  picture_timer_.SetEnabled(true);
  FirstTick = true;
}

TRunVelorscreen::~TRunVelorscreen() {
  *alive_ = false;
  picture_timer_.SetEnabled(false);
  platform::RunOrLog(platform::LogArea::kShow, "stopping the transition", [&] {
    control_->SuspendFrames = true;
    control_->Stop();
  });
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

  l.BackdropMode = Backdrop::kColor;
  if (!IsPreview && !s.Back_Mode_UseColor) {
    // A backdrop that cannot be had leaves the colour.
    std::string backdrop = s.Back_Image_Filename;
    const bool finished = platform::RunOrLog(platform::LogArea::kPicture, backdrop, [&] {
      if (!host::ResolveMediaPath(context_, backdrop)) {
        if (!s.Back_Image_Filename.empty())
          platform::LogError(platform::LogArea::kPicture, s.Back_Image_Filename, "not found");
        return;
      }
      LoadedPicture picture = LoadPictureByExtension(context_.platform.pictures.get(), backdrop,
                                                     RgbOf(s.BackgroundColor));
      if (!picture.ok)
        return platform::LogError(platform::LogArea::kPicture, backdrop, picture.error);
      l.SetBackdropPicture(std::move(picture.bitmap));
      l.BackdropMode = s.Back_Image_UseTiled ? Backdrop::kTiled : Backdrop::kStretched;
    });
    if (!finished) l.BackdropMode = Backdrop::kColor;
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
  ChangePicture(Navigation::kNext);
}

void TRunVelorscreen::ChangePicture(Navigation direction) {
  const std::shared_ptr<bool> alive = alive_;
  changing_ = true;
  picture_timer_.SetEnabled(false);
  picture_timer_.SetInterval(IntervalMs(context_.settings.ImageInterval));
  if (direction == Navigation::kNext) {
    LoadNextPicture();
  } else {
    // The prepared picture is the next one: it is prepared again when its turn comes.
    if (upcoming_.active) loader_->DiscardPrepared();
    upcoming_ = {};
    if (!LoadFromSequence(Navigation::kPrevious)) {
      if (!*alive) return;
      // Nothing before could be loaded: the picture stays, its interval anew.
      changing_ = false;
      TransitionComplete();
      ChangeEnded();
      return;
    }
  }
  if (!*alive) return;
  StartTransition();
  if (!*alive) return;
  ChangeEnded();
}

void TRunVelorscreen::ChangeEnded() {
  changing_ = false;
  if (!pending_navigation_) return;
  const Navigation direction = *pending_navigation_;
  pending_navigation_.reset();
  // From the loop, not from inside the change's last handler: a key held down does not
  // stack one change inside another.
  const std::shared_ptr<bool> alive = alive_;
  host_.loop().PostToMainThread([this, alive, direction] {
    if (*alive) Navigate(direction);
  });
}

void TRunVelorscreen::Navigate(Navigation direction) {
  if (!control_) return;
  if (changing_ || control_->Busy()) {
    pending_navigation_ = direction;
    return;
  }
  if (direction == Navigation::kPrevious && !sequence_->PeekBack()) return;  // none before
  ChangePicture(direction);
}

void TRunVelorscreen::SetPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  if (paused) {
    picture_timer_.SetEnabled(false);
  } else if (!changing_ && !control_->Busy()) {
    // The interval starts anew; a change under way arms the timer when it ends.
    picture_timer_.SetEnabled(true);
  }
}

void TRunVelorscreen::TransitionComplete() {
  if (!control_) return;
  if (!paused_) picture_timer_.SetEnabled(true);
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
  loader_->CaptionText.clear();
  if (s.ForceHide || s.Position == 0 || IsPreview) return;
  // The caption lookup uses the file name as it is, brackets included.
  const char d = context_.conventions().path_delimiter;
  const std::string name = paths::ExtractFileName(file, d);
  if (const auto entry = context_.store.Find("captions", name)) {
    loader_->CaptionText = *entry;
    return;
  }
  const std::string ext = paths::ExtractFileExt(name, d);
  // The name cut before the first occurrence of its extension; a name without one stays.
  loader_->CaptionText = ext.empty() ? name : name.substr(0, name.find(ext));
}

// Sequencing.

bool TRunVelorscreen::SplashDue() {
  host::TSaverSetting& s = context_.settings;
  if (!FirstTick || !s.ShowSplash) return false;
  if (!host::ResolveMediaPath(context_, s.SplashImage)) return false;
  // The stock splash of the authoring program is never shown.
  const char d = context_.conventions().path_delimiter;
  if (text::LowerAscii(paths::ExtractFileName(s.SplashImage, d)) == "velora.jpg") {
    s.ShowSplash = false;
    s.SplashImage.clear();
    return false;
  }
  return true;
}

bool TRunVelorscreen::ResolvePicture(const ShowPicture& picture, std::string& file) {
  file = picture.entry;
  if (picture.found_in_folder) return true;  // a file on this disk, just listed
  if (host::ResolveMediaPath(context_, file)) return true;
  platform::LogError(platform::LogArea::kPicture, picture.entry, "not found");
  return false;
}

bool TRunVelorscreen::LoadFromSequence(Navigation direction) {
  host::TSaverSetting& s = context_.settings;
  // A load processes messages while it decodes: the show may end, and the runner go,
  // before it returns.
  const std::shared_ptr<bool> alive = alive_;
  const bool forward = direction == Navigation::kNext;
  // One pass at most: a picture that cannot be loaded gives way to the next at once.
  for (std::int32_t tried = 0; tried < std::max(sequence_->Known(), 1); ++tried) {
    std::optional<ShowPicture> picture;
    std::string subject;
    bool loaded = false;
    // An error while choosing or loading counts as a picture that cannot be loaded.
    platform::RunOrLog(platform::LogArea::kPicture, subject, [&] {
      picture = forward ? sequence_->PeekForward() : sequence_->PeekBack();
      if (!picture) return;
      subject = picture->entry;
      std::string file;
      if (!ResolvePicture(*picture, file)) return;
      SetCaptionTextFor(file);
      loaded = s.ImageEncrypt && !context_.run.PackageFound ? LoadScrambledPicture(file)
                                                            : loader_->LoadPictureFile(file);
      if (loaded && *alive) {
        CurrentIndex = picture->index;
        CurrentFile = file;
      }
    });
    if (!*alive) return loaded;  // the show closed while it loaded
    if (!picture) return false;  // nothing (more) to show
    if (loaded) {
      forward ? sequence_->MoveForward() : sequence_->MoveBack();
      return true;
    }
    forward ? sequence_->DropForward() : sequence_->DropBack();
    if (host_.loop().QuitRequested()) return false;
  }
  return false;
}

void TRunVelorscreen::LoadNextPicture() {
  host::TSaverSetting& s = context_.settings;
  // A load processes messages while it decodes: the show may end, and the runner go,
  // before it returns.
  const std::shared_ptr<bool> alive = alive_;
  bool splash_shown = false;  // or the show closed while it loaded
  const bool splash_finished = platform::RunOrLog(platform::LogArea::kPicture, s.SplashImage, [&] {
    if (!SplashDue()) return;
    if (upcoming_.active) loader_->DiscardPrepared();
    upcoming_ = {};
    const bool loaded = loader_->LoadPictureFile(s.SplashImage);
    splash_shown = !*alive || loaded;
    if (!splash_shown) s.ShowSplash = false;  // a splash that cannot be shown is not tried again
  });
  if (!splash_finished) s.ShowSplash = false;
  if (splash_shown) return;
  if (TakeUpcoming()) return;
  if (!*alive || host_.loop().QuitRequested()) return;
  // With none that can be loaded, the control keeps the previous picture and caption.
  LoadFromSequence(Navigation::kNext);
}

bool TRunVelorscreen::PrepareUpcoming() {
  host::TSaverSetting& s = context_.settings;
  // A scrambled picture's unscrambled copy lives only while it loads: those load at the
  // tick.
  if (s.ImageEncrypt && !context_.run.PackageFound) return false;
  while (upcoming_.tried < std::max(sequence_->Known(), 1)) {
    bool started = false;
    bool none = false;
    platform::RunOrLog(platform::LogArea::kPicture, upcoming_.file, [&] {
      ++upcoming_.tried;
      const std::optional<ShowPicture> picture = sequence_->PeekForward();
      if (!picture) {
        none = true;
        return;
      }
      upcoming_.index = picture->index;
      upcoming_.active = true;
      if (!ResolvePicture(*picture, upcoming_.file)) {
        sequence_->DropForward();
        return;
      }
      SetCaptionTextFor(upcoming_.file);
      loader_->PrepareAside(upcoming_.file);
      started = true;
    });
    if (started) return true;
    if (none) break;
  }
  // Every picture was tried: the tick replays the current one, as a load would.
  return false;
}

void TRunVelorscreen::UpcomingPrepared() {
  if (taking_ || !upcoming_.active || !loader_->PreparedFailed()) return;
  loader_->TakePrepared();  // hands nothing over; logs why the picture could not be read
  sequence_->DropForward();
  PrepareUpcoming();
}

bool TRunVelorscreen::TakeUpcoming() {
  if (!upcoming_.active) return false;
  const std::shared_ptr<bool> alive = alive_;
  // The tick owns the outcome from here: a failure moves on to the next picture now.
  taking_ = true;
  for (;;) {
    if (loader_->HasPrepared()) {
      const bool loaded = loader_->TakePrepared();
      if (!*alive) return true;
      if (loaded) {
        sequence_->MoveForward();
        CurrentIndex = upcoming_.index;
        CurrentFile = upcoming_.file;
        break;
      }
      sequence_->DropForward();
      if (host_.loop().QuitRequested()) break;
    }
    if (!PrepareUpcoming()) break;  // nothing more to try: the previous picture stays
  }
  taking_ = false;
  upcoming_ = {};
  return true;
}

transitions::TShowStyle TRunVelorscreen::ChooseStyle(const host::EffectSet& set) const {
  bool any = false;
  for (transitions::TShowStyle n = 1; n <= transitions::kStyleCount && !any; ++n) any = set[n];
  if (!any) return 0;
  transitions::TShowStyle style;
  do {
    style = 1 + Random(transitions::kStyleCount);
  } while (!set[static_cast<std::size_t>(style)]);
  return style;
}

void TRunVelorscreen::StartTransition() {
  host::TSaverSetting& s = context_.settings;
  if (sequence_->Empty()) return;
  const std::shared_ptr<bool> alive = alive_;
  transitions::TVelorscreen& c = *control_;
  platform::RunOrLog(platform::LogArea::kShow, "starting the transition", [&] {
    if (c.Busy()) c.Stop();
    if (SplashDue()) {
      c.Clear();
      host_.Update();
      c.SetStyle(0);
      c.SetReverse(false);
    } else {
      const std::string key = host::PictureKey(CurrentFile);
      const auto effects = context_.store.Find("effects", key);
      const transitions::TShowStyle style =
          ChooseStyle(effects ? host::ParseEffectList(*effects) : s.AllowedEffects);
      if (context_.store.ValueExists("intervals", key)) {
        picture_timer_.SetInterval(
            IntervalMs(context_.store.ReadInteger("intervals", key, s.ImageInterval)));
      }
      loader_->RandomPlacement = s.RandomPosition;
      c.SetStyle(style);
      if (s.ClearOldImage) {
        c.Clear();
        host_.Update();
      }
    }
    c.Execute();
    if (!*alive) return;  // the show closed during the transition
    FirstTick = false;
  });
  if (!*alive) return;
  // A transition that did not start raises no completion: keep the cycle going.
  if (!c.Busy() && !picture_timer_.Enabled() && !paused_) picture_timer_.SetEnabled(true);
}

std::string TRunVelorscreen::ScrambledTempFile(std::string_view path) const {
  const std::string& base = context_.settings.ScrambledPictureTemp;
  if (base.empty()) return {};
  return base + paths::ExtractFileExt(path, context_.conventions().path_delimiter);
}

bool TRunVelorscreen::LoadScrambledPicture(const std::string& path) {
  const std::string temp = ScrambledTempFile(path);
  if (temp.empty()) return false;  // no temporary folder of ours to write to
  files::ForceDirectories(paths::ExtractFileDir(temp, context_.conventions().path_delimiter));
  const bool loaded = UnscrambleFile(path, temp) && loader_->LoadPictureFile(temp);
  std::error_code ec;
  std::filesystem::remove(files::U8Path(temp), ec);
  return loaded;
}

bool UnscrambleFile(std::string_view source, std::string_view destination) {
  std::optional<std::string> bytes = files::ReadWholeFile(source);
  if (!bytes) return false;
  for (char& b : *bytes) b = static_cast<char>(~static_cast<unsigned char>(b));
  std::ofstream out(files::U8Path(destination), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(out.flush());
}

}  // namespace velora::slideshow
