// The calling interface of the MP3 decoder library: the 19 exports the MP3 player looks
// up at run time, their stream callbacks, error codes and player modes. Shared by the
// library and by the player that loads it; standard C++ only.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define VELORA_MPEGDLL_CALL __stdcall
#else
#define VELORA_MPEGDLL_CALL
#endif

namespace velora::mpegdll {

// What LastError answers after a call.
enum class ErrorCode : std::int32_t {
  kNone = 0,
  kInternal = 1,       // the decoder failed
  kIncorrectMode = 2,  // the call does not fit the current state
  kInputStream = 3,    // the stream cannot be opened or is not MPEG audio
  kNonSeekable = 4,    // a seek on a stream that cannot seek
  kOutputDevice = 5,   // the output device or PCM file cannot be opened
};

// What GetPlayerMode answers.
enum class PlayerMode : std::int32_t {
  kClosed = 0,
  kOpened = 1,  // opened, not playing (also after Stop)
  kPaused = 2,
  kPlaying = 3,
  kEnded = 4,         // played to its end; Restart plays it again
  kDeviceFailed = 5,  // the sound device could not be opened when playback began
};

// Device codes of SetOutputDevice.
enum class DeviceCode : std::int32_t {
  kSoundCard = 0,
  kPcmFile = 2,  // raw signed 16-bit little-endian interleaved samples
};

// Positions and lengths are in milliseconds.

// Stream callbacks for stream mode. `player` is the context given to Open, `stream` the
// context the open callback answered. Boolean results are bytes (non-zero = true).
using OpenStreamFn = void(VELORA_MPEGDLL_CALL*)(void* player, std::uint8_t* non_seekable,
                                                void** stream);
using CloseStreamFn = void(VELORA_MPEGDLL_CALL*)(void* player, void* stream);
using RestartStreamFn = void(VELORA_MPEGDLL_CALL*)(void* player, void* stream,
                                                   std::uint8_t* result);
using ReadStreamFn = void(VELORA_MPEGDLL_CALL*)(void* player, void* stream, void* buffer,
                                                std::int32_t bytes_to_read,
                                                std::int32_t* bytes_read, std::uint8_t* result);
// `move_method`: 0 from the start, 1 from the current position, 2 from the end. The
// result is the new position, or -1.
using SeekStreamFn = void(VELORA_MPEGDLL_CALL*)(void* player, void* stream, std::int32_t byte_count,
                                                std::int32_t move_method, std::int32_t* result);
// The result is the size in bytes, or -1 when unknown.
using GetStreamSizeFn = void(VELORA_MPEGDLL_CALL*)(void* player, void* stream,
                                                   std::int32_t* result);

// The exports, in the order the player looks them up.
using InitFn = std::uint8_t(VELORA_MPEGDLL_CALL*)();
using DeinitFn = void(VELORA_MPEGDLL_CALL*)();
using OpenFn = std::int32_t(VELORA_MPEGDLL_CALL*)(const char* name, std::int32_t from_stream,
                                                  OpenStreamFn, CloseStreamFn, RestartStreamFn,
                                                  ReadStreamFn, SeekStreamFn, GetStreamSizeFn,
                                                  void* player);
using PauseFn = void(VELORA_MPEGDLL_CALL*)(std::int32_t resume);
using RestartFn = void(VELORA_MPEGDLL_CALL*)();
using StopFn = void(VELORA_MPEGDLL_CALL*)();
using SetPriorityFn = void(VELORA_MPEGDLL_CALL*)(std::int32_t thread_priority);
using SetOutputDeviceFn = void(VELORA_MPEGDLL_CALL*)(std::int32_t device, const char* file);
using PlayFn = std::int32_t(VELORA_MPEGDLL_CALL*)(std::int32_t start_ms, std::int32_t end_ms,
                                                  std::uint8_t* end_reached);
using CloseFn = void(VELORA_MPEGDLL_CALL*)();
using GetIntFn = std::int32_t(VELORA_MPEGDLL_CALL*)();
using ResetPlayerModeFn = void(VELORA_MPEGDLL_CALL*)();
using SeekFn = void(VELORA_MPEGDLL_CALL*)(std::int32_t position_ms);

inline constexpr const char* kExportNames[19] = {
    "init",        "deinit",          "Open",          "Pause",     "Restart",         "Stop",
    "SetPriority", "SetOutputDevice", "Play",          "Close",     "GetFrequency",    "GetBitrate",
    "GetLayer",    "GetPlayerMode",   "GetCurrentPos", "GetLength", "ResetPlayerMode", "Seek",
    "LastError"};

}  // namespace velora::mpegdll
