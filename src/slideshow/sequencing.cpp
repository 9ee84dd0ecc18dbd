// The choice of the next picture, its effect and its interval, the splash picture and
// the pictures stored scrambled: the sequencing half of the picture runner.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/files.h"
#include "common/paths.h"
#include "common/random.h"
#include "common/text.h"
#include "host/media_lists.h"
#include "host/saver_settings.h"
#include "platform/log.h"
#include "slideshow/run_velorscreen.h"

namespace velora::slideshow {
namespace {

constexpr std::int32_t kShuffleRedraws = 300;

}  // namespace

bool TRunVelorscreen::SplashDue() {
  host::TSaverSetting& s = context_.settings;
  if (!FirstTick || !s.ShowSplash) return false;
  if (!host::ResolveMediaPath(context_, s.SplashImage)) return false;
  // The stock splash of the authoring program is never shown.
  if (text::LowerAscii(paths::ExtractFileName(s.SplashImage)) == "velora.jpg") {
    s.ShowSplash = false;
    s.SplashImage.clear();
    return false;
  }
  return true;
}

std::int32_t TRunVelorscreen::NextIndex(std::int32_t current, std::int32_t count) const {
  if (context_.settings.ImageSequence == 1) {
    std::int32_t index = Random(count);
    for (std::int32_t redraws = 0; index == current && count >= 2 && redraws < kShuffleRedraws;
         ++redraws)
      index = Random(count);
    return index;
  }
  // In order; "intelligent random" is the same walk over a list shuffled at start.
  return current >= count - 1 ? 0 : current + 1;
}

void TRunVelorscreen::LoadNextPicture() {
  host::TSaverSetting& s = context_.settings;
  // A load processes messages while it decodes: the show may end, and the runner go,
  // before it returns.
  const std::shared_ptr<bool> alive = alive_;
  try {
    if (SplashDue()) {
      if (upcoming_.active) loader_->DiscardPrepared();
      upcoming_ = {};
      const bool loaded = loader_->LoadPictureFile(s.SplashImage);
      if (!*alive || loaded) return;
      s.ShowSplash = false;  // a splash that cannot be shown is not tried again
    }
  } catch (...) {
    s.ShowSplash = false;
  }
  if (TakeUpcoming()) return;
  if (!*alive || host_.loop().QuitRequested()) return;
  const auto count = static_cast<std::int32_t>(s.PictureList.size());
  // One pass at most: a picture that cannot be loaded gives way to the next at once.
  for (std::int32_t tried = 0; tried < count; ++tried) {
    try {
      const std::int32_t index = NextIndex(CurrentIndex, count);
      CurrentIndex = index;
      CurrentFile = s.PictureList[static_cast<std::size_t>(index)];
      if (!host::ResolveMediaPath(context_, CurrentFile)) {
        platform::LogError(platform::LogArea::kPicture,
                           s.PictureList[static_cast<std::size_t>(index)], "not found");
        continue;
      }
      SetCaptionText();
      const bool loaded = s.ImageEncrypt && !context_.run.PackageFound
                              ? LoadScrambledPicture(CurrentFile)
                              : loader_->LoadPictureFile(CurrentFile);
      if (!*alive || loaded) return;
    } catch (const std::exception& e) {
      // An error while choosing or loading counts as a picture that cannot be loaded.
      platform::LogError(platform::LogArea::kPicture, CurrentFile, e.what());
    } catch (...) {
      platform::LogError(platform::LogArea::kPicture, CurrentFile, "loading failed");
    }
    if (!*alive || host_.loop().QuitRequested()) return;
  }
  // Nothing could be loaded: the control keeps the previous picture and caption.
}

bool TRunVelorscreen::PrepareUpcoming() {
  host::TSaverSetting& s = context_.settings;
  const auto count = static_cast<std::int32_t>(s.PictureList.size());
  // A scrambled picture's unscrambled copy lives only while it loads: those load at the
  // tick.
  if (count == 0 || (s.ImageEncrypt && !context_.run.PackageFound)) return false;
  std::int32_t cursor = upcoming_.tried == 0 ? CurrentIndex : upcoming_.index;
  while (upcoming_.tried < count) {
    try {
      const std::int32_t index = NextIndex(cursor, count);
      cursor = index;
      ++upcoming_.tried;
      upcoming_.index = index;
      upcoming_.file = s.PictureList[static_cast<std::size_t>(index)];
      upcoming_.active = true;
      if (!host::ResolveMediaPath(context_, upcoming_.file)) {
        platform::LogError(platform::LogArea::kPicture,
                           s.PictureList[static_cast<std::size_t>(index)], "not found");
        continue;
      }
      SetCaptionTextFor(upcoming_.file);
      loader_->PrepareAside(upcoming_.file);
      return true;
    } catch (const std::exception& e) {
      platform::LogError(platform::LogArea::kPicture, upcoming_.file, e.what());
    } catch (...) {
      platform::LogError(platform::LogArea::kPicture, upcoming_.file, "loading failed");
    }
  }
  // Every picture was tried: the tick replays the current one, as a load would.
  return false;
}

void TRunVelorscreen::UpcomingPrepared() {
  if (taking_ || !upcoming_.active || !loader_->PreparedFailed()) return;
  loader_->TakePrepared();  // hands nothing over; logs why the picture could not be read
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
      CurrentIndex = upcoming_.index;
      CurrentFile = upcoming_.file;
      if (loaded || host_.loop().QuitRequested()) break;
    } else if (upcoming_.tried > 0) {
      // The last one tried could not be resolved.
      CurrentIndex = upcoming_.index;
      CurrentFile = upcoming_.file;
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
  if (s.PictureList.empty()) return;
  const std::shared_ptr<bool> alive = alive_;
  transitions::TVelorscreen& c = *control_;
  try {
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
  } catch (...) {
    if (!*alive) return;
  }
  // A transition that did not start raises no completion: keep the cycle going.
  if (!c.Busy() && !picture_timer_.Enabled()) picture_timer_.SetEnabled(true);
}

std::string TRunVelorscreen::ScrambledTempFile(std::string_view path) const {
  const std::string& base = context_.settings.ScrambledPictureTemp;
  if (base.empty()) return {};
  return base + paths::ExtractFileExt(path);
}

bool TRunVelorscreen::LoadScrambledPicture(const std::string& path) {
  const std::string temp = ScrambledTempFile(path);
  if (temp.empty()) return false;  // no temporary folder of ours to write to
  context_.system().ForceDirectories(paths::ExtractFileDir(temp));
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
