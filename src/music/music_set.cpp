// The music set, the choice of player and the start of the music for a showing.
#include "music/music_set.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/random.h"
#include "common/text.h"
#include "host/media_lists.h"
#include "host/package.h"
#include "platform/log.h"

namespace velora::music {
namespace {

// The piece of the package that holds the decoder library.
constexpr std::string_view kDecoderPiece = "MPEGDLL.DLL";

// Bytes up to the space character, control characters included, are cut from both ends; a string
// of nothing else comes back empty. The casts to unsigned char matter: where char is signed, a
// UTF-8 byte would be negative, so it would count as blank here and be out of range for
// std::tolower.
std::string LowerTrimmed(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  std::string out(s.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The extension keeps its dot: "a/song.mp3" gives ".MP3". A dot before the last slash belongs to a
// folder, so "a.b/song" gives an empty string.
std::string UpperExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

bool IsRealMedia(std::string_view address) {
  static constexpr std::array<std::string_view, 11> kExtensions = {
      ".rm", ".ra", ".rmj", ".ram", ".rmm", ".smi", ".swf", ".smil", ".rp", ".rt", ".rtx"};
  const std::string a = LowerTrimmed(address);
  const std::size_t dot = a.find_last_of('.');
  const std::size_t slash = a.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const std::string_view ext = std::string_view(a).substr(dot);
    if (std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end()) return true;
  }
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix test.
  return a.rfind("rtsp:", 0) == 0;
}

// The address test must come before the file test, because PlayTrack passes false for file_exists
// with every address.
MusicPlayerKind ChoosePlayer(const std::string& entry, bool file_exists,
                             bool use_media_player_for_mp3) {
  // Addresses for the streaming formats of IsRealMedia go to the web player as well.
  if (entry.find("://") != std::string::npos) return MusicPlayerKind::kWeb;
  if (entry.empty() || !file_exists) return MusicPlayerKind::kNone;
  if (UpperExtension(entry) == ".MP3" && !use_media_player_for_mp3) return MusicPlayerKind::kMp3;
  return MusicPlayerKind::kMedia;
}

MusicPlayback::MusicPlayback(host::SaverContext& context) : context_(context) {
  UseMediaPlayerForMp3 = context.settings.MediaPlayerMp3;
}

MusicPlayback::~MusicPlayback() {
  *alive_ = false;
  // The timer's callback uses the media and web players, so it goes before them.
  MusicPollTimer.reset();
  Mp3Player.reset();
  MediaPlayer.reset();
  WebPlayer.reset();
}

void MusicPlayback::Run(std::string_view what, const std::function<void()>& step) {
  platform::RunOrLog(platform::LogArea::kMusic, what, step);
}

void MusicPlayback::SetMusicList(const std::vector<std::string>& list, bool random, bool loop) {
  if (!MusicSet.List) MusicSet.List = std::make_unique<std::vector<std::string>>();
  *MusicSet.List = list;
  MusicSet.Random = random;
  MusicSet.Loop = loop;
  SharedRandom::SeedFromClock(context_.event_loop().TickCount());
  MusicSet.Current.clear();
  MusicSet.Index = -1;
  MusicSet.PlayedCount = -1;
}

// An empty Current afterwards means there is nothing to play. In order without Loop, three entries
// give 0, 1, 2, then -1; the call after that starts again at 0. In random mode without Loop the
// same list allows three picks (PlayedCount 0, 1, 2) and the fourth call ends the round. Picks are
// independent, so an entry may repeat while another is left out.
void MusicPlayback::NextMusic() {
  TMyMusicSet& s = MusicSet;
  s.Current.clear();
  if (!s.List || s.List->empty()) return;
  const auto count = static_cast<std::int32_t>(s.List->size());
  if (s.Random) {
    ++s.PlayedCount;
    s.Index = (s.Loop || s.PlayedCount < count) ? velora::Random(count) : -1;
  } else {
    s.Index = s.Index == -1 ? 0 : s.Index + 1;
    if (s.Index >= count) s.Index = s.Loop ? 0 : -1;
  }
  if (s.Index == -1) {
    s.PlayedCount = -1;
    return;
  }
  s.Current = (*s.List)[static_cast<std::size_t>(s.Index)];
}

void MusicPlayback::PlayTrack(const std::string& name) {
  Run(name, [&] {
    if (!name.empty()) {
      MusicSet.Current = name;
      if (MusicSet.List) MusicSet.List->clear();
    } else {
      NextMusic();
    }
    const std::string current = MusicSet.Current;
    const bool is_address = current.find("://") != std::string::npos;
    const bool exists = !is_address && !current.empty() && files::FileExists(current);
    switch (ChoosePlayer(current, exists, UseMediaPlayerForMp3)) {
      case MusicPlayerKind::kMp3:
        return PlayMp3File(current);
      case MusicPlayerKind::kMedia:
        return PlayMediaFile(current);
      case MusicPlayerKind::kWeb:
        return PlayWebUrl(current);
      case MusicPlayerKind::kNone:
        if (!current.empty())
          platform::LogError(platform::LogArea::kMusic, current, "no such file");
        return;
    }
  });
}

void MusicPlayback::TrackEnded() {
  if (OnMediaNotify) {
    OnMediaNotify();
  } else {
    PlayTrack("");
  }
}

void MusicPlayback::PlayMp3File(const std::string& file) {
  if (!Mp3Player) {
    platform::EventLoop* loop = context_.platform.event_loop.get();
    Mp3Player =
        std::make_unique<TMPEGPlayer>(*loop, *context_.platform.libraries, context_.conventions());
    TMPEGPlayer& p = *Mp3Player;
    p.SetSeekable(false);
    p.SetFromStream(false);
    p.SetPlayerPriority(TPlayPriority::Normal);
    p.SetUseTimer(true);
    p.SetTimerFreq(1000);
    p.SetAutoPlay(false);
    p.SetOutputDevice(TOutputDevice::wavemapper);
    p.SetStartPos(0);
    p.SetEndPos(0);
    p.SetPathToDLL(decoder_folder_.value_or(""));
    if (!OnMp3End) OnMp3End = [this] { PlayTrack(""); };
    // The next track starts from the event loop, not inside the player's timer.
    p.OnPlayEnd = [this, alive = std::weak_ptr<bool>(alive_), loop] {
      loop->PostToMainThread([this, alive] {
        if (alive.lock() && OnMp3End) Run("end of track", OnMp3End);
      });
    };
    // One try per run: a library that does not load leaves MP3 tracks silent.
    Run("decoder library", [&] { p.LoadDecoder(); });
  }
  Mp3Player->SetStreamName(file);
  Mp3Player->Open();
  Mp3Player->Play();
}

void MusicPlayback::EnsurePollTimer() {
  if (MusicPollTimer) return;
  MusicPollTimer = std::make_unique<platform::Timer>(*context_.platform.event_loop, kPollInterval);
  MusicPollTimer->SetEnabled(false);
  MusicPollTimer->OnTimer = [this] { MusicPollTimerTimer(); };
}

void MusicPlayback::PlayMediaFile(const std::string& file) {
  if (!MediaPlayer) {
    MediaPlayer = context_.platform.audio->CreateMediaPlayer();
    if (!MediaPlayer) return platform::LogError(platform::LogArea::kMusic, file, "no media player");
    EnsurePollTimer();
  }
  MediaPlayer->Stop();
  if (!MediaPlayer->Play(file))
    return platform::LogError(platform::LogArea::kMusic, file, "cannot be played");
  if (MusicPollTimer) MusicPollTimer->SetEnabled(true);
}

void MusicPlayback::PlayWebUrl(const std::string& address) {
  if (!WebPlayer) {
    WebPlayer = context_.platform.audio->CreateWebPlayer();
    if (!WebPlayer) return platform::LogError(platform::LogArea::kMusic, address, "no web player");
  }
  if (!WebPlayer->Play(address)) {
    WebPlayer.reset();
    return platform::LogError(platform::LogArea::kMusic, address, "cannot be played");
  }
  EnsurePollTimer();
  if (MusicPollTimer) MusicPollTimer->SetEnabled(true);
}

void MusicPlayback::MusicPollTimerTimer() {
  Run("poll", [&] {
    if (MediaPlayer) {
      const platform::MediaState state = MediaPlayer->State();
      const std::int64_t length = MediaPlayer->Length();
      // A length of 0 or less leaves the decision to the state alone. With a length of 5000,
      // position 4999 already counts as the end.
      if (state == platform::MediaState::kStopped || state == platform::MediaState::kEnded ||
          (length > 0 && MediaPlayer->Position() >= length - 1)) {
        // Timer and player are cleared before TrackEnded, which may start the next track and set
        // up both again; clearing them afterwards would cut that track off. The return keeps the
        // web check below from running on it.
        MusicPollTimer->SetEnabled(false);
        MediaPlayer.reset();
        return TrackEnded();
      }
    }
    if (WebPlayer) {
      const std::int64_t d = WebPlayer->Length();
      const std::int64_t p = WebPlayer->Position();
      const platform::MediaState state = WebPlayer->State();
      const bool idle =
          state == platform::MediaState::kStopped || state == platform::MediaState::kEnded;
      // An idle player with length and position both 0 may not have begun yet, so it is not taken
      // as ended. Length 0 with position 300 is an ended stream of unknown length; length 1000
      // needs position 999 or more.
      if ((d > 0 || p > 0) && (p >= d - 1 || d == 0) && idle) {
        WebPlayer.reset();
        return TrackEnded();
      }
    }
  });
}

void MusicPlayback::StopMp3() {
  if (!Mp3Player) return;
  // A player that is not playing, or cannot be stopped, is not closed.
  bool stopped = false;
  Run("stop", [&] {
    if (Mp3Player->PlayerMode() != 3) return;
    Mp3Player->Stop();
    stopped = true;
  });
  if (stopped) Run("close", [&] { Mp3Player->Close(); });
}

void MusicPlayback::StopMediaPlayer(bool free_player) {
  if (!MediaPlayer) return;
  if (MediaPlayer->State() == platform::MediaState::kPlaying) MediaPlayer->Stop();
  if (free_player) MediaPlayer.reset();
}

void MusicPlayback::StopMusic(bool free_media_player) {
  Run("stop", [&] {
    StopMp3();
    StopMediaPlayer(free_media_player);
    WebPlayer.reset();
    MusicSet.Current.clear();
  });
}

void MusicPlayback::StartMusic() {
  host::SaverContext& c = context_;
  if (!c.settings.PlayMusic || c.settings.MusicList.empty()) return;
  StopMusic(true);
  UseMediaPlayerForMp3 = c.settings.MediaPlayerMp3;
  Run("start", [&] {
    if (c.run.PackageFound) {
      // The decoder library travels in the package. It is taken out once per run into
      // the saver's own temporary folder (the system folder would need an administrator
      // on Windows), over whatever file of that name lies there, and the MP3 player loads
      // it from there.
      if (!decoder_folder_) {
        const std::string& folder = c.paths.PackageFolder;
        const std::string library = folder + DecoderLibraryName(c.conventions());
        decoder_folder_ = std::string();
        if (!folder.empty()) {
          std::error_code ec;
          std::filesystem::remove(files::U8Path(library), ec);
          host::ExtractPiece(c, kDecoderPiece, library, folder);
          // The piece's scratch copy is a second copy of a program library: not kept.
          std::filesystem::remove(files::U8Path(library + "~"), ec);
          if (files::FileExists(library)) decoder_folder_ = folder;
        }
      }
      OnMp3End = [this] { StartMusic(); };
      OnMediaNotify = [this] { StartMusic(); };
      const auto count = static_cast<std::int32_t>(c.settings.MusicList.size());
      if (c.settings.RandomMusic) {
        SharedRandom::SeedFromClock(c.event_loop().TickCount());
        MusicIndex = velora::Random(count);
      } else {
        ++MusicIndex;
        if (MusicIndex >= count) MusicIndex = c.settings.LoopMusic ? 0 : -1;
      }
      if (MusicIndex == -1) return;
      std::string entry = c.settings.MusicList[static_cast<std::size_t>(MusicIndex)];
      if (host::ResolveMediaPath(c, entry)) PlayTrack(entry);
      return;
    }
    std::vector<std::string>& list = c.settings.MusicList;
    for (std::size_t i = list.size(); i-- > 0;) {
      if (!host::ResolveMediaPath(c, list[i])) {
        platform::LogError(platform::LogArea::kMusic, list[i], "not found");
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    SetMusicList(list, c.settings.RandomMusic, c.settings.LoopMusic);
    PlayTrack("");
  });
}

}  // namespace velora::music
