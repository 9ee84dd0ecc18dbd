// TMPEGPlayer over the decoder library's 19 exports.
#include "music/mpeg_player.h"

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace velora::music {
namespace {

using namespace velora::mpegdll;

// Windows thread priority values of TPlayPriority, in its order.
constexpr std::array<std::int32_t, 7> kPriorityValues = {-15, -2, -1, 0, 1, 2, 15};

// Indexed by the library's error code, so the order must follow ErrorCode. Slot 0 is the
// exception: the library's kNone is never raised by Check, and the player uses 0 for a library
// that is not loaded.
constexpr std::array<const char*, 6> kMessages = {
    "MPEG library not loaded", "Internal decoder error",       "Incorrect mode",
    "Input stream error",      "Input stream is non-seekable", "Output device failure"};

}  // namespace

// Codes outside 0 to 5, negative ones included, get a numbered text: 254 gives "Decoder error
// 254".
std::string MpegErrorMessage(std::int32_t code) {
  if (code >= 0 && code < static_cast<std::int32_t>(kMessages.size())) return kMessages[code];
  return "Decoder error " + std::to_string(code);
}

std::string DecoderLibraryName(const platform::Conventions& conventions) {
  return "mpegdll" + conventions.library_suffix;
}

std::string DecoderLibraryPath(const std::string& path_to_dll,
                               const platform::Conventions& conventions) {
  std::string name = path_to_dll;
  // No delimiter is added after a separator or a drive colon: "C:\music" gives
  // "C:\music\mpegdll.dll", but "C:" gives "C:mpegdll.dll". An empty path leaves the bare file
  // name, so where to look is up to the loader.
  if (!name.empty() && name.back() != '\\' && name.back() != ':' && name.back() != '/')
    name += conventions.path_delimiter;
  return name + DecoderLibraryName(conventions);
}

// The library's entry points by type. LoadDecoder fills every slot before it stores the table, so
// a set exports_ holds no null pointer.
struct TMPEGPlayer::Exports {
  InitFn init;
  DeinitFn deinit;
  OpenFn open;
  PauseFn pause;
  RestartFn restart;
  StopFn stop;
  SetPriorityFn set_priority;
  SetOutputDeviceFn set_output_device;
  PlayFn play;
  CloseFn close;
  GetIntFn get_frequency, get_bitrate, get_layer, get_player_mode, get_current_pos, get_length;
  ResetPlayerModeFn reset_player_mode;
  SeekFn seek;
  GetIntFn last_error;
};

TMPEGPlayer::TMPEGPlayer(platform::EventLoop& loop, platform::LibraryLoader& libraries,
                         const platform::Conventions& conventions)
    : loop_(loop), libraries_(libraries), conventions_(conventions) {}

TMPEGPlayer::~TMPEGPlayer() {
  // The timer goes first, so no tick can reach a player that is being destroyed.
  pos_timer_.reset();
  // Calls the export directly rather than Close(), whose Check may throw, which a destructor must
  // not do.
  if (library_ && opened_) {
    // The library's thread holds the address of end_reached_ while it plays.
    exports_->close();
  }
}

TPlayPriority TMPEGPlayer::PlayerPriority() const {
  for (std::size_t i = 0; i < kPriorityValues.size(); ++i)
    if (kPriorityValues[i] == priority_value_) return static_cast<TPlayPriority>(i);
  return TPlayPriority::Normal;
}

// The value is kept even with no library loaded, as Play hands it over again before the first
// start. Highest, at index 5, becomes 2.
void TMPEGPlayer::SetPlayerPriority(TPlayPriority value) {
  priority_value_ = kPriorityValues[static_cast<std::size_t>(value)];
  if (library_) {
    exports_->set_priority(priority_value_);
    Check();
  }
}

void TMPEGPlayer::SetTimerFreq(std::int32_t value) {
  timer_freq_ = value;
  // A frequency of 0 also switches the timer off, and a later non-zero value does not switch it
  // back on; that takes SetUseTimer.
  if (value == 0) use_timer_ = false;
  if (pos_timer_) pos_timer_->SetInterval(use_timer_ ? static_cast<std::uint32_t>(value) : 0);
}

void TMPEGPlayer::SetStreamName(const std::string& value) {
  if (opened_) Close();
  stream_name_ = value;
}

void TMPEGPlayer::SetOutputDevice(TOutputDevice value) {
  output_device_ = value;
  // The code is worked out here, from the file name known now. The PCM file is chosen only if
  // SetOutFilename came first; with an empty name the sound card is used.
  device_code_ = value == TOutputDevice::wavemapper || out_filename_.empty()
                     ? static_cast<std::int32_t>(DeviceCode::kSoundCard)
                     : static_cast<std::int32_t>(DeviceCode::kPcmFile);
}

bool TMPEGPlayer::EndReached() const {
  // The library gets a plain byte pointer, so the field cannot be a std::atomic; atomic_ref gives
  // this side atomic access to it.
  return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(end_reached_)).load() != 0;
}

void TMPEGPlayer::ClearEndReached() {
  std::atomic_ref<std::uint8_t>(end_reached_).store(0);
}

void TMPEGPlayer::Raise(std::int32_t code) const {
  // The message carries the whole code, the exception only its low 8 bits.
  throw TMPEGError(MpegErrorMessage(code), static_cast<std::uint8_t>(code));
}

void TMPEGPlayer::CheckLibrary() const {
  if (!library_) Raise(0);
}

// Reads the result of the latest library call, so it has to follow that call before another export
// is used. It turns a failure into a TMPEGError, which means that even the plain queries can
// throw.
void TMPEGPlayer::Check() {
  last_error_code_ = exports_->last_error();
  if (last_error_code_ > 0) Raise(last_error_code_);
}

void TMPEGPlayer::LoadDecoder() {
  std::unique_ptr<platform::SharedLibrary> library =
      libraries_.Load(DecoderLibraryPath(path_to_dll_, conventions_));
  if (!library) throw TMPEGError("Can't load MPEG library", 0);
  std::array<void*, 19> found{};
  // Found by name in kExportNames order; the bind indices below rely on that same order. One
  // missing name rejects the whole library.
  for (std::size_t i = 0; i < found.size(); ++i) {
    found[i] = library->Symbol(kExportNames[i]);
    if (found[i] == nullptr) {
      library->Unload();
      Raise(0);
    }
  }
  auto bind = [&](std::size_t i, auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(found[i]);
  };
  auto e = std::make_unique<Exports>();
  bind(0, e->init);
  bind(1, e->deinit);
  bind(2, e->open);
  bind(3, e->pause);
  bind(4, e->restart);
  bind(5, e->stop);
  bind(6, e->set_priority);
  bind(7, e->set_output_device);
  bind(8, e->play);
  bind(9, e->close);
  bind(10, e->get_frequency);
  bind(11, e->get_bitrate);
  bind(12, e->get_layer);
  bind(13, e->get_player_mode);
  bind(14, e->get_current_pos);
  bind(15, e->get_length);
  bind(16, e->reset_player_mode);
  bind(17, e->seek);
  bind(18, e->last_error);
  // Only the low byte carries the answer. init must succeed before library_ is set, because
  // CheckLibrary takes a set library_ as ready for use.
  if ((e->init() & 0xff) == 0) {
    // The library stays in memory but counts as not loaded.
    last_error_code_ = e->last_error();
    Raise(last_error_code_);
  }
  library_ = std::move(library);
  exports_ = std::move(e);
  pos_timer_ = std::make_unique<platform::Timer>(
      loop_, use_timer_ ? static_cast<std::uint32_t>(timer_freq_) : 0);
  // Created idle; StartPosTimer enables it once playback has begun.
  pos_timer_->SetEnabled(false);
  pos_timer_->OnTimer = [this] { DoTimer(); };
  stream_length_ = 0;
}

void TMPEGPlayer::Open() {
  CheckLibrary();
  if (opened_) Close();
  opened_ = false;
  if (from_stream_) {
    exports_->open(nullptr, 1, OpenStream, CloseStream, RestartStream, ReadStream, SeekStream,
                   StreamSize, this);
  } else {
    if (stream_name_.empty())
      throw TMPEGError("Can't play non-specified stream", kNoStreamNameCode);
    // The library takes the name in a buffer of fixed size; a longer one is refused here.
    if (stream_name_.size() >= kStreamNameBuffer)
      Raise(static_cast<std::int32_t>(ErrorCode::kInputStream));
    // The zero fill supplies the terminator, which is why a name may have at most 511 bytes.
    std::vector<char> buffer(kStreamNameBuffer, '\0');
    std::memcpy(buffer.data(), stream_name_.data(), stream_name_.size());
    exports_->open(buffer.data(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  Check();
  // Set only after Check, so a failed open leaves the player closed, and before the auto-play,
  // since Play would otherwise call Open again.
  opened_ = true;
  played_x_times_ = 1;
  stream_length_ = Length();
  if (auto_play_) Play();
}

// Resumes when paused, does nothing when already playing, opens the stream when needed, and then
// starts it or restarts it.
void TMPEGPlayer::Play() {
  CheckLibrary();
  if (paused_) {
    SetPaused(false);
    return;
  }
  if (playing_) return;
  if (!opened_) Open();
  if (!opened_) return;
  // Open sets the count to 1 and the first start makes it 2, so later calls restart the open
  // stream. Priority, output device, start and end positions are not passed again then; changes to
  // them wait for a new Open.
  if (played_x_times_ > 1) {
    Restart();
    return;
  }
  exports_->set_priority(priority_value_);
  Check();
  if (out_filename_.size() >= kOutFilenameBuffer)
    Raise(static_cast<std::int32_t>(ErrorCode::kOutputDevice));
  std::vector<char> buffer(kOutFilenameBuffer, '\0');
  std::memcpy(buffer.data(), out_filename_.data(), out_filename_.size());
  exports_->set_output_device(device_code_, buffer.data());
  Check();
  // The library keeps the address of end_reached_ and sets the byte from its playback thread, so
  // this object must stay in place until the stream is closed.
  const std::int32_t r = exports_->play(start_pos_, end_pos_, &end_reached_);
  last_error_code_ = exports_->last_error();
  if (last_error_code_ > 0 || r != 0) Raise(last_error_code_);
  playing_ = true;
  ++played_x_times_;
  StartPosTimer();
}

void TMPEGPlayer::StartPosTimer() {
  // The interval can be 0 even with use_timer_ set, since SetUseTimer leaves it alone; LoadDecoder
  // and SetTimerFreq set it. Without a running timer, OnPosUpdate and OnPlayEnd are not called.
  if (use_timer_ && pos_timer_->Interval() != 0) {
    pos_timer_->SetEnabled(true);
    // Reports the first position at once instead of one interval later.
    DoTimer();
  }
}

void TMPEGPlayer::Restart() {
  CheckLibrary();
  if (!opened_) Raise(static_cast<std::int32_t>(ErrorCode::kIncorrectMode));
  // Cleared before the restart, so the end of the previous run is not taken for the end of this
  // one.
  ClearEndReached();
  exports_->restart();
  Check();
  playing_ = true;
  ++played_x_times_;
  StartPosTimer();
}

void TMPEGPlayer::SetPaused(bool value) {
  CheckLibrary();
  // Once the track has ended there is nothing to pause: asking for a pause raises kIncorrectMode,
  // while asking to resume just clears the flag.
  if (!playing_ || EndReached()) {
    paused_ = false;
    if (value) Raise(static_cast<std::int32_t>(ErrorCode::kIncorrectMode));
    return;
  }
  // The export's argument means "resume", hence the inverted value.
  exports_->pause(value ? 0 : 1);
  Check();
  paused_ = value;
}

void TMPEGPlayer::Stop() {
  if (!playing_ || EndReached()) Raise(static_cast<std::int32_t>(ErrorCode::kIncorrectMode));
  CheckLibrary();
  exports_->stop();
  Check();
  // The position timer is left running; its next tick finds playing_ false and disables it.
  playing_ = false;
  paused_ = false;
}

void TMPEGPlayer::Close() {
  CheckLibrary();
  // The state is reset before the library call, so the player counts as closed even if Check
  // throws.
  opened_ = false;
  paused_ = false;
  playing_ = false;
  played_x_times_ = 0;
  exports_->close();
  Check();
}

std::int32_t TMPEGPlayer::PlayerMode() {
  CheckLibrary();
  const std::int32_t mode = exports_->get_player_mode();
  Check();
  return mode;
}

std::int32_t TMPEGPlayer::CurrentPos() {
  CheckLibrary();
  const std::int32_t pos = exports_->get_current_pos();
  Check();
  return pos;
}

std::int32_t TMPEGPlayer::Length() {
  CheckLibrary();
  const std::int32_t length = exports_->get_length();
  Check();
  return length;
}

void TMPEGPlayer::DoTimer() {
  if (!opened_ || !playing_) {
    pos_timer_->SetEnabled(false);
    return;
  }
  // The end byte is read before the position: the playback thread stores the last
  // position before it sets the byte, so an end seen here always comes with the final
  // position. Read the other way round, the track could end between the two reads and
  // its last update would carry a position short of the end.
  const bool ended = EndReached();
  // A file without a length in its header opens with an estimate, which the library
  // replaces once it has counted the frames; each report carries the length known now.
  stream_length_ = Length();
  std::int32_t p = CurrentPos();
  // A position beyond the known length is reported as 0: with a length of 180000 ms, 180020
  // becomes 0.
  if (p > stream_length_) p = 0;
  if (OnPosUpdate) OnPosUpdate(p, stream_length_);
  if (ended) {
    // The timer and playing_ are switched off before OnPlayEnd runs, so the handler can call Play
    // to start the track again. Done afterwards, Play would return early and a restarted timer
    // would be stopped.
    pos_timer_->SetEnabled(false);
    playing_ = false;
    if (OnPlayEnd) {
      // Also before the handler, so that an end set by a playback it starts is not wiped. With no
      // handler the byte stays set for EndReached().
      ClearEndReached();
      OnPlayEnd();
    }
  }
}

void TMPEGPlayer::OpenStream(void* player, std::uint8_t* non_seekable, void** context) {
  auto* self = static_cast<TMPEGPlayer*>(player);
  if (!self->OnOpenStream) {
    *context = nullptr;
    return;
  }
  // The library passes a byte and the event takes a bool reference, so a local carries the value
  // in and back out.
  bool flag = *non_seekable != 0;
  self->OnOpenStream(flag, *context);
  *non_seekable = flag ? 1 : 0;
}

void TMPEGPlayer::CloseStream(void* player, void* context) {
  auto* self = static_cast<TMPEGPlayer*>(player);
  if (self->OnCloseStream) self->OnCloseStream(context);
}

void TMPEGPlayer::RestartStream(void* player, void* context, std::uint8_t* result) {
  auto* self = static_cast<TMPEGPlayer*>(player);
  bool res = false;
  if (self->OnRestartStream) self->OnRestartStream(context, res);
  *result = res ? 1 : 0;
}

void TMPEGPlayer::ReadStream(void* player, void* context, void* buffer, std::int32_t bytes_to_read,
                             std::int32_t* bytes_read, std::uint8_t* result) {
  auto* self = static_cast<TMPEGPlayer*>(player);
  bool res = false;
  // With no handler the read answers failure and bytes_read is left untouched.
  if (self->OnReadStream) self->OnReadStream(context, buffer, bytes_to_read, *bytes_read, res);
  *result = res ? 1 : 0;
}

void TMPEGPlayer::SeekStream(void* player, void* context, std::int32_t count, std::int32_t method,
                             std::int32_t* result) {
  auto* self = static_cast<TMPEGPlayer*>(player);
  *result = -1;
  // The -1 set beforehand stands as the failure answer when there is no handler or it leaves the
  // result alone.
  if (self->OnSeekStream) self->OnSeekStream(context, count, method, *result);
}

void TMPEGPlayer::StreamSize(void* player, void* context, std::int32_t* result) {
  auto* self = static_cast<TMPEGPlayer*>(player);
  *result = -1;
  if (self->OnGetStreamSize) self->OnGetStreamSize(context, *result);
}

}  // namespace velora::music
