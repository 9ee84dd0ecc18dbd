// The system's HTML document object, loaded from memory and drawn into a DIB section on a
// single-threaded apartment of its own; its client site turns scripts, plug-ins, frames,
// pictures and all network access off through the download-control ambient property.

#include "platform/win32/win32_html_page.h"

#include <windows.h>
// After windows.h.
#include <mshtmdid.h>
#include <mshtml.h>
#include <ocidl.h>
#include <oleidl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/log.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/dib.h"

namespace velora::platform::win32 {
namespace {

// The system's HTML document class.
constexpr CLSID kHtmlDocumentClass = {
    0x25336920, 0x03f9, 0x11cf, {0x8f, 0xd0, 0x00, 0xaa, 0x00, 0x68, 0x6f, 0x13}};

// No script, applet or control runs or is fetched, no frame, picture, video or sound is
// loaded, nothing is asked of the network (offline: the cache only), no meta tag
// changes the character set, and no dialog is shown.
constexpr LONG kDownloadControl = DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA | DLCTL_NO_RUNACTIVEXCTLS |
                                  DLCTL_NO_DLACTIVEXCTLS | DLCTL_NO_FRAMEDOWNLOAD | DLCTL_NOFRAMES |
                                  DLCTL_NO_BEHAVIORS | DLCTL_NO_CLIENTPULL | DLCTL_NO_METACHARSET |
                                  DLCTL_FORCEOFFLINE | DLCTL_SILENT;

// A page is never drawn larger than this on either side.
constexpr std::int32_t kLargestSide = 4096;

// The document's client site: it exists to answer the download-control ambient
// property. Its count owns it, as every COM object.
class OfflineSite final : public IOleClientSite, public IDispatch {
 public:
  static OfflineSite* Create() { return new OfflineSite(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --count_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleClientSite: nothing is saved, the object has no container.
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IDispatch: the ambient properties; only download control is answered.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (member != DISPID_AMBIENT_DLCONTROL || result == nullptr) return DISP_E_MEMBERNOTFOUND;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = kDownloadControl;
    return S_OK;
  }

 private:
  OfflineSite() = default;
  ~OfflineSite() = default;
  std::atomic<long> count_ = 1;
};

std::string HexResult(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

bool IsComplete(IHTMLDocument2* document) {
  BSTR state = nullptr;
  if (FAILED(document->get_readyState(&state)) || state == nullptr) return false;
  const bool complete = std::wcscmp(state, L"complete") == 0;
  SysFreeString(state);
  return complete;
}

// Loads the page into the document and dispatches this thread's messages (the engine
// loads through them) until it is complete or the deadline passes.
bool LoadPage(IHTMLDocument2* document, const std::string& html, ULONGLONG deadline) {
  ComPtr<IPersistStreamInit> persist;
  ComPtr<IStream> stream;
  if (FAILED(document->QueryInterface(IID_IPersistStreamInit, persist.OutVoid())) ||
      FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())))
    return false;
  // The byte-order mark makes the engine read the page as UTF-8.
  static constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
  ULONG written = 0;
  if (FAILED(stream->Write(kUtf8Mark, 3, &written)) ||
      FAILED(stream->Write(html.data(), static_cast<ULONG>(html.size()), &written)))
    return false;
  const LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) || FAILED(persist->InitNew()) ||
      FAILED(persist->Load(stream.Get())))
    return false;
  while (!IsComplete(document)) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE,
                              static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)),
                              QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// The page drawn at width x height into a top-down 24-bit DIB section, copied out.
bool DrawDocument(IHTMLDocument2* document, IOleObject* object, std::int32_t width,
                  std::int32_t height, DecodedPicture& picture) {
  HDC screen = GetDC(nullptr);
  const int dpi_x = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  const int dpi_y = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  // The object's extent is in hundredths of a millimetre.
  SIZEL extent{MulDiv(width, 2540, dpi_x > 0 ? dpi_x : 96),
               MulDiv(height, 2540, dpi_y > 0 ? dpi_y : 96)};
  object->SetExtent(DVASPECT_CONTENT, &extent);

  ComPtr<IViewObject> view;
  if (FAILED(document->QueryInterface(IID_IViewObject, view.OutVoid()))) return false;
  BITMAPINFO info = TopDownBgrInfo(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  bool drawn = false;
  if (dc != nullptr) {
    HGDIOBJ previous = SelectObject(dc, bitmap);
    const RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const RECTL bounds{0, 0, width, height};
    const HRESULT result = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds,
                                      nullptr, nullptr, 0);
    GdiFlush();
    if (SUCCEEDED(result)) {
      // A 24-bit DIB's rows are padded to four bytes, as a decoded picture's.
      picture.width = width;
      picture.height = height;
      picture.stride = (width * 3 + 3) & ~3;
      picture.pixels.resize(static_cast<std::size_t>(picture.stride) * height);
      std::memcpy(picture.pixels.data(), bits, picture.pixels.size());
      ClearRowPadding(picture);
      drawn = true;
    } else {
      LogError(LogArea::kNews, "article", "the HTML engine did not draw: " + HexResult(result));
    }
    SelectObject(dc, previous);
    DeleteDC(dc);
  }
  DeleteObject(bitmap);
  return drawn;
}

// The size of the laid-out page's content: the body's scroll size.
bool ContentSize(IHTMLDocument2* document, std::int32_t& width, std::int32_t& height) {
  ComPtr<IHTMLElement> body;
  ComPtr<IHTMLElement2> body2;
  if (FAILED(document->get_body(body.Out())) || !body ||
      FAILED(body->QueryInterface(IID_IHTMLElement2, body2.OutVoid())))
    return false;
  long w = 0, h = 0;
  if (FAILED(body2->get_scrollWidth(&w)) || FAILED(body2->get_scrollHeight(&h))) return false;
  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  return width > 0 && height > 0;
}

enum class PageOutcome { kDrawn, kFailed, kNoEngine };

// One page, start to end, on the calling thread (an initialised single-threaded
// apartment).
PageOutcome DrawOnThisThread(const std::string& html, std::int32_t width, std::int32_t height,
                             ULONGLONG deadline, HtmlPagePicture& page) {
  ComPtr<IHTMLDocument2> document;
  const HRESULT created = CoCreateInstance(kHtmlDocumentClass, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IHTMLDocument2, document.OutVoid());
  if (FAILED(created) || !document) {
    LogError(LogArea::kNews, "article",
             "no HTML engine (" + HexResult(created) + "): the page's text is shown");
    return PageOutcome::kNoEngine;
  }
  ComPtr<IOleObject> object;
  if (FAILED(document->QueryInterface(IID_IOleObject, object.OutVoid())))
    return PageOutcome::kFailed;
  // The site goes in before anything is loaded, so the engine reads its download
  // control first.
  OfflineSite* site = OfflineSite::Create();
  const HRESULT sited = object->SetClientSite(site);
  site->Release();
  if (FAILED(sited)) return PageOutcome::kFailed;
  ComPtr<IOleControl> control;
  if (SUCCEEDED(document->QueryInterface(IID_IOleControl, control.OutVoid())))
    control->OnAmbientPropertyChange(DISPID_AMBIENT_DLCONTROL);

  PageOutcome outcome = PageOutcome::kFailed;
  if (!LoadPage(document.Get(), html, deadline)) {
    LogError(LogArea::kNews, "article", "the HTML engine did not complete the page in time");
  } else if (DrawDocument(document.Get(), object.Get(), width, height, page.picture) &&
             ContentSize(document.Get(), page.content_width, page.content_height)) {
    outcome = PageOutcome::kDrawn;
  }
  object->Close(OLECLOSE_NOSAVE);
  object->SetClientSite(nullptr);
  return outcome;
}

// One page handed to a drawing thread; the caller may stop waiting for it.
struct PageJob {
  std::string html;
  std::int32_t width = 0;
  std::int32_t height = 0;
  ULONGLONG deadline = 0;
  std::mutex mutex;
  std::condition_variable finished_signal;
  bool finished = false;
  PageOutcome outcome = PageOutcome::kFailed;
  HtmlPagePicture page;
};

void RunJob(const std::shared_ptr<PageJob>& job) {
  HtmlPagePicture page;
  PageOutcome outcome = PageOutcome::kFailed;
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(apartment)) {
    outcome = DrawOnThisThread(job->html, job->width, job->height, job->deadline, page);
    CoUninitialize();
  }
  const std::lock_guard lock(job->mutex);
  job->page = std::move(page);
  job->outcome = outcome;
  job->finished = true;
  job->finished_signal.notify_all();
}

class SystemHtmlPages final : public HtmlPages {
 public:
  std::optional<HtmlPagePicture> Draw(std::string_view utf8_html, std::int32_t width,
                                      std::int32_t height) override {
    if (engine_missing_ || width <= 0 || height <= 0 || width > kLargestSide ||
        height > kLargestSide)
      return std::nullopt;
    if (last_job_) {
      const std::lock_guard lock(last_job_->mutex);
      // A page that overran its time is still with the engine: no second one meanwhile.
      if (!last_job_->finished) return std::nullopt;
    }
    auto job = std::make_shared<PageJob>();
    job->html.assign(utf8_html);
    job->width = width;
    job->height = height;
    job->deadline = GetTickCount64() + kHtmlPageTimeoutMs;
    try {
      std::thread([job] { RunJob(job); }).detach();
      last_job_ = job;
    } catch (const std::system_error& error) {
      LogError(LogArea::kNews, "article",
               std::string("no thread for the HTML engine: ") + error.what());
      return std::nullopt;
    }
    std::unique_lock lock(job->mutex);
    job->finished_signal.wait_for(lock, std::chrono::milliseconds(kHtmlPageTimeoutMs + 100),
                                  [&] { return job->finished; });
    if (!job->finished) return std::nullopt;
    if (job->outcome == PageOutcome::kNoEngine) engine_missing_ = true;
    if (job->outcome != PageOutcome::kDrawn) return std::nullopt;
    return std::move(job->page);
  }

 private:
  bool engine_missing_ = false;
  // The drawing thread holds the job too: one that overran ends on its own.
  std::shared_ptr<PageJob> last_job_;
};

}  // namespace

std::unique_ptr<HtmlPages> CreateSystemHtmlPages() {
  return std::make_unique<SystemHtmlPages>();
}

}  // namespace velora::platform::win32
