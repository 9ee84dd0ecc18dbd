// The portable codecs: readers written on the standard library (and zlib) alone, the same
// on every platform, for the formats that no system library reads the same way on both.
// Each is a row that a backend's codec table lists; each reads the file through a
// PictureReader and hands its rows top to bottom to the sink in bands.
#pragma once

#include "platform/common/picture_codecs.h"

namespace velora::platform {

// Targa: colour-mapped, true-colour and grey pictures, stored or in run-length packets,
// in any of the four origins; alpha where the header gives the pixels attribute bits.
CodecAnswer DecodeTga(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink);
// PCX: 1, 2, 4 and 8 bits a plane in 1 to 4 planes (monochrome, CGA, EGA, 256 colours,
// 24-bit colour, 32-bit colour with alpha).
CodecAnswer DecodePcx(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink);
// The portable bitmap, grey-map and pixel-map formats in text and binary (P1 to P6) and
// the arbitrary map (P7) with its tuple types, of up to 16 bits a sample.
CodecAnswer DecodeNetpbm(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                         PictureRowSink* sink);
// SGI images: 1 to 4 channels of 1 or 2 bytes, verbatim or in runs.
CodecAnswer DecodeSgi(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink);
// Photoshop documents: the composite image in every colour mode of 1 to 16 bits (and
// 32-bit floats), stored or in runs; its transparency where the document keeps one.
CodecAnswer DecodePsd(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink);
// Paint Shop Pro images: the full composite where the file keeps one, else the visible
// raster layers blended normally; 8-bit (palette or grey) and 24-bit channels.
CodecAnswer DecodePsp(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                      PictureRowSink* sink);
// Photo-CD: the smallest of the three base resolutions (192 x 128, 384 x 256, 768 x 512)
// that keeps the wanted size, turned upright.
CodecAnswer DecodePhotoCd(PictureSource& file, const PictureSniff& sniff,
                          const DecodeLimits& limits, PictureRowSink* sink);
// Autodesk Animator: the first frame of a FLI or FLC animation, and CEL and PIC pictures.
CodecAnswer DecodeAutodesk(PictureSource& file, const PictureSniff& sniff,
                           const DecodeLimits& limits, PictureRowSink* sink);
// Dr. Halo: a CUT picture's runs, coloured by the PAL file of the same name beside it
// (grey levels without one).
CodecAnswer DecodeHalo(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                       PictureRowSink* sink);

// Windows metafiles and enhanced metafiles through our own player of their common
// records (codec_metafile.cpp lists those played), at the size they are shown; where no
// record draws, the picture is transparent. For the platforms without a system player.
CodecAnswer DecodeMetafile(PictureSource& file, const PictureSniff& sniff,
                           const DecodeLimits& limits, PictureRowSink* sink);

// The rows, for the backends' tables.
inline constexpr PictureCodec kTgaCodec{
    .name = "targa", .formats = {PictureFormat::kTga}, .decode = DecodeTga};
inline constexpr PictureCodec kPcxCodec{
    .name = "pcx", .formats = {PictureFormat::kPcx}, .decode = DecodePcx};
inline constexpr PictureCodec kNetpbmCodec{.name = "netpbm",
                                           .formats = {PictureFormat::kPnm, PictureFormat::kPam},
                                           .decode = DecodeNetpbm};
inline constexpr PictureCodec kSgiCodec{
    .name = "sgi", .formats = {PictureFormat::kSgi}, .decode = DecodeSgi};
inline constexpr PictureCodec kPsdCodec{
    .name = "psd", .formats = {PictureFormat::kPsd}, .decode = DecodePsd};
inline constexpr PictureCodec kPspCodec{.name = "paint-shop-pro",
                                        .formats = {PictureFormat::kPsp},
                                        .reads = SourceUse::kBytes,
                                        .decode = DecodePsp};
inline constexpr PictureCodec kPhotoCdCodec{
    .name = "photo-cd", .formats = {PictureFormat::kPhotoCd}, .decode = DecodePhotoCd};
inline constexpr PictureCodec kAutodeskCodec{
    .name = "autodesk", .formats = {PictureFormat::kAutodesk}, .decode = DecodeAutodesk};
inline constexpr PictureCodec kHaloCodec{
    .name = "dr-halo", .formats = {PictureFormat::kHalo}, .decode = DecodeHalo};

inline constexpr PictureCodec kMetafileCodec{.name = "metafile",
                                             .formats = {PictureFormat::kWmf, PictureFormat::kEmf},
                                             .reads = SourceUse::kBytes,
                                             .decode = DecodeMetafile};

}  // namespace velora::platform
