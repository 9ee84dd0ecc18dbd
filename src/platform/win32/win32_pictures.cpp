// The WIC picture decoder: a codec table of one component behind the portable sniff. The
// codec is chosen by the system from the content; the size is checked against the limits
// before anything of that size is allocated; opaque upright pictures stream into a row
// sink in bands.
#include "platform/win32/win32_pictures.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <wincodec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/exif.h"
#include "platform/common/codec_webp.h"
#include "platform/common/picture_codecs.h"
#include "platform/common/picture_rows.h"
#include "platform/common/picture_source.h"
#include "platform/common/portable_codecs.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/wide_text.h"

namespace velora::platform::win32 {
namespace {

// The codec's reduced-scale and transformed copy (WIC's bitmap source transform), which
// the cross compiler's headers do not declare. The method order is the interface's.
struct ScaledCopyInterface : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height,
                                               WICPixelFormatGUID* format,
                                               WICBitmapTransformOptions transform, UINT stride,
                                               UINT buffer_size, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                         BOOL* supported) = 0;
};
constexpr GUID kScaledCopyInterfaceId = {
    0x3B16811B, 0x6A43, 0x4EC9, {0xB7, 0x13, 0x3D, 0x5A, 0x0C, 0x13, 0xB9, 0x40}};

DecodeResult Fail(std::string text) {
  return Refused(std::move(text));
}

std::string HresultText(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// COM for the calling thread, for as long as a decode runs (pictures are also decoded
// on a worker thread).
class ComScope {
 public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;  // RPC_E_CHANGED_MODE: the thread has COM already, in the other model
};

const char* FormatName(const GUID& container) {
  struct Name {
    const GUID* guid;
    const char* name;
  };
  static const Name kNames[] = {
      {&GUID_ContainerFormatJpeg, "jpeg"}, {&GUID_ContainerFormatPng, "png"},
      {&GUID_ContainerFormatGif, "gif"},   {&GUID_ContainerFormatBmp, "bmp"},
      {&GUID_ContainerFormatTiff, "tiff"}, {&GUID_ContainerFormatIco, "ico"},
      {&GUID_ContainerFormatWmp, "jxr"},   {&GUID_ContainerFormatDds, "dds"},
  };
  for (const Name& n : kNames) {
    if (IsEqualGUID(*n.guid, container)) return n.name;
  }
  // The codecs added to the system later (HEIF, WebP, ...) are named by their codec.
  return nullptr;
}

std::string CodecName(IWICBitmapDecoder* decoder) {
  ComPtr<IWICBitmapDecoderInfo> info;
  if (FAILED(decoder->GetDecoderInfo(info.Out())) || !info) return "picture";
  UINT length = 0;
  if (FAILED(info->GetFileExtensions(0, nullptr, &length)) || length == 0) return "picture";
  std::wstring extensions(length, L'\0');
  if (FAILED(info->GetFileExtensions(length, extensions.data(), &length))) return "picture";
  // ".heic,.heif,..." : the first extension without its dot.
  std::string first = WideToUtf8(extensions.substr(0, extensions.find(L',')).c_str());
  if (!first.empty() && first.front() == '.') first.erase(0, 1);
  for (char& c : first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return first.empty() ? "picture" : first;
}

// Whether the frame's pixels are indexes into a palette.
bool HasPalette(IWICBitmapSource* frame) {
  WICPixelFormatGUID format;
  if (FAILED(frame->GetPixelFormat(&format))) return false;
  for (const GUID& indexed : {GUID_WICPixelFormat1bppIndexed, GUID_WICPixelFormat2bppIndexed,
                              GUID_WICPixelFormat4bppIndexed, GUID_WICPixelFormat8bppIndexed}) {
    if (IsEqualGUID(format, indexed)) return true;
  }
  return false;
}

// Whether the frame's pixels are 24-bit colour, which every converter turns into 24-bit
// blue, green, red rows.
bool HasBgr24Conversion(IWICBitmapSource* frame) {
  WICPixelFormatGUID format;
  if (FAILED(frame->GetPixelFormat(&format))) return false;
  for (const GUID& bgr :
       {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat24bppRGB, GUID_WICPixelFormat32bppBGR}) {
    if (IsEqualGUID(format, bgr)) return true;
  }
  return false;
}

// Why the pixels could not be had: a conversion the system's imaging component does not
// have is not a damaged file.
std::string CopyFailure(HRESULT hr, const std::string& name) {
  constexpr HRESULT kUnsupportedPixelFormat = static_cast<HRESULT>(0x88982F80);
  constexpr HRESULT kUnsupportedOperation = static_cast<HRESULT>(0x88982F81);
  constexpr HRESULT kComponentNotFound = static_cast<HRESULT>(0x88982F50);
  if (hr == kUnsupportedPixelFormat || hr == kUnsupportedOperation || hr == kComponentNotFound) {
    return "the system cannot convert this picture's pixels (" + HresultText(hr) + "): " + name;
  }
  return "damaged picture (" + HresultText(hr) + "): " + name;
}

// Whether the frame's pixel format can carry transparency (alpha or a palette entry).
bool MayHaveAlpha(IWICImagingFactory* factory, IWICBitmapSource* frame) {
  WICPixelFormatGUID format;
  if (FAILED(frame->GetPixelFormat(&format))) return true;
  ComPtr<IWICComponentInfo> component;
  if (FAILED(factory->CreateComponentInfo(format, component.Out()))) return true;
  ComPtr<IWICPixelFormatInfo2> info;
  if (FAILED(component->QueryInterface(IID_IWICPixelFormatInfo2, info.OutVoid()))) return true;
  BOOL transparency = TRUE;
  if (FAILED(info->SupportsTransparency(&transparency))) return true;
  return transparency != FALSE;
}

// The smallest of the codec's power-of-two scales (1/2, 1/4, 1/8) that keeps the stored
// picture at least `want` on both axes; 8 (eighths) when none does or nothing is wanted.
std::int32_t ScaleEighths(std::uint32_t width, std::uint32_t height, std::int32_t want_width,
                          std::int32_t want_height) {
  if (want_width <= 0 || want_height <= 0) return 8;
  for (std::int32_t eighths : {1, 2, 4}) {
    const std::uint32_t divisor = 8 / static_cast<std::uint32_t>(eighths);
    const std::uint32_t w = (width + divisor - 1) / divisor;
    const std::uint32_t h = (height + divisor - 1) / divisor;
    if (w >= static_cast<std::uint32_t>(want_width) && h >= static_cast<std::uint32_t>(want_height))
      return eighths;
  }
  return 8;
}

// Copies rows of a source of 24- or 32-bit pixels; the scaled JPEG source takes its own
// copy call with the scale.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual HRESULT Copy(std::int32_t first, std::int32_t count, std::uint32_t stride,
                       std::uint8_t* out) = 0;
};

class ConvertedSource final : public RowSource {
 public:
  ConvertedSource(IWICBitmapSource* source, std::int32_t width) : source_(source), width_(width) {}
  HRESULT Copy(std::int32_t first, std::int32_t count, std::uint32_t stride,
               std::uint8_t* out) override {
    const WICRect rect{0, first, width_, count};
    return source_->CopyPixels(&rect, stride, stride * static_cast<UINT>(count), out);
  }

 private:
  IWICBitmapSource* source_;
  std::int32_t width_;
};

class ScaledSource final : public RowSource {
 public:
  ScaledSource(ScaledCopyInterface* transform, std::int32_t width, std::int32_t height)
      : transform_(transform), width_(width), height_(height) {}
  HRESULT Copy(std::int32_t first, std::int32_t count, std::uint32_t stride,
               std::uint8_t* out) override {
    const WICRect rect{0, first, width_, count};
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    return transform_->CopyPixels(&rect, static_cast<UINT>(width_), static_cast<UINT>(height_),
                                  &format, WICBitmapTransformRotate0, stride,
                                  stride * static_cast<UINT>(count), out);
  }

 private:
  ScaledCopyInterface* transform_;
  std::int32_t width_;
  std::int32_t height_;
};

// The imaging component's decode of a file, whatever its format: WIC chooses its codec
// from the content.
CodecAnswer WicRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                   PictureRowSink* sink) {
  const std::string name(file.Path());
  const std::optional<std::wstring> wide = Utf8ToWide(name);
  if (!wide) return Fail("picture file not found: " + name);
  const std::span<const std::uint8_t> head = file.Head();

  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, factory.OutVoid());
  if (FAILED(hr)) return Fail("the imaging component is not available (" + HresultText(hr) + ")");
  ComPtr<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoderFromFilename(wide->c_str(), nullptr, GENERIC_READ,
                                          WICDecodeMetadataCacheOnDemand, decoder.Out());
  if (FAILED(hr)) return Fail("unknown picture format: " + name);
  GUID container{};
  decoder->GetContainerFormat(&container);
  const char* known = FormatName(container);
  const std::string format = known != nullptr ? known : CodecName(decoder.Get());
  const bool jpeg = IsEqualGUID(container, GUID_ContainerFormatJpeg);

  ComPtr<IWICBitmapFrameDecode> frame;
  hr = decoder->GetFrame(0, frame.Out());
  if (FAILED(hr)) return Fail("damaged picture, no frame (" + HresultText(hr) + "): " + name);
  UINT width = 0, height = 0;
  hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) return Fail("damaged picture, no size (" + HresultText(hr) + "): " + name);
  if (std::string refused = CheckPictureSize(width, height, limits); !refused.empty()) {
    return Fail(refused);
  }
  // The system's codecs decode a frame whole before its first rows are copied (four bytes
  // a pixel), but for a JPEG coded in one pass, which its codec reads as it goes and
  // scales; a progressive JPEG's coefficients are held whole (about three bytes a pixel).
  const std::int64_t pixels = std::int64_t{width} * height;
  const std::int64_t held = !jpeg ? pixels * 4 : sniff.progressive ? pixels * 3 : 0;
  if (std::string memory = CheckPictureMemory(width, height, held, limits); !memory.empty()) {
    return Fail(memory);
  }

  // WIC does not turn pictures by their EXIF orientation: the core's reader does, on the
  // file's own bytes.
  const int orientation = jpeg ? exif::ReadJpegOrientation(head).value_or(1) : 1;
  const bool swap = exif::OrientationSwapsAxes(orientation);
  const std::int32_t want_w = swap ? limits.want_height : limits.want_width;
  const std::int32_t want_h = swap ? limits.want_width : limits.want_height;

  DecodedPicture p;
  p.format = format;
  // Pictures go through 32-bit rows (alpha beside the colours) but for 24-bit colour:
  // that is the conversion every system's converter has from every pixel format (wine's
  // converts grey, 16 bits a sample and palettes to 32 bits, but not to 24), and it keeps
  // a transparent palette entry even where the format does not report transparency.
  const bool rows32 = !jpeg && !HasBgr24Conversion(frame.Get());
  const bool alpha =
      rows32 && (HasPalette(frame.Get()) || MayHaveAlpha(factory.Get(), frame.Get()));

  // A JPEG larger than wanted: the codec's own reduced-scale decode, where it has one.
  ComPtr<ScaledCopyInterface> transform;
  ComPtr<IWICFormatConverter> converter;
  std::unique_ptr<RowSource> source;
  std::int32_t eighths = jpeg ? ScaleEighths(width, height, want_w, want_h) : 8;
  if (eighths < 8 &&
      SUCCEEDED(frame->QueryInterface(kScaledCopyInterfaceId, transform.OutVoid()))) {
    UINT w = (width * static_cast<UINT>(eighths) + 7) / 8;
    UINT h = (height * static_cast<UINT>(eighths) + 7) / 8;
    WICPixelFormatGUID wanted = GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(transform->GetClosestSize(&w, &h)) &&
        SUCCEEDED(transform->GetClosestPixelFormat(&wanted)) &&
        IsEqualGUID(wanted, GUID_WICPixelFormat24bppBGR) && w < width &&
        w >= static_cast<UINT>(want_w) && h >= static_cast<UINT>(want_h)) {
      p.width = static_cast<std::int32_t>(w);
      p.height = static_cast<std::int32_t>(h);
      p.scale_eighths = static_cast<std::int32_t>((w * 8 + width / 2) / width);
      source = std::make_unique<ScaledSource>(transform.Get(), p.width, p.height);
    }
  }
  if (!source) {
    hr = factory->CreateFormatConverter(converter.Out());
    if (SUCCEEDED(hr)) {
      hr = converter->Initialize(
          frame.Get(), rows32 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR,
          WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
    }
    if (FAILED(hr)) return Fail(CopyFailure(hr, name));
    p.width = static_cast<std::int32_t>(width);
    p.height = static_cast<std::int32_t>(height);
    p.scale_eighths = 8;
    source = std::make_unique<ConvertedSource>(converter.Get(), p.width);
  }
  p.stride = static_cast<std::int32_t>((static_cast<std::int64_t>(p.width) * 3 + 3) & ~3);

  // Upright into a sink: band by band, never held whole. Otherwise the picture is held
  // whole (to be turned, or kept), within the memory bound.
  const bool stream = orientation == 1 && sink != nullptr;
  if (!stream) {
    const std::int64_t whole =
        std::int64_t{p.stride} * p.height + (alpha ? std::int64_t{p.width} * p.height : 0);
    if (std::string memory = CheckPictureMemory(p.width, p.height, whole, limits);
        !memory.empty()) {
      return Fail(memory);
    }
    p.pixels.resize(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height));
    if (alpha)
      p.alpha.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
  } else {
    sink->Begin(p.width, p.height, alpha);
  }
  const std::size_t row4 = static_cast<std::size_t>(p.width) * 4;
  PixelBytes band(static_cast<std::size_t>(p.stride) * kBandRows);
  std::vector<std::uint8_t> band4(rows32 ? row4 * kBandRows : 0);
  std::vector<std::uint8_t> band_alpha(alpha ? static_cast<std::size_t>(p.width) * kBandRows : 0);
  bool translucent = false;
  for (std::int32_t y = 0; y < p.height; y += kBandRows) {
    const std::int32_t n = std::min(kBandRows, p.height - y);
    std::uint8_t* bgr =
        stream ? band.data() : p.pixels.data() + static_cast<std::size_t>(y) * p.stride;
    std::uint8_t* a = !alpha   ? nullptr
                      : stream ? band_alpha.data()
                               : p.alpha.data() + static_cast<std::size_t>(y) * p.width;
    if (!rows32) {
      hr = source->Copy(y, n, static_cast<std::uint32_t>(p.stride), bgr);
      if (FAILED(hr)) return Fail(CopyFailure(hr, name));
    } else {
      // 32-bit rows split into the colour rows and the alpha plane.
      hr = source->Copy(y, n, static_cast<std::uint32_t>(row4), band4.data());
      if (FAILED(hr)) return Fail(CopyFailure(hr, name));
      for (std::int32_t r = 0; r < n; ++r) {
        const std::uint8_t* in = band4.data() + r * row4;
        std::uint8_t* out = bgr + static_cast<std::size_t>(r) * p.stride;
        std::uint8_t* ar = a != nullptr ? a + static_cast<std::size_t>(r) * p.width : nullptr;
        for (std::int32_t x = 0; x < p.width; ++x, in += 4, out += 3) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          if (ar != nullptr) ar[x] = in[3];
          translucent |= in[3] != 255;
        }
      }
    }
    for (std::int32_t r = 0; r < n; ++r) {
      std::fill(bgr + r * p.stride + p.width * 3, bgr + (r + 1) * p.stride, 0);
    }
    if (stream) sink->Rows(y, n, band.data(), p.stride, a);
    if (DecodeTimeIsUp(limits)) return TookTooLong(limits);
  }
  DecodeResult result;
  result.ok = true;
  if (!stream) {
    // A picture whose every pixel is opaque keeps no alpha.
    if (!translucent) p.alpha = {};
    exif::ApplyOrientation(p, orientation);
    if (sink != nullptr) DeliverRows(p, *sink);
  }
  result.picture = std::move(p);
  return result;
}

// Windows metafiles through GDI: played onto a white and a black bitmap at the size the
// picture is shown (a vector drawing needs no larger one); a pixel that is the same on
// both is the drawing's, one that differs was left uncovered and is transparent, so the
// background colour shows there as the show composes it.
CodecAnswer MetafileRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                        PictureRowSink* sink) {
  const std::span<const std::uint8_t> bytes = file.Bytes();
  if (bytes.size() > 0x7FFFFFFF) return Fail("picture file too large: " + std::string(file.Path()));
  HENHMETAFILE raw = nullptr;
  if (sniff.format == PictureFormat::kEmf) {
    raw = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  } else if (bytes.size() > 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD) {
    // Placeable: its frame, in units of which the header gives how many an inch, as the
    // picture's extent in hundredths of a millimetre.
    const auto s16 = [&](std::size_t at) {
      return static_cast<LONG>(static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8)));
    };
    const LONG inch = std::max<LONG>(1, static_cast<LONG>(bytes[14] | (bytes[15] << 8)));
    METAFILEPICT picture{MM_ANISOTROPIC, std::abs(s16(10) - s16(6)) * 2540 / inch,
                         std::abs(s16(12) - s16(8)) * 2540 / inch, nullptr};
    raw = SetWinMetaFileBits(static_cast<UINT>(bytes.size() - 22), bytes.data() + 22, nullptr,
                             &picture);
  } else {
    raw = SetWinMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data(), nullptr, nullptr);
  }
  if (raw == nullptr)
    return Fail("damaged picture: the metafile cannot be read: " + std::string(file.Path()));
  std::unique_ptr<std::remove_pointer_t<HENHMETAFILE>, decltype(&DeleteEnhMetaFile)> emf(
      raw, DeleteEnhMetaFile);
  std::int64_t width = sniff.width.value_or(0), height = sniff.height.value_or(0);
  if (width <= 0 || height <= 0) {
    // Its frame, in hundredths of a millimetre, at the 96 dots an inch of a screen.
    ENHMETAHEADER header{};
    if (GetEnhMetaFileHeader(emf.get(), sizeof header, &header) == 0) {
      return Fail("damaged picture: the metafile has no header: " + std::string(file.Path()));
    }
    width = (std::int64_t{header.rclFrame.right} - header.rclFrame.left) * 96 / 2540;
    height = (std::int64_t{header.rclFrame.bottom} - header.rclFrame.top) * 96 / 2540;
  }
  if (std::string refused = CheckPictureSize(width, height, limits); !refused.empty()) {
    return Fail(refused);
  }
  const auto [fw, fh] = limits.fit_inside ? FittedInside(width, height, limits)
                                          : std::pair<std::int64_t, std::int64_t>{width, height};
  const auto w = static_cast<std::int32_t>(fw), h = static_cast<std::int32_t>(fh);
  if (std::string memory = CheckPictureMemory(w, h, std::int64_t{w} * h * 8, limits);
      !memory.empty()) {
    return Fail(memory);
  }
  std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&DeleteDC)> dc(CreateCompatibleDC(nullptr),
                                                                      DeleteDC);
  if (!dc) return Fail("cannot draw the metafile");
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, decltype(&DeleteObject)>;
  const std::uint32_t* played[2] = {nullptr, nullptr};
  std::vector<Bitmap> bitmaps;
  for (int i = 0; i < 2; ++i) {
    void* bits = nullptr;
    bitmaps.emplace_back(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0),
                         DeleteObject);
    if (!bitmaps.back() || bits == nullptr) return Fail("not enough memory to decode the picture");
    const HGDIOBJ old = SelectObject(dc.get(), bitmaps.back().get());
    RECT all{0, 0, w, h};
    FillRect(dc.get(), &all,
             static_cast<HBRUSH>(GetStockObject(i == 0 ? WHITE_BRUSH : BLACK_BRUSH)));
    PlayEnhMetaFile(dc.get(), emf.get(), &all);
    GdiFlush();
    SelectObject(dc.get(), old);
    played[i] = static_cast<const std::uint32_t*>(bits);
  }
  return IntoSink(sniff, sink, [&](PictureRowSink& rows) {
    BandedRows out(rows, limits, w, h, true);
    for (std::int32_t y = 0; y < h; ++y) {
      const std::uint32_t* on_white = played[0] + static_cast<std::size_t>(y) * w;
      const std::uint32_t* on_black = played[1] + static_cast<std::size_t>(y) * w;
      std::uint8_t* bgr = out.Pixels();
      std::uint8_t* a = out.Alpha();
      for (std::int32_t x = 0; x < w; ++x, bgr += 3) {
        const std::uint32_t v = on_black[x];
        const bool drawn = (v & 0xFFFFFF) == (on_white[x] & 0xFFFFFF);
        bgr[0] = static_cast<std::uint8_t>(v);
        bgr[1] = static_cast<std::uint8_t>(v >> 8);
        bgr[2] = static_cast<std::uint8_t>(v >> 16);
        a[x] = drawn ? 255 : 0;
      }
      if (!out.Done()) break;
    }
    DecodeResult r = out.Result();
    r.picture.scale_eighths = static_cast<std::int32_t>((fw * 8 + width / 2) / width);
    return r;
  });
}

// libwebp, linked in.
constexpr WebpLibrary kWebp = {
    .GetFeaturesInternal = WebPGetFeaturesInternal,
    .InitDecoderConfigInternal = WebPInitDecoderConfigInternal,
    .IDecode = WebPIDecode,
    .IAppend = WebPIAppend,
    .IDecGetRGB = WebPIDecGetRGB,
    .IDelete = WebPIDelete,
    .FreeDecBuffer = WebPFreeDecBuffer,
};

CodecAnswer WebpRow(PictureSource& file, const PictureSniff& sniff, const DecodeLimits& limits,
                    PictureRowSink* sink) {
  return IntoSink(sniff, sink,
                  [&](PictureRowSink& rows) { return DecodeWebp(&kWebp, file, limits, rows); });
}

// The portable codecs, libwebp and GDI's metafiles first, then the imaging component in
// three rows: for
// JPEG, PNG, GIF and BMP the size their header declares is refused first (some codecs
// decode the whole picture as soon as they are handed the file); HEIC and AVIF, which
// need the codecs the user installed, are sniffed whole first (a grid's tiles are
// counted); for the rest WIC's own size is checked. Either way a header the sniff finds
// damaged is refused before WIC is called.
constexpr PictureCodec kCodecs[] = {
    kTgaCodec,
    kPcxCodec,
    kNetpbmCodec,
    kSgiCodec,
    kPsdCodec,
    kPspCodec,
    kPhotoCdCodec,
    kAutodeskCodec,
    kHaloCodec,
    {.name = "libwebp", .formats = {PictureFormat::kWebp}, .decode = WebpRow},
    {.name = "gdi",
     .formats = {PictureFormat::kWmf, PictureFormat::kEmf},
     .reads = SourceUse::kBytes,
     .decode = MetafileRow},
    {.name = "wic",
     .formats = {PictureFormat::kJpeg, PictureFormat::kPng, PictureFormat::kGif,
                 PictureFormat::kBmp},
     .size_first = true,
     .decode = WicRow},
    {.name = "wic",
     .formats = {PictureFormat::kHeic, PictureFormat::kAvif},
     .reads = SourceUse::kBytes,
     .size_first = false,
     .decode = WicRow},
    {.name = "wic", .formats = {}, .size_first = false, .decode = WicRow},
};

class WicPictureDecoder final : public PictureDecoder {
 public:
  DecodeResult Decode(std::string_view path, const DecodeLimits& limits) override {
    return Guarded(path, limits, nullptr);
  }
  DecodeResult DecodeRows(std::string_view path, const DecodeLimits& limits,
                          PictureRowSink& sink) override {
    return Guarded(path, limits, &sink);
  }

 private:
  static DecodeResult Guarded(std::string_view path, const DecodeLimits& limits,
                              PictureRowSink* sink) {
    try {
      ComScope com;
      return DecodeFile(path, limits, sink);
    } catch (const std::bad_alloc&) {
      return Fail("not enough memory to decode the picture");
    } catch (const std::length_error&) {
      return Fail("not enough memory to decode the picture");
    }
  }

  static DecodeResult DecodeFile(std::string_view path, const DecodeLimits& limits,
                                 PictureRowSink* sink) {
    const std::string name(path);
    const std::optional<std::wstring> wide = Utf8ToWide(path);
    if (!wide || wide->empty()) return Fail("picture file not found: " + name);
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &attributes) ||
        (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail("picture file not found: " + name);
    }
    const std::uint64_t size =
        (std::uint64_t{attributes.nFileSizeHigh} << 32) | attributes.nFileSizeLow;
    PictureSource source;
    if (!source.Open(path, size) || source.Head().empty()) {
      return Fail("empty or unreadable picture file: " + name);
    }
    return DecodeWithCodecs(kCodecs, source, limits, sink);
  }
};

}  // namespace

std::unique_ptr<PictureDecoder> CreateWicPictureDecoder() {
  return std::make_unique<WicPictureDecoder>();
}

}  // namespace velora::platform::win32
