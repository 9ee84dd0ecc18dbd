// TMPEGPlayer: the MP3 player component over our decoder library, loaded at run time.
// It keeps the play state, turns the library's error codes into TMPEGError and notices
// the end of a track with its position timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "mpegdll/mpegdll_exports.h"
#include "platform/common/timer.h"
#include "platform/conventions.h"
#include "platform/event_loop.h"
#include "platform/libraries.h"

namespace velora::music {

enum class TPlayPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class TOutputDevice { wavemapper, pcmfile };

// The library's file name on a system: "mpegdll" with the suffix of its shared
// libraries ("mpegdll.dll", "mpegdll.so").
std::string DecoderLibraryName(const platform::Conventions& conventions);

// The one exception of the player: a message and the library's code (254 for a missing
// stream name, 0 where no code applies).
class TMPEGError : public std::runtime_error {
 public:
  TMPEGError(const std::string& message, std::uint8_t code)
      : std::runtime_error(message), ErrorCode(code) {}
  std::uint8_t ErrorCode;
};

// The message of a library error code.
std::string MpegErrorMessage(std::int32_t code);
// The library's full name for a PathToDLL value.
std::string DecoderLibraryPath(const std::string& path_to_dll,
                               const platform::Conventions& conventions);

class TMPEGPlayer {
 public:
  // Stream callbacks, each answering through its reference arguments.
  using TOpenStreamEvent = std::function<void(bool& non_seekable, void*& context)>;
  using TCloseStreamEvent = std::function<void(void* context)>;
  using TRestartStreamEvent = std::function<void(void* context, bool& res)>;
  using TReadStreamEvent =
      std::function<void(void* context, void* read_buffer, std::int32_t bytes_to_read,
                         std::int32_t& bytes_read, bool& res)>;
  using TSeekStreamEvent = std::function<void(void* context, std::int32_t numbytes,
                                              std::int32_t move_method, std::int32_t& res)>;
  using TGetStreamSizeEvent = std::function<void(void* context, std::int32_t& res)>;
  using TPosUpdateEvent = std::function<void(std::int32_t pos, std::int32_t len)>;

  static constexpr std::size_t kStreamNameBuffer = 512;
  static constexpr std::size_t kOutFilenameBuffer = 260;
  static constexpr std::uint8_t kNoStreamNameCode = 254;

  // The library is looked for under the name `conventions` give it.
  TMPEGPlayer(platform::EventLoop& loop, platform::LibraryLoader& libraries,
              const platform::Conventions& conventions);
  // Stops a playback still running first, so the library never writes the end byte of
  // a player that is gone. The library stays loaded.
  virtual ~TMPEGPlayer();
  TMPEGPlayer(const TMPEGPlayer&) = delete;
  TMPEGPlayer& operator=(const TMPEGPlayer&) = delete;

  bool Seekable() const { return seekable_; }
  void SetSeekable(bool value) { seekable_ = value; }
  bool FromStream() const { return from_stream_; }
  void SetFromStream(bool value) { from_stream_ = value; }
  TPlayPriority PlayerPriority() const;
  void SetPlayerPriority(TPlayPriority value);
  bool UseTimer() const { return use_timer_; }
  void SetUseTimer(bool value) { use_timer_ = value; }
  std::int32_t TimerFreq() const { return timer_freq_; }
  void SetTimerFreq(std::int32_t value);
  bool AutoPlay() const { return auto_play_; }
  void SetAutoPlay(bool value) { auto_play_ = value; }
  const std::string& StreamName() const { return stream_name_; }
  void SetStreamName(const std::string& value);
  TOutputDevice OutputDevice() const { return output_device_; }
  void SetOutputDevice(TOutputDevice value);
  const std::string& OutFilename() const { return out_filename_; }
  void SetOutFilename(const std::string& value) { out_filename_ = value; }
  const std::string& PathToDLL() const { return path_to_dll_; }
  void SetPathToDLL(const std::string& value) { path_to_dll_ = value; }
  std::int32_t StartPos() const { return start_pos_; }
  void SetStartPos(std::int32_t value) { start_pos_ = value; }
  std::int32_t EndPos() const { return end_pos_; }
  void SetEndPos(std::int32_t value) { end_pos_ = value; }
  std::int32_t PlayedXTimes() const { return played_x_times_; }

  TOpenStreamEvent OnOpenStream;
  TCloseStreamEvent OnCloseStream;
  TRestartStreamEvent OnRestartStream;
  TGetStreamSizeEvent OnGetStreamSize;
  TSeekStreamEvent OnSeekStream;
  TReadStreamEvent OnReadStream;
  TPosUpdateEvent OnPosUpdate;
  std::function<void()> OnPlayEnd;

  void LoadDecoder();
  void Open();
  void Play();
  void SetPaused(bool value);
  void Stop();
  void Restart();
  void Close();
  std::int32_t PlayerMode();
  std::int32_t CurrentPos();
  std::int32_t Length();
  // The position timer's handler.
  virtual void DoTimer();

  // State, for those who watch the player (the music set, tests).
  bool Loaded() const { return library_ != nullptr; }
  bool Opened() const { return opened_; }
  bool Playing() const { return playing_; }
  bool Paused() const { return paused_; }
  bool EndReached() const;
  std::int32_t LastErrorCode() const { return last_error_code_; }
  const platform::Timer* PosTimer() const { return pos_timer_.get(); }

 private:
  struct Exports;

  void CheckLibrary() const;
  void Check();
  [[noreturn]] void Raise(std::int32_t code) const;
  void StartPosTimer();
  void ClearEndReached();

  // The stream callbacks handed to the library; `player` is this player.
  static void VELORA_MPEGDLL_CALL OpenStream(void* player, std::uint8_t* non_seekable,
                                             void** context);
  static void VELORA_MPEGDLL_CALL CloseStream(void* player, void* context);
  static void VELORA_MPEGDLL_CALL RestartStream(void* player, void* context, std::uint8_t* result);
  static void VELORA_MPEGDLL_CALL ReadStream(void* player, void* context, void* buffer,
                                             std::int32_t bytes_to_read, std::int32_t* bytes_read,
                                             std::uint8_t* result);
  static void VELORA_MPEGDLL_CALL SeekStream(void* player, void* context, std::int32_t count,
                                             std::int32_t method, std::int32_t* result);
  static void VELORA_MPEGDLL_CALL StreamSize(void* player, void* context, std::int32_t* result);

  platform::EventLoop& loop_;
  platform::LibraryLoader& libraries_;
  const platform::Conventions conventions_;
  std::unique_ptr<platform::SharedLibrary> library_;
  std::unique_ptr<Exports> exports_;
  std::unique_ptr<platform::Timer> pos_timer_;

  bool seekable_ = false;
  bool from_stream_ = false;
  std::int32_t priority_value_ = 0;
  bool use_timer_ = true;
  std::int32_t timer_freq_ = 1000;
  bool auto_play_ = false;
  std::string stream_name_;
  TOutputDevice output_device_ = TOutputDevice::wavemapper;
  std::int32_t device_code_ = 0;
  std::string out_filename_;
  std::string path_to_dll_;
  std::int32_t start_pos_ = 0;
  std::int32_t end_pos_ = 0;
  std::int32_t played_x_times_ = 0;

  bool opened_ = false;
  bool playing_ = false;
  bool paused_ = false;
  // Written by the library's playback thread, read here on the main thread.
  std::uint8_t end_reached_ = 0;
  std::int32_t stream_length_ = 0;
  std::int32_t last_error_code_ = 0;
};

}  // namespace velora::music
