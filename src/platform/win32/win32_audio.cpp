// The Windows players. Each track gets a thread of its own that opens the device, starts
// it, keeps its state for the show to read and closes it when told to: opening a stream,
// buffering and closing a device may wait on the network or the sound driver, and the
// show's thread never waits on any of them. The thread is a single-threaded apartment
// with a message pump, as the media player control needs.
#include "platform/win32/win32_audio.h"

#include <windows.h>
// After windows.h.
#include <mmsystem.h>
#include <objbase.h>
#include <oleauto.h>
#include <wmp.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/log.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/wide_text.h"

namespace velora::platform::win32 {
namespace {

// How often a playing track's state is read while nothing else wakes its thread.
constexpr DWORD kRefreshMs = 200;

// The addresses the web player takes: streaming schemes only, never a local file.
bool IsStreamAddress(std::string_view address) {
  const std::size_t colon = address.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(address.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 6> kSchemes = {"http", "https", "rtsp",
                                                               "mms",  "mmsh",  "rtmp"};
  for (std::string_view s : kSchemes)
    if (scheme == s) return true;
  return false;
}

struct TrackStatus {
  MediaState state = MediaState::kStopped;
  std::int64_t position = 0;  // ms
  std::int64_t length = 0;    // ms; 0 while unknown
};

// One way of playing a track, driven only from its track's thread.
class TrackDevice {
 public:
  virtual ~TrackDevice() = default;
  // Opens and starts the track; false (after logging why) when it cannot.
  virtual bool Start(const std::wstring& source) = 0;
  virtual TrackStatus Read() = 0;
  virtual void Close() = 0;
};

// An MCI device: the device the system has for the file's type, or for an address the
// one that plays streams.
class MciDevice final : public TrackDevice {
 public:
  explicit MciDevice(bool stream) : stream_(stream) {}
  ~MciDevice() override { Close(); }

  bool Start(const std::wstring& source) override {
    MCI_OPEN_PARMSW open{};
    open.lpstrElementName = source.c_str();
    DWORD flags = MCI_OPEN_ELEMENT | MCI_WAIT;
    if (stream_) {
      open.lpstrDeviceType = L"mpegvideo";
      flags |= MCI_OPEN_TYPE;
    }
    // The element is handed over as it is: no command string is parsed, so no name can
    // change what the command does.
    MCIERROR error = mciSendCommandW(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&open));
    if (error != 0 && !stream_) {
      // A type the system has no device for by its extension: the general media device.
      open = MCI_OPEN_PARMSW{};
      open.lpstrElementName = source.c_str();
      open.lpstrDeviceType = L"mpegvideo";
      error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_OPEN_TYPE | MCI_WAIT,
                              reinterpret_cast<DWORD_PTR>(&open));
    }
    if (error != 0) return Failed("open", error);
    device_ = open.wDeviceID;
    MCI_SET_PARMS set{};
    set.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
    error = mciSendCommandW(device_, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT,
                            reinterpret_cast<DWORD_PTR>(&set));
    if (error != 0) return Failed("set time format", error);
    MCI_PLAY_PARMS play{};
    error = mciSendCommandW(device_, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&play));
    if (error != 0) return Failed("play", error);
    started_ = true;
    return true;
  }

  TrackStatus Read() override {
    TrackStatus s;
    if (device_ == 0) return s;
    DWORD_PTR mode = 0;
    if (!Status(MCI_STATUS_MODE, mode)) return s;
    DWORD_PTR value = 0;
    if (Status(MCI_STATUS_LENGTH, value)) s.length = static_cast<std::int64_t>(value);
    if (Status(MCI_STATUS_POSITION, value)) s.position = static_cast<std::int64_t>(value);
    switch (mode) {
      case MCI_MODE_PLAY:
        s.state = MediaState::kPlaying;
        break;
      case MCI_MODE_PAUSE:
        s.state = MediaState::kPaused;
        break;
      case MCI_MODE_STOP:
        // A device stops by itself at the end of its track.
        s.state = started_ && s.length > 0 && s.position >= s.length - 1 ? MediaState::kEnded
                                                                         : MediaState::kStopped;
        break;
      case MCI_MODE_NOT_READY:
      case MCI_MODE_SEEK:
      case MCI_MODE_OPEN:
        s.state = MediaState::kOpening;
        break;
      default:
        s.state = MediaState::kStopped;
        break;
    }
    return s;
  }

  void Close() override {
    if (device_ == 0) return;
    mciSendCommandW(device_, MCI_CLOSE, MCI_WAIT, 0);
    device_ = 0;
  }

 private:
  bool Status(DWORD item, DWORD_PTR& value) {
    MCI_STATUS_PARMS status{};
    status.dwItem = item;
    if (mciSendCommandW(device_, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT,
                        reinterpret_cast<DWORD_PTR>(&status)) != 0)
      return false;
    value = status.dwReturn;
    return true;
  }

  bool Failed(const char* what, MCIERROR error) {
    std::array<wchar_t, 256> text{};
    if (!mciGetErrorStringW(error, text.data(), static_cast<UINT>(text.size()))) text[0] = L'\0';
    LogError(LogArea::kMusic, std::string("media device ") + what, WideToUtf8(text.data()));
    Close();
    return false;
  }

  bool stream_;
  MCIDEVICEID device_ = 0;
  bool started_ = false;
};

// The system's media player control, created without a window and with its user
// interface set to invisible.
class MediaControlDevice final : public TrackDevice {
 public:
  // nullptr where the control is not installed.
  static std::unique_ptr<MediaControlDevice> Create() {
    ComPtr<IWMPPlayer> player;
    const HRESULT hr = CoCreateInstance(__uuidof(WindowsMediaPlayer), nullptr, CLSCTX_INPROC_SERVER,
                                        __uuidof(IWMPPlayer), player.OutVoid());
    if (FAILED(hr) || !player) return nullptr;
    return std::unique_ptr<MediaControlDevice>(new MediaControlDevice(std::move(player)));
  }
  ~MediaControlDevice() override { Close(); }

  bool Start(const std::wstring& source) override {
    BSTR mode = SysAllocString(L"invisible");
    player_->put_uiMode(mode);
    SysFreeString(mode);
    BSTR url = SysAllocString(source.c_str());
    const HRESULT hr = url != nullptr ? player_->put_URL(url) : E_OUTOFMEMORY;
    SysFreeString(url);
    if (FAILED(hr)) return Failed("URL", hr);
    WMPPlayState play = wmppsUndefined;
    WMPOpenState open = wmposUndefined;
    player_->get_playState(&play);
    player_->get_openState(&open);
    // A control that took the address is opening it by now. One that did not (it could
    // not build a way to play it) has nothing to play, and its play command must not be
    // given: the caller turns to the media device instead.
    if (play == wmppsUndefined && open == wmposUndefined) {
      LogError(LogArea::kMusic, "media player control", "the address was not taken");
      return false;
    }
    // The control starts playing by itself once the address is set; the play command is
    // for one that was told not to.
    if (play != wmppsStopped && play != wmppsReady) return true;
    ComPtr<IWMPControls> controls;
    if (FAILED(player_->get_controls(controls.Out())) || !controls)
      return Failed("controls", E_NOINTERFACE);
    const HRESULT played = controls->play();
    if (FAILED(played)) return Failed("play", played);
    return true;
  }

  TrackStatus Read() override {
    TrackStatus s;
    WMPPlayState play = wmppsUndefined;
    WMPOpenState open = wmposUndefined;
    player_->get_playState(&play);
    player_->get_openState(&open);
    ComPtr<IWMPMedia> media;
    double seconds = 0;
    if (SUCCEEDED(player_->get_currentMedia(media.Out())) && media &&
        SUCCEEDED(media->get_duration(&seconds)) && seconds > 0)
      s.length = static_cast<std::int64_t>(seconds * 1000.0);
    ComPtr<IWMPControls> controls;
    seconds = 0;
    if (SUCCEEDED(player_->get_controls(controls.Out())) && controls &&
        SUCCEEDED(controls->get_currentPosition(&seconds)) && seconds > 0)
      s.position = static_cast<std::int64_t>(seconds * 1000.0);
    switch (play) {
      case wmppsPlaying:
        s.state = MediaState::kPlaying;
        break;
      case wmppsPaused:
        s.state = MediaState::kPaused;
        break;
      case wmppsMediaEnded:
        s.state = MediaState::kEnded;
        s.position = s.length;
        break;
      case wmppsStopped:
        s.state = MediaState::kStopped;
        break;
      case wmppsUndefined:
        // Nothing open: failed, or not yet begun.
        s.state = open == wmposUndefined ? MediaState::kStopped : MediaState::kOpening;
        break;
      default:  // buffering, waiting, transitioning, ready, reconnecting
        s.state = MediaState::kOpening;
        break;
    }
    return s;
  }

  void Close() override {
    if (!player_) return;
    player_->close();
    player_.Reset();
  }

 private:
  explicit MediaControlDevice(ComPtr<IWMPPlayer> player) : player_(std::move(player)) {}

  bool Failed(const char* what, HRESULT hr) {
    LogError(LogArea::kMusic, std::string("media player control ") + what,
             "error " + std::to_string(static_cast<unsigned long>(hr)));
    return false;
  }

  ComPtr<IWMPPlayer> player_;
};

// An address: the media player control where the system has it and takes the address,
// else the stream device of MCI. The control belongs to the track thread's apartment,
// so it is looked for there.
class WebDevice final : public TrackDevice {
 public:
  explicit WebDevice(bool use_control) : use_control_(use_control) {}

  bool Start(const std::wstring& source) override {
    if (use_control_) {
      if (auto control = MediaControlDevice::Create()) {
        if (control->Start(source)) {
          active_ = std::move(control);
          return true;
        }
      } else {
        LogError(LogArea::kMusic, "web player",
                 "no media player control; the media device plays it");
      }
    }
    active_ = std::make_unique<MciDevice>(true);
    return active_->Start(source);
  }
  TrackStatus Read() override { return active_ ? active_->Read() : TrackStatus{}; }
  void Close() override {
    if (active_) active_->Close();
  }

 private:
  bool use_control_;
  std::unique_ptr<TrackDevice> active_;
};

// What a track's thread and the player share. The thread keeps it alive until it ends.
struct TrackShared {
  TrackShared() : stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~TrackShared() {
    if (stop != nullptr) CloseHandle(stop);
  }
  TrackShared(const TrackShared&) = delete;
  TrackShared& operator=(const TrackShared&) = delete;

  HANDLE stop;
  std::mutex mutex;
  TrackStatus status;
};

using DeviceFactory = std::function<std::unique_ptr<TrackDevice>()>;

void RunTrack(const std::shared_ptr<TrackShared>& shared, const DeviceFactory& make_device,
              const std::wstring& source) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    std::unique_ptr<TrackDevice> device = make_device();
    bool running = device != nullptr && device->Start(source);
    auto publish = [&](const TrackStatus& s) {
      std::lock_guard lock(shared->mutex);
      shared->status = s;
    };
    if (!running) publish(TrackStatus{});
    ULONGLONG last_read = 0;
    for (;;) {
      const DWORD woke = MsgWaitForMultipleObjects(1, &shared->stop, FALSE,
                                                   running ? kRefreshMs : INFINITE, QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (!running || GetTickCount64() - last_read < kRefreshMs) continue;
      last_read = GetTickCount64();
      const TrackStatus s = device->Read();
      publish(s);
      // Once over, the state does not change again: no more reading, only the stop.
      running = s.state != MediaState::kEnded && s.state != MediaState::kStopped;
    }
    if (device) device->Close();
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

// A player of one track at a time; each Play starts a new track thread.
class ThreadedTrackPlayer final : public MediaTrackPlayer {
 public:
  ThreadedTrackPlayer(DeviceFactory make_device, bool web)
      : make_device_(std::move(make_device)), web_(web) {}
  ~ThreadedTrackPlayer() override { Stop(); }

  bool Play(const std::string& file_or_address) override {
    Stop();
    if (web_ ? !IsStreamAddress(file_or_address) : file_or_address.empty()) return false;
    const std::optional<std::wstring> source = Utf8ToWide(file_or_address);
    if (!source) return false;
    auto shared = std::make_shared<TrackShared>();
    if (shared->stop == nullptr) return false;
    shared->status.state = MediaState::kOpening;
    try {
      std::thread(RunTrack, shared, make_device_, *source).detach();
    } catch (const std::system_error& e) {
      LogError(LogArea::kMusic, "track thread", e.what());
      return false;
    }
    track_ = std::move(shared);
    return true;
  }

  // The thread closes the device on its own time; nothing here waits for it.
  void Stop() override {
    if (!track_) return;
    SetEvent(track_->stop);
    track_.reset();
  }

  MediaState State() override { return Status().state; }
  std::int64_t Position() override { return Status().position; }
  std::int64_t Length() override { return Status().length; }

 private:
  TrackStatus Status() {
    if (!track_) return TrackStatus{};
    std::lock_guard lock(track_->mutex);
    return track_->status;
  }

  DeviceFactory make_device_;
  bool web_;
  std::shared_ptr<TrackShared> track_;
};

class Win32AudioPlayers final : public AudioPlayers {
 public:
  explicit Win32AudioPlayers(bool use_media_control) : use_media_control_(use_media_control) {}

  std::unique_ptr<MediaTrackPlayer> CreateMediaPlayer() override {
    return std::make_unique<ThreadedTrackPlayer>([] { return std::make_unique<MciDevice>(false); },
                                                 false);
  }

  std::unique_ptr<MediaTrackPlayer> CreateWebPlayer() override {
    const bool use_control = use_media_control_;
    return std::make_unique<ThreadedTrackPlayer>(
        [use_control] { return std::make_unique<WebDevice>(use_control); }, true);
  }

 private:
  bool use_media_control_;
};

}  // namespace

std::unique_ptr<AudioPlayers> CreateWin32AudioPlayers(bool use_media_control) {
  return std::make_unique<Win32AudioPlayers>(use_media_control);
}

}  // namespace velora::platform::win32
