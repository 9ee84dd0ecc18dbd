// The decoder library's state and its playback thread.
#include "mpegdll/decoder_engine.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "mpegdll/audio_sink.h"
#include "mpegdll/thread_priority.h"

namespace velora::mpegdll {

// Plays one open MPEG stream at a time on a detached thread. Play, Restart and Seek end in
// StartPlayback, which fills a Playback and runs RunPlayback on it; that loop decodes under the
// stream's lock, feeds the sink and publishes the heard position. StopPlayback only sets a flag
// and drops the engine's reference, while the thread's own reference keeps the sink and stream
// alive until it leaves. The engine's mutex_ is taken before a playback's or the stream's mutex,
// and the thread never holds those two together. A state leaves kRunning once, for one of the
// other two.
enum class PlaybackState { kRunning, kEnded, kDeviceFailed };

// One playback, shared by the engine and its thread. The thread is detached: stopping
// only tells it to end, so the caller never waits for the decoder or the device.
struct Playback {
  // Shared, so the thread can finish its read after Close or Open has dropped the engine's
  // reference.
  std::shared_ptr<MpegStream> stream;
  std::unique_ptr<AudioSink> sink;
  std::int64_t start_frame = 0;
  std::int64_t end_frame = 0;  // 0: to the end of the stream
  std::uint8_t* end_reached = nullptr;
  std::int32_t priority = 0;

  std::mutex mutex;  // guards state, paused and the write of the end byte
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  bool paused = false;
  PlaybackState state = PlaybackState::kRunning;
  // Written by the thread and read by the engine without the mutex, hence atomic.
  std::atomic<std::int64_t> heard_frame{0};
};

namespace {

// Sound queued ahead of what is heard, in milliseconds.
constexpr std::int64_t kQueueAheadMs = 250;
// The longest sleep between looks at the sink: nothing notifies wake when queued sound drains, so
// these waits need a timeout.
constexpr auto kQueueWait = std::chrono::milliseconds(20);
constexpr std::size_t kChunkBytes = 16384;

// Starts the sink, seeks, decodes until the end or a failure, drains the queue, finishes the sink
// and reports. Once the sink has started, a stop makes it return without touching the state or the
// end byte.
void RunPlayback(const std::shared_ptr<Playback>& p) {
  ApplyThreadPriority(p->priority);
  MpegStream& stream = *p->stream;
  // One 16-bit sample for each channel: 4 bytes in stereo, 2 in mono.
  const std::size_t frame_bytes = 2 * static_cast<std::size_t>(stream.channels());
  if (!p->sink->Start(stream.rate(), stream.channels())) {
    std::lock_guard lock(p->mutex);
    p->state = PlaybackState::kDeviceFailed;
    return;
  }
  std::vector<std::uint8_t> chunk(kChunkBytes);
  std::int64_t decoded = p->start_frame;
  const auto heard_now = [&] {
    p->heard_frame = decoded - static_cast<std::int64_t>(p->sink->Pending() / frame_bytes);
  };
  // At 44100 Hz stereo this is 11025 frames, or 44100 bytes. With that much pending and 44100
  // frames decoded, heard_now gives 33075.
  const std::size_t queue_limit =
      static_cast<std::size_t>(stream.rate() * kQueueAheadMs / 1000) * frame_bytes;
  bool device_failed = false;
  bool reached_end = false;
  {
    std::lock_guard stream_lock(stream.mutex());
    // For a start past 0 this makes the range empty: the loop breaks before its first read and the
    // playback ends in the normal way.
    if (!stream.SeekFrame(p->start_frame)) decoded = p->end_frame = p->start_frame;
  }
  for (bool more = true; more;) {
    {
      std::unique_lock lock(p->mutex);
      // Stop must end the wait even while paused, or the thread would sleep on with nobody left to
      // wake it.
      p->wake.wait(lock, [&] { return p->stop || !p->paused; });
      if (p->stop) return;
      if (p->sink->Paced() && p->sink->Pending() > queue_limit) {
        p->wake.wait_for(lock, kQueueWait);
        // The position moves on here as well, since the queue drains while nothing is decoded.
        heard_now();
        continue;
      }
    }
    std::size_t bytes = 0;
    {
      std::lock_guard stream_lock(stream.mutex());
      if (p->stop) return;  // a newer playback may own the stream now
      if (p->end_frame > 0 && decoded >= p->end_frame) break;
      const ReadResult read = stream.Read(chunk.data(), chunk.size(), bytes);
      more = read == ReadResult::kData;
      // Only a playback without an end limit can learn the stream's length. A read error also ends
      // the loop but leaves this false.
      reached_end = read == ReadResult::kEnd && p->end_frame == 0;
    }
    // Keeps whole frames only, so that decoded counts exactly what was written.
    bytes -= bytes % frame_bytes;
    if (p->end_frame > 0) {
      // Cannot go negative, since the check above broke off at end_frame. With 100 stereo frames
      // left, a full chunk is cut to 400 bytes and the loop ends.
      const auto left = static_cast<std::size_t>(p->end_frame - decoded) * frame_bytes;
      if (bytes >= left) {
        bytes = left;
        more = false;
      }
    }
    // Bytes that came with the last read are still written, even when that read reported the end.
    if (bytes > 0 && !p->sink->Write(chunk.data(), bytes)) {
      device_failed = true;
      break;
    }
    decoded += static_cast<std::int64_t>(bytes / frame_bytes);
    heard_now();
  }
  // Let the queued sound be heard before the end is reported.
  while (!device_failed && p->sink->Pending() > 0) {
    std::unique_lock lock(p->mutex);
    if (p->stop) return;
    p->wake.wait_for(lock, kQueueWait);
    heard_now();
  }
  // Played to the stream's end: what was decoded is its length.
  if (reached_end && !stream.length_exact()) stream.SetExactLength(decoded);
  if (!device_failed) p->sink->Finish();
  std::lock_guard lock(p->mutex);
  // StopPlayback sets stop under this same lock, so once it has returned the caller's end byte is
  // no longer written.
  if (p->stop) return;
  p->heard_frame = decoded;
  p->state = device_failed ? PlaybackState::kDeviceFailed : PlaybackState::kEnded;
  if (!device_failed && p->end_reached != nullptr)
    std::atomic_ref<std::uint8_t>(*p->end_reached).store(1, std::memory_order_release);
}

}  // namespace

DecoderEngine& DecoderEngine::Instance() {
  static DecoderEngine* const engine = new DecoderEngine();
  return *engine;
}

bool DecoderEngine::Init() {
  std::lock_guard lock(mutex_);
  // Makes the decoder's tables now, so the first Open does not.
  if (!MpegStream::Ready()) {
    Fail(ErrorCode::kInternal);
    return false;
  }
  Fail(ErrorCode::kNone);
  return true;
}

// The old playback and stream go first, so a failed open leaves nothing open. A null or empty name
// without from_stream gives kInputStream.
void DecoderEngine::Open(const char* name, bool from_stream, const StreamCallbacks& callbacks) {
  std::lock_guard lock(mutex_);
  StopPlayback();
  stream_.reset();
  played_ = false;
  stopped_at_frame_ = 0;
  if (from_stream) {
    stream_ = MpegStream::OpenCallbacks(callbacks);
  } else if (name != nullptr && name[0] != '\0') {
    stream_ = MpegStream::OpenFile(name);
    if (stream_ && !stream_->length_exact()) CountInTheBackground(name);
  }
  Fail(stream_ ? ErrorCode::kNone : ErrorCode::kInputStream);
}

// A file without a length in its header is counted on a thread of its own, with its own
// handle, so that Open returns at once; the length reads as the estimate until then. The
// count is dropped when the stream has been closed meanwhile.
void DecoderEngine::CountInTheBackground(const std::string& path) {
  std::thread([path, weak = std::weak_ptr<MpegStream>(stream_)] {
    const std::int64_t frames = MpegStream::CountFrames(path);
    // No count could be had, so the estimate stays.
    if (frames <= 0) return;
    // Checked again because a playback that reached the end may have set the length meanwhile.
    if (const std::shared_ptr<MpegStream> stream = weak.lock(); stream && !stream->length_exact())
      stream->SetExactLength(frames);
  }).detach();
}

bool DecoderEngine::Running() const {
  return playback_ && playback_->state == PlaybackState::kRunning;
}

// True resumes and false pauses. A playback that has ended or failed is refused.
void DecoderEngine::Pause(bool resume) {
  std::lock_guard lock(mutex_);
  if (!playback_) return Fail(ErrorCode::kIncorrectMode);
  {
    std::lock_guard playback_lock(playback_->mutex);
    if (playback_->state != PlaybackState::kRunning) return Fail(ErrorCode::kIncorrectMode);
    playback_->paused = !resume;
  }
  // The paused flag only halts decoding; the sound already queued has to be held by the sink
  // itself.
  playback_->sink->SetPaused(!resume);
  playback_->wake.notify_all();
  Fail(ErrorCode::kNone);
}

// Repeats the last successful Play with its start, end and end byte, also after it has ended or
// been stopped. A Seek in between does not change that start.
void DecoderEngine::Restart() {
  std::lock_guard lock(mutex_);
  if (!stream_ || !played_) return Fail(ErrorCode::kIncorrectMode);
  if (!stream_->seekable()) return Fail(ErrorCode::kNonSeekable);
  StopPlayback();
  Fail(StartPlayback(stream_->MsToFrames(start_ms_)));
}

// An ended playback still counts until it is dropped, so stopping it succeeds; a second Stop gives
// kIncorrectMode.
void DecoderEngine::Stop() {
  std::lock_guard lock(mutex_);
  if (!playback_) return Fail(ErrorCode::kIncorrectMode);
  StopPlayback();
  Fail(ErrorCode::kNone);
}

void DecoderEngine::SetPriority(std::int32_t value) {
  std::lock_guard lock(mutex_);
  // Applies to the next playback thread.
  priority_ = value;
  Fail(ErrorCode::kNone);
}

// Takes effect at the next StartPlayback. A refused request leaves the earlier choice in place.
void DecoderEngine::SetOutputDevice(std::int32_t device, const char* file) {
  std::lock_guard lock(mutex_);
  if (device == static_cast<std::int32_t>(DeviceCode::kSoundCard)) {
    device_ = DeviceCode::kSoundCard;
    out_file_.clear();
  } else if (device == static_cast<std::int32_t>(DeviceCode::kPcmFile) && file != nullptr &&
             file[0] != '\0') {
    device_ = DeviceCode::kPcmFile;
    out_file_ = file;
  } else {
    return Fail(ErrorCode::kOutputDevice);
  }
  Fail(ErrorCode::kNone);
}

std::int32_t DecoderEngine::Play(std::int32_t start_ms, std::int32_t end_ms,
                                 std::uint8_t* end_reached) {
  std::lock_guard lock(mutex_);
  if (!stream_ || Running()) {
    Fail(ErrorCode::kIncorrectMode);
    return static_cast<std::int32_t>(last_error_);
  }
  // An end of 0 means the end of the stream: 5000 to 0 is accepted, 5000 to 3000 is not.
  if (start_ms < 0 || end_ms < 0 || (end_ms > 0 && end_ms <= start_ms)) {
    Fail(ErrorCode::kIncorrectMode);
    return static_cast<std::int32_t>(last_error_);
  }
  if (start_ms > 0 && !stream_->seekable()) {
    Fail(ErrorCode::kNonSeekable);
    return static_cast<std::int32_t>(last_error_);
  }
  StopPlayback();  // an ended playback
  // Stored before StartPlayback, which reads the end and the end byte from these members.
  start_ms_ = start_ms;
  end_ms_ = end_ms;
  end_reached_ = end_reached;
  Fail(StartPlayback(stream_->MsToFrames(start_ms)));
  if (last_error_ == ErrorCode::kNone) played_ = true;
  return static_cast<std::int32_t>(last_error_);
}

// Callers stop the earlier playback first, since replacing playback_ would not tell its thread to
// end. A sink that cannot be made is reported at once; a device that fails to start shows only
// later, through Mode.
ErrorCode DecoderEngine::StartPlayback(std::int64_t start_frame, bool paused) {
  std::unique_ptr<AudioSink> sink =
      device_ == DeviceCode::kPcmFile ? CreatePcmFileSink(out_file_) : CreateSoundCardSink();
  if (!sink) return ErrorCode::kOutputDevice;
  auto p = std::make_shared<Playback>();
  p->stream = stream_;
  p->sink = std::move(sink);
  p->start_frame = start_frame;
  p->end_frame = end_ms_ > 0 ? stream_->MsToFrames(end_ms_) : 0;
  p->end_reached = end_reached_;
  p->priority = priority_;
  p->heard_frame = start_frame;
  // Set before the thread exists, so a seek while paused decodes nothing until it is resumed.
  p->paused = paused;
  if (paused) p->sink->SetPaused(true);
  playback_ = p;
  std::thread(RunPlayback, std::move(p)).detach();
  return ErrorCode::kNone;
}

void DecoderEngine::StopPlayback() {
  if (!playback_) return;
  // Saved first, so CurrentPos still has a position once the playback is gone.
  stopped_at_frame_ = playback_->heard_frame;
  {
    // Setting stop under the lock keeps it from falling between the thread's check and its sleep,
    // where the wake-up would be lost.
    std::lock_guard lock(playback_->mutex);
    playback_->stop = true;
  }
  // Holds the queued sound now, as the thread may take a while to notice the stop.
  playback_->sink->SetPaused(true);
  playback_->wake.notify_all();
  playback_.reset();
}

// The thread may hold the stream a little longer, so a caller's close callback can run on that
// thread after this returns.
void DecoderEngine::Close() {
  std::lock_guard lock(mutex_);
  StopPlayback();
  stream_.reset();
  played_ = false;
  Fail(ErrorCode::kNone);
}

std::int32_t DecoderEngine::Frequency() {
  std::lock_guard lock(mutex_);
  if (!stream_) return Fail(ErrorCode::kIncorrectMode), 0;
  Fail(ErrorCode::kNone);
  return stream_->rate();
}

std::int32_t DecoderEngine::Bitrate() {
  std::lock_guard lock(mutex_);
  if (!stream_) return Fail(ErrorCode::kIncorrectMode), 0;
  Fail(ErrorCode::kNone);
  // The playback thread holds this lock while it decodes, so the call may wait for one chunk.
  std::lock_guard stream_lock(stream_->mutex());
  return stream_->Bitrate();
}

std::int32_t DecoderEngine::Layer() {
  std::lock_guard lock(mutex_);
  if (!stream_) return Fail(ErrorCode::kIncorrectMode), 0;
  Fail(ErrorCode::kNone);
  return stream_->layer();
}

// Ended and failed outrank paused. After a stop there is no playback, so the mode is kOpened
// again.
PlayerMode DecoderEngine::Mode() {
  std::lock_guard lock(mutex_);
  Fail(ErrorCode::kNone);
  if (!stream_) return PlayerMode::kClosed;
  if (!playback_) return PlayerMode::kOpened;
  std::lock_guard playback_lock(playback_->mutex);
  switch (playback_->state) {
    case PlaybackState::kEnded:
      return PlayerMode::kEnded;
    case PlaybackState::kDeviceFailed:
      return PlayerMode::kDeviceFailed;
    case PlaybackState::kRunning:
      break;
  }
  return playback_->paused ? PlayerMode::kPaused : PlayerMode::kPlaying;
}

std::int32_t DecoderEngine::CurrentPos() {
  std::lock_guard lock(mutex_);
  if (!stream_) return Fail(ErrorCode::kIncorrectMode), 0;
  Fail(ErrorCode::kNone);
  return stream_->FramesToMs(playback_ ? playback_->heard_frame.load() : stopped_at_frame_);
}

std::int32_t DecoderEngine::Length() {
  std::lock_guard lock(mutex_);
  if (!stream_) return Fail(ErrorCode::kIncorrectMode), 0;
  Fail(ErrorCode::kNone);
  return stream_->LengthMs();
}

// Drops an ended or failed playback, which takes Mode back to kOpened; a running one is left
// alone.
void DecoderEngine::ResetPlayerMode() {
  std::lock_guard lock(mutex_);
  if (playback_ && !Running()) StopPlayback();
  Fail(ErrorCode::kNone);
}

// A running playback is replaced by one from the new position, with the same pause state, end and
// end byte. Otherwise only the reported position changes, and a later Play uses its own start.
void DecoderEngine::Seek(std::int32_t position_ms) {
  std::lock_guard lock(mutex_);
  if (!stream_ || position_ms < 0) return Fail(ErrorCode::kIncorrectMode);
  if (!stream_->seekable()) return Fail(ErrorCode::kNonSeekable);
  const std::int64_t frame = stream_->MsToFrames(position_ms);
  if (Running()) {
    const bool paused = [&] {
      std::lock_guard playback_lock(playback_->mutex);
      return playback_->paused;
    }();
    StopPlayback();
    return Fail(StartPlayback(frame, paused));
  }
  StopPlayback();
  // Must follow StopPlayback, which overwrites this value.
  stopped_at_frame_ = frame;
  Fail(ErrorCode::kNone);
}

std::int32_t DecoderEngine::LastError() {
  std::lock_guard lock(mutex_);
  return static_cast<std::int32_t>(last_error_);
}

}  // namespace velora::mpegdll
