// The background music of a showing: the play list with its random and loop options,
// the choice of player for each entry, the end of a track starting the next, and
// StartMusic, which the show window calls when it is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/saver_context.h"
#include "music/mpeg_player.h"
#include "platform/audio.h"
#include "platform/common/timer.h"

namespace velora::music {

// The play list and where it stands.
struct TMyMusicSet {
  std::unique_ptr<std::vector<std::string>> List;  // created by the first SetMusicList
  bool Random = false;
  bool Loop = false;
  std::string Current;            // the entry being played; empty when none is chosen
  std::int32_t Index = 0;         // position of Current in List; -1 for none
  std::int32_t PlayedCount = -1;  // random mode: picks made, less one
};

// Which player takes an entry.
enum class MusicPlayerKind { kNone, kMp3, kMedia, kWeb };

// True when a web address is one of the streaming formats that had a player of their
// own (they now go to the web player too).
bool IsRealMedia(std::string_view address);

// The player for an entry: addresses to the web player, existing .mp3 files to the MP3
// player (unless the media player is asked for), other existing files to the media
// player, nothing for an empty entry or a file that is not there.
MusicPlayerKind ChoosePlayer(const std::string& entry, bool file_exists,
                             bool use_media_player_for_mp3);

class MusicPlayback {
 public:
  // The poll timer's period.
  static constexpr std::uint32_t kPollInterval = 800;

  // The players come from the context's platform: its event loop, its run-time
  // libraries and its audio players (either may be missing; their tracks then stay
  // silent).
  explicit MusicPlayback(host::SaverContext& context);
  ~MusicPlayback();
  MusicPlayback(const MusicPlayback&) = delete;
  MusicPlayback& operator=(const MusicPlayback&) = delete;

  void SetMusicList(const std::vector<std::string>& list, bool random, bool loop);
  void NextMusic();
  void PlayTrack(const std::string& name);
  void StopMusic(bool free_media_player);
  // Starts the music of a showing from the settings (both package and folder mode).
  void StartMusic();

  TMyMusicSet MusicSet;
  std::unique_ptr<TMPEGPlayer> Mp3Player;
  std::unique_ptr<platform::MediaTrackPlayer> MediaPlayer;
  std::unique_ptr<platform::MediaTrackPlayer> WebPlayer;
  std::function<void()> OnMp3End;
  std::function<void()> OnMediaNotify;
  std::unique_ptr<platform::Timer> MusicPollTimer;
  bool UseMediaPlayerForMp3 = false;
  // The package mode's position in MusicList; never reset during a run.
  std::int32_t MusicIndex = -1;

 private:
  void PlayMp3File(const std::string& file);
  void PlayMediaFile(const std::string& file);
  void PlayWebUrl(const std::string& address);
  void StopMp3();
  void StopMediaPlayer(bool free_player);
  void EnsurePollTimer();
  void MusicPollTimerTimer();
  // What follows the end of a track: the package mode's handler, else the next entry.
  void TrackEnded();
  void Run(std::string_view what, const std::function<void()>& step);

  host::SaverContext& context_;
  // Package mode: the folder the package's decoder library was taken out into ("" when
  // it has none); unset until the first showing takes it out.
  std::optional<std::string> decoder_folder_;
  // Tells tasks posted to the event loop whether this object still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velora::music
