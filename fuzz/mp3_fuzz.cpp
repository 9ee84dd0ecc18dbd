// The MP3 library's stream on any bytes: opened as a file, its length and format read,
// its frames counted as the background count does, then decoded to the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "mpegdll/mpeg_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velora::mpegdll::MpegStream;
  using velora::mpegdll::ReadResult;
  const std::string path = velora::fuzz::WriteScratch("track.mp3", data, size);
  const auto stream = MpegStream::OpenFile(path);
  if (stream == nullptr) return 0;
  (void)MpegStream::CountFrames(path);
  (void)stream->LengthMs();
  (void)stream->Bitrate();
  std::vector<std::uint8_t> pcm(16384);
  // Bounded: a short input cannot decode to more than a few thousand buffers.
  for (int i = 0; i < 4096; ++i) {
    std::size_t written = 0;
    if (stream->Read(pcm.data(), pcm.size(), written) != ReadResult::kData) break;
  }
  if (stream->seekable()) {
    (void)stream->SeekFrame(stream->length_frames() / 2);
    std::size_t written = 0;
    (void)stream->Read(pcm.data(), pcm.size(), written);
  }
  return 0;
}
