// libmpg123 behind MpegStream: opening, the output format, length, seeking, decoding.
#include "mpegdll/mpeg_stream.h"

#include <mpg123.h>

#include <limits>

namespace velora::mpegdll {
namespace {

// The caller's stream as libmpg123's reader sees it.
struct CallbackReader {
  StreamCallbacks callbacks;
  void* stream = nullptr;
};

mpg123_ssize_t ReadFromCallbacks(void* handle, void* buffer, size_t count) {
  auto* reader = static_cast<CallbackReader*>(handle);
  if (reader->callbacks.read == nullptr) return -1;
  const auto wanted = static_cast<std::int32_t>(
      count > static_cast<size_t>(std::numeric_limits<std::int32_t>::max())
          ? std::numeric_limits<std::int32_t>::max()
          : count);
  std::int32_t got = 0;
  std::uint8_t ok = 0;
  reader->callbacks.read(reader->callbacks.player, reader->stream, buffer, wanted, &got, &ok);
  if (ok == 0) return got > 0 ? got : 0;  // a failed read ends the stream
  if (got < 0 || got > wanted) return -1;
  return got;
}

off_t SeekInCallbacks(void* handle, off_t offset, int whence) {
  auto* reader = static_cast<CallbackReader*>(handle);
  if (reader->callbacks.seek == nullptr) return -1;
  if (offset > std::numeric_limits<std::int32_t>::max() ||
      offset < std::numeric_limits<std::int32_t>::min())
    return -1;
  std::int32_t result = -1;
  reader->callbacks.seek(reader->callbacks.player, reader->stream,
                         static_cast<std::int32_t>(offset), whence, &result);
  return result;
}

void CloseCallbacks(void* handle) {
  auto* reader = static_cast<CallbackReader*>(handle);
  if (reader->callbacks.close != nullptr)
    reader->callbacks.close(reader->callbacks.player, reader->stream);
  delete reader;
}

bool LibraryReady() {
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

mpg123_handle* NewHandle() {
  if (!LibraryReady()) return nullptr;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  if (h == nullptr) return nullptr;
  // Quiet, tags skipped unread (a huge tag costs no memory), 16-bit output only.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_GAPLESS, 0.0);
  mpg123_format_none(h);
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i)
    mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return h;
}

}  // namespace

bool MpegStream::Ready() {
  return LibraryReady();
}

MpegStream::~MpegStream() {
  if (handle_ != nullptr) {
    mpg123_close(handle_);
    mpg123_delete(handle_);
  }
}

std::unique_ptr<MpegStream> MpegStream::OpenFile(const std::string& path) {
  std::unique_ptr<MpegStream> s(new MpegStream());
  s->handle_ = NewHandle();
  if (s->handle_ == nullptr) return nullptr;
  if (mpg123_open(s->handle_, path.c_str()) != MPG123_OK) return nullptr;
  if (!s->Start(false)) return nullptr;
  return s;
}

std::int64_t MpegStream::CountFrames(const std::string& path) {
  std::unique_ptr<MpegStream> s(new MpegStream());
  s->handle_ = NewHandle();
  if (s->handle_ == nullptr || mpg123_open(s->handle_, path.c_str()) != MPG123_OK) return 0;
  if (!s->Start(true)) return 0;
  return s->length_frames_;
}

void MpegStream::SetExactLength(std::int64_t frames) {
  length_frames_ = frames;
  length_exact_ = true;
}

std::unique_ptr<MpegStream> MpegStream::OpenCallbacks(const StreamCallbacks& callbacks) {
  std::unique_ptr<MpegStream> s(new MpegStream());
  s->handle_ = NewHandle();
  if (s->handle_ == nullptr) return nullptr;
  auto* reader = new CallbackReader{.callbacks = callbacks};
  std::uint8_t non_seekable = 0;
  if (callbacks.open != nullptr) callbacks.open(callbacks.player, &non_seekable, &reader->stream);
  s->seekable_ = non_seekable == 0 && callbacks.seek != nullptr;
  if (mpg123_replace_reader_handle(s->handle_, ReadFromCallbacks,
                                   s->seekable_ ? SeekInCallbacks : nullptr,
                                   CloseCallbacks) != MPG123_OK) {
    CloseCallbacks(reader);
    return nullptr;
  }
  if (!s->seekable_) mpg123_param(s->handle_, MPG123_ADD_FLAGS, MPG123_NO_PEEK_END, 0.0);
  // From here mpg123_close hands the reader to CloseCallbacks.
  if (mpg123_open_handle(s->handle_, reader) != MPG123_OK) return nullptr;
  if (!s->Start(true)) return nullptr;
  return s;
}

// Reads the format of the first frame and the length; false when the data holds no MPEG
// audio.
bool MpegStream::Start(bool count) {
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
  if (rate <= 0 || channels < 1 || channels > 2 || encoding != MPG123_ENC_SIGNED_16) return false;
  rate_ = static_cast<int>(rate);
  channels_ = channels;
  mpg123_frameinfo info{};
  if (mpg123_info(handle_, &info) == MPG123_OK) layer_ = info.layer;
  // A stream whose first frame is an encoder's Info/Xing header with its delay and
  // padding (what LAME and its kin write) has its exact length at once; any other must be
  // counted frame by frame, which reads the whole file (about 0.1 s for five minutes at
  // 320 kbit/s). Without `count` the decoder's estimate stands in until the caller has
  // the frames counted elsewhere.
  long delay = -1;
  double unused = 0.0;
  const bool known = mpg123_getstate(handle_, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK &&
                     delay >= 0 && mpg123_length(handle_) > 0;
  const bool counted = !known && count && seekable_ && mpg123_scan(handle_) == MPG123_OK;
  length_exact_ = known || counted;
  if (length_exact_ || !count) {
    const off_t frames = mpg123_length(handle_);
    if (frames > 0) length_frames_ = frames;
  }
  return true;
}

std::int32_t MpegStream::FramesToMs(std::int64_t frames) const {
  if (rate_ <= 0) return 0;
  const std::int64_t ms = frames * 1000 / rate_;
  return ms > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                       : static_cast<std::int32_t>(ms);
}

std::int64_t MpegStream::MsToFrames(std::int32_t ms) const {
  return static_cast<std::int64_t>(ms) * rate_ / 1000;
}

std::int32_t MpegStream::LengthMs() const {
  return FramesToMs(length_frames_);
}

int MpegStream::Bitrate() {
  mpg123_frameinfo info{};
  if (mpg123_info(handle_, &info) != MPG123_OK) return 0;
  return info.vbr == MPG123_CBR ? info.bitrate : (info.abr_rate > 0 ? info.abr_rate : info.bitrate);
}

bool MpegStream::SeekFrame(std::int64_t frame) {
  if (!seekable_) return frame == 0;
  return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0;
}

ReadResult MpegStream::Read(std::uint8_t* out, std::size_t capacity, std::size_t& written) {
  written = 0;
  for (;;) {
    size_t done = 0;
    const int r = mpg123_read(handle_, out, capacity, &done);
    written = done;
    if (r == MPG123_OK) return ReadResult::kData;
    if (r == MPG123_DONE) return done > 0 ? ReadResult::kData : ReadResult::kEnd;
    if (r == MPG123_NEW_FORMAT) {
      // A stream that changes rate or channels part way is cut at the change.
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(handle_, &rate, &channels, &encoding);
      if (rate != rate_ || channels != channels_) return ReadResult::kEnd;
      if (done > 0) return ReadResult::kData;
      continue;
    }
    // Broken data part way (a truncated file): what was decoded still plays.
    return done > 0 ? ReadResult::kData : ReadResult::kError;
  }
}

}  // namespace velora::mpegdll
