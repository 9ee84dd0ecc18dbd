// The picture runner of the show window and of the preview.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/saver_context.h"
#include "platform/common/timer.h"
#include "slideshow/picture_loader.h"
#include "slideshow/picture_sequence.h"
#include "slideshow/window_control_host.h"
#include "transitions/velorscreen.h"

namespace velora::slideshow {

// The picture runner of the show window and of the live preview: it owns the transition
// control (and the loader that prepares its pictures) and PictureTimer, chooses the
// next picture, its effect and its interval at every tick, and re-arms the timer when
// the transition has ended, so that a picture stays for its interval counted from the
// end of its transition.
//
// Choices of ours where the settings allow nonsense:
// - AllowReverseTransition is not applied: a reverse transition ends showing the old
//   picture, while the caption, the interval and the next transition all count on the
//   new picture being on screen. Every transition of the slideshow runs forward.
// - A style set with no member in 1..172 (empty, or only 0 and 173..175) gives style 0,
//   the instant change.
// - An interval below one second (a picture's own entry, or ImageInterval) is raised to
//   one second, so the timer always has a positive period.
// - A picture that cannot be loaded (missing, or not decodable) is passed over at once
//   for the next one in the order, within the same tick, so that it costs no interval
//   of black screen and the previous picture is not shown again. One tick tries at most
//   as many pictures as are known: a list of only such pictures does not spin.
// - A splash picture that cannot be loaded is dropped for the rest of the run.
// - A transition that could not start (nothing could be loaded yet, or preparing it
//   failed) raises no completion; the timer is re-armed then, so that the next tick
//   tries again instead of leaving the show blank forever.
// - The unscrambled copy of a scrambled picture is written to the "tmp" folder of the
//   package folder, never beside the program.
//
// The pictures come in the order of a PictureSequence (folder entries listed lazily, a
// history to go back in). CurrentIndex is the picture's place among the show's pictures,
// which is its index in PictureList for a list of files.
//
// Navigation (the show window's keys): Navigate shows the next or the previous picture
// at once, with its transition; asked for while a picture is being changed (loaded, or
// in its transition), it waits for the change to end, the last asked counting. Paused,
// the picture stays until the pause ends, which starts its interval anew; navigating
// while paused changes the picture and the pause goes on.
//
// With an event loop on the wall clock, the next picture is chosen, resolved and
// prepared on a worker while the current one stays its interval, so its transition can
// start the moment the interval ends. The choice and the preparation are the ones the
// tick would have made (the same draws of the shared generator, in the same order, when
// nothing else draws in between); a picture that cannot be loaded gives way to the next
// then too. A picture not ready at its tick is waited for.
// The direction of a picture change asked for by the user.
enum class Navigation : std::uint8_t { kNext, kPrevious };

class TRunVelorscreen {
 public:
  // Runner creation: the control fills the host's window.
  TRunVelorscreen(host::SaverContext& context, WindowControlHost& host, bool is_preview);
  ~TRunVelorscreen();
  TRunVelorscreen(const TRunVelorscreen&) = delete;
  TRunVelorscreen& operator=(const TRunVelorscreen&) = delete;

  void ApplySettings();
  void TimerTick();
  void TransitionComplete();
  void SetCaptionText();

  // Sequencing.
  // Loads the next picture that can be loaded into the control (see above).
  void LoadNextPicture();
  void StartTransition();
  bool SplashDue();
  // True when the picture was loaded.
  bool LoadScrambledPicture(const std::string& path);

  // Navigation: see the class comment.
  void Navigate(Navigation direction);
  void SetPaused(bool paused);
  bool Paused() const { return paused_; }

  transitions::TVelorscreen& ShowControl() { return *control_; }
  PictureSequence& Sequence() { return *sequence_; }
  PictureLoader& Loader() { return *loader_; }
  platform::Timer& PictureTimer() { return picture_timer_; }

  std::string CurrentFile;
  std::int32_t CurrentIndex = -1;
  bool IsPreview = false;
  bool FirstTick = true;

 private:
  void SetCaptionTextFor(const std::string& file);
  // A picture of the sequence as the path to load: the entry resolved, or the file a
  // folder's listing found; false when it is not there.
  bool ResolvePicture(const ShowPicture& picture, std::string& file);
  // Loads the next (or the previous) picture that can be loaded, passing over those that
  // cannot, at most as many as are known; true when one was loaded.
  bool LoadFromSequence(Navigation direction);
  // One picture change: the timer's tick or a navigation key.
  void ChangePicture(Navigation direction);
  // The change has ended: a navigation asked for meanwhile is taken up.
  void ChangeEnded();
  // Starts preparing the next picture that can be resolved, after `upcoming_`'s (or
  // the current one); false when the list has no more to try for this tick.
  bool PrepareUpcoming();
  // A preparation finished on its worker: one that failed gives way to the next picture.
  void UpcomingPrepared();
  // Hands the prepared picture over at the tick, waiting for it when needed; false when
  // none is under way.
  bool TakeUpcoming();
  // The allowed styles of a picture: its own "effects" entry, else AllowedEffects.
  transitions::TShowStyle ChooseStyle(const host::EffectSet& set) const;
  std::string ScrambledTempFile(std::string_view path) const;

  host::SaverContext& context_;
  WindowControlHost& host_;
  std::unique_ptr<transitions::TVelorscreen> control_;
  std::unique_ptr<PictureLoader> loader_;
  platform::Timer picture_timer_;
  std::unique_ptr<PictureSequence> sequence_;
  bool paused_ = false;
  // A picture is being changed (loaded or in its transition); navigation waits for it.
  bool changing_ = false;
  std::optional<Navigation> pending_navigation_;
  // The picture prepared for the next tick.
  struct Upcoming {
    bool active = false;      // a preparation is under way or done
    std::int32_t index = -1;  // its place among the show's pictures
    std::string file;         // its path as resolved
    std::int32_t tried = 0;   // pictures tried for the coming tick
  } upcoming_;
  // The tick is taking the prepared picture: finished preparations are its business.
  bool taking_ = false;
  // Tells the handlers on the stack below a transition that the runner was freed
  // meanwhile (the show closed in the middle of it).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The timer period of an interval in seconds: at least one second.
std::uint32_t IntervalMs(std::int64_t seconds);

// Writes `destination` as the bitwise complement of every byte of `source`; false when
// the source cannot be read or the destination not written.
bool UnscrambleFile(std::string_view source, std::string_view destination);

}  // namespace velora::slideshow
