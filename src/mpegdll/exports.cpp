// The 19 exports of the decoder library, each handing over to the one engine.
#include "mpegdll/decoder_engine.h"
#include "mpegdll/mpegdll_exports.h"

#if defined(_WIN32)
// Gives the engine a plain C interface with unmangled names. The calls convert integers to flags
// and modes to integers and pass everything else on, leaving checks and locking to DecoderEngine.
// Errors are kept there: Open and Play return the code directly, while after the others LastError
// has it until the next call overwrites it.
#define VELORA_MPEGDLL_EXPORT extern "C" __declspec(dllexport)
#else
#define VELORA_MPEGDLL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using velora::mpegdll::DecoderEngine;
namespace m = velora::mpegdll;

namespace {
DecoderEngine& Engine() {
  return DecoderEngine::Instance();
}
}  // namespace

// Open readies the decoder by itself, so calling this first only moves that work and its failure
// forward.
VELORA_MPEGDLL_EXPORT std::uint8_t VELORA_MPEGDLL_CALL init() {
  return Engine().Init() ? 1 : 0;
}

// The library stays usable until the process ends; nothing to release early.
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL deinit() {}

// With from_stream nonzero the callbacks supply the data and name is ignored; with 0 it is the
// other way round.
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL
Open(const char* name, std::int32_t from_stream, m::OpenStreamFn open, m::CloseStreamFn close,
     m::RestartStreamFn restart, m::ReadStreamFn read, m::SeekStreamFn seek,
     m::GetStreamSizeFn size, void* player) {
  Engine().Open(name, from_stream != 0,
                {.open = open,
                 .close = close,
                 .restart = restart,
                 .read = read,
                 .seek = seek,
                 .size = size,
                 .player = player});
  return Engine().LastError();
}

// Nonzero resumes and 0 pauses, the reverse of what the name suggests.
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL Pause(std::int32_t resume) {
  Engine().Pause(resume != 0);
}
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL Restart() {
  Engine().Restart();
}
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL Stop() {
  Engine().Stop();
}
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL SetPriority(std::int32_t value) {
  Engine().SetPriority(value);
}
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL SetOutputDevice(std::int32_t device,
                                                               const char* file) {
  Engine().SetOutputDevice(device, file);
}
// end_reached may be null. Otherwise it must stay valid until the playback has ended or been
// stopped, and Restart and Seek use it again. It is only ever set to 1, so the caller clears it
// beforehand.
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL Play(std::int32_t start_ms,
                                                            std::int32_t end_ms,
                                                            std::uint8_t* end_reached) {
  return Engine().Play(start_ms, end_ms, end_reached);
}
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL Close() {
  Engine().Close();
}
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL GetFrequency() {
  return Engine().Frequency();
}
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL GetBitrate() {
  return Engine().Bitrate();
}
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL GetLayer() {
  return Engine().Layer();
}
// Having no open stream is an answer here and not an error, unlike in the other getters.
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL GetPlayerMode() {
  return static_cast<std::int32_t>(Engine().Mode());
}
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL GetCurrentPos() {
  return Engine().CurrentPos();
}
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL GetLength() {
  return Engine().Length();
}
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL ResetPlayerMode() {
  Engine().ResetPlayerMode();
}
// A negative position is refused with kIncorrectMode, and a stream that cannot seek with
// kNonSeekable.
VELORA_MPEGDLL_EXPORT void VELORA_MPEGDLL_CALL Seek(std::int32_t position_ms) {
  Engine().Seek(position_ms);
}
VELORA_MPEGDLL_EXPORT std::int32_t VELORA_MPEGDLL_CALL LastError() {
  return Engine().LastError();
}
