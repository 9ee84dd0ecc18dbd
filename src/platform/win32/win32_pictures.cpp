// The WIC picture decoder: the codec is chosen by the system from the content; the size
// is checked against the limits before anything of that size is allocated; opaque
// upright pictures stream into a row sink in bands.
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
#include <vector>

#include "common/exif.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/wide_text.h"

namespace velora::platform::win32 {
namespace {

// The EXIF block of a JPEG lies in its first 64 KiB segment after the start marker.
constexpr std::size_t kHeadBytes = 128 * 1024;
constexpr std::int32_t kBandRows = 16;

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
  DecodeResult r;
  r.error = std::move(text);
  return r;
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

std::uint32_t Be16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at + 1]} << 8) | b[at];
}
std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (Be16(b, at) << 16) | Be16(b, at + 2);
}

struct StoredSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The size a JPEG, PNG, GIF or BMP states in its header. Some codecs decode the whole
// picture as soon as they are handed the file, so the limits are checked on these bytes
// first; nullopt for other formats (or a header beyond the bytes read).
std::optional<StoredSize> HeaderSize(std::span<const std::uint8_t> b) {
  auto starts = [&](std::string_view magic) {
    return b.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), b.begin(),
                      [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
  };
  if (starts("\x89PNG\r\n\x1a\n") && b.size() >= 24) return StoredSize{Be32(b, 16), Be32(b, 20)};
  if ((starts("GIF87a") || starts("GIF89a")) && b.size() >= 10) {
    return StoredSize{Le16(b, 6), Le16(b, 8)};
  }
  if (starts("BM") && b.size() >= 26) {
    const std::uint32_t header = Le16(b, 14) | (Le16(b, 16) << 16);
    if (header == 12) return StoredSize{Le16(b, 18), Le16(b, 20)};
    const auto w = static_cast<std::int32_t>(Le16(b, 18) | (Le16(b, 20) << 16));
    const auto h = static_cast<std::int32_t>(Le16(b, 22) | (Le16(b, 24) << 16));
    return StoredSize{w, h == INT32_MIN ? std::int64_t{1} << 31 : std::abs(std::int64_t{h})};
  }
  if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    // Markers up to the first frame header (SOF0..SOF15 but DHT, JPG and DAC).
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
      if (b[at] != 0xFF) return std::nullopt;
      const std::uint8_t marker = b[at + 1];
      if (marker == 0xFF) {
        ++at;
        continue;
      }
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        at += 2;
        continue;
      }
      const std::size_t length = Be16(b, at + 2);
      if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
        if (at + 9 > b.size()) return std::nullopt;
        return StoredSize{Be16(b, at + 7), Be16(b, at + 5)};
      }
      if (marker == 0xDA || length < 2) return std::nullopt;
      at += 2 + length;
    }
  }
  return std::nullopt;
}

// Refusal text for a stored size outside the limits; empty when it fits.
std::string SizeRefusal(std::int64_t width, std::int64_t height, const DecodeLimits& limits) {
  if (width <= 0 || height <= 0) {
    return "picture has no size (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  if (width > limits.max_side || height > limits.max_side || width * height > limits.max_pixels) {
    return "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  return {};
}

std::vector<std::uint8_t> ReadHead(const std::wstring& path) {
  std::vector<std::uint8_t> head(kHeadBytes);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  DWORD read = 0;
  if (!ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr)) read = 0;
  CloseHandle(file);
  head.resize(read);
  return head;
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
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Fail("picture file not found: " + name);
    }
    const std::vector<std::uint8_t> head = ReadHead(*wide);
    if (head.empty()) return Fail("empty or unreadable picture file: " + name);

    if (const std::optional<StoredSize> stated = HeaderSize(head)) {
      if (std::string refused = SizeRefusal(stated->width, stated->height, limits);
          !refused.empty()) {
        return Fail(refused);
      }
    }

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
    if (std::string refused = SizeRefusal(width, height, limits); !refused.empty()) {
      return Fail(refused);
    }

    // WIC does not turn pictures by their EXIF orientation: the core's reader does, on the
    // file's own bytes.
    const int orientation = jpeg ? exif::ReadJpegOrientation(head).value_or(1) : 1;
    const bool swap = exif::OrientationSwapsAxes(orientation);
    const std::int32_t want_w = swap ? limits.want_height : limits.want_width;
    const std::int32_t want_h = swap ? limits.want_width : limits.want_height;

    DecodedPicture p;
    p.format = format;
    // Palette pictures go through 32-bit rows: that conversion is the one every system's
    // converter has (wine's converts a palette to 32 bits but not to 24), and it keeps a
    // transparent palette entry even where the format does not report transparency.
    const bool alpha =
        !jpeg && (HasPalette(frame.Get()) || MayHaveAlpha(factory.Get(), frame.Get()));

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
            frame.Get(), alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR,
            WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom);
      }
      if (FAILED(hr)) return Fail("unsupported picture data (" + HresultText(hr) + "): " + name);
      p.width = static_cast<std::int32_t>(width);
      p.height = static_cast<std::int32_t>(height);
      p.scale_eighths = 8;
      source = std::make_unique<ConvertedSource>(converter.Get(), p.width);
    }
    p.stride = static_cast<std::int32_t>((static_cast<std::int64_t>(p.width) * 3 + 3) & ~3);

    DecodeResult result;
    if (!alpha && orientation == 1 && sink != nullptr) {
      // Upright and opaque: band by band into the sink, never held whole.
      PixelBytes band(static_cast<std::size_t>(p.stride) * kBandRows);
      sink->Begin(p.width, p.height, false);
      for (std::int32_t y = 0; y < p.height; y += kBandRows) {
        const std::int32_t n = std::min(kBandRows, p.height - y);
        hr = source->Copy(y, n, static_cast<std::uint32_t>(p.stride), band.data());
        if (FAILED(hr)) return Fail("damaged picture (" + HresultText(hr) + "): " + name);
        for (std::int32_t r = 0; r < n; ++r) {
          std::fill(band.data() + r * p.stride + p.width * 3, band.data() + (r + 1) * p.stride, 0);
        }
        sink->Rows(y, n, band.data(), p.stride, nullptr);
      }
      result.ok = true;
      result.picture = std::move(p);
      return result;
    }

    p.pixels.resize(static_cast<std::size_t>(p.stride) * static_cast<std::size_t>(p.height));
    if (!alpha) {
      hr = source->Copy(0, p.height, static_cast<std::uint32_t>(p.stride), p.pixels.data());
      if (FAILED(hr)) return Fail("damaged picture (" + HresultText(hr) + "): " + name);
    } else {
      // 32-bit rows in bands, split into the colour rows and the alpha plane; a picture
      // whose every pixel is opaque keeps no alpha.
      const std::size_t row4 = static_cast<std::size_t>(p.width) * 4;
      std::vector<std::uint8_t> band(row4 * kBandRows);
      p.alpha.resize(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
      bool translucent = false;
      for (std::int32_t y = 0; y < p.height; y += kBandRows) {
        const std::int32_t n = std::min(kBandRows, p.height - y);
        hr = source->Copy(y, n, static_cast<std::uint32_t>(row4), band.data());
        if (FAILED(hr)) return Fail("damaged picture (" + HresultText(hr) + "): " + name);
        for (std::int32_t r = 0; r < n; ++r) {
          const std::uint8_t* in = band.data() + r * row4;
          std::uint8_t* out = p.pixels.data() + static_cast<std::size_t>(y + r) * p.stride;
          std::uint8_t* a = p.alpha.data() + static_cast<std::size_t>(y + r) * p.width;
          for (std::int32_t x = 0; x < p.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            a[x] = in[3];
            translucent |= in[3] != 255;
          }
        }
      }
      if (!translucent) p.alpha = {};
    }
    ClearRowPadding(p);
    exif::ApplyOrientation(p, orientation);
    result.ok = true;
    result.picture = std::move(p);
    if (sink != nullptr) DeliverRows(result.picture, *sink);
    return result;
  }
};

}  // namespace

std::unique_ptr<PictureDecoder> CreateWicPictureDecoder() {
  return std::make_unique<WicPictureDecoder>();
}

}  // namespace velora::platform::win32
