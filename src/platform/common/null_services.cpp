// The null services of a backend that lacks them.
#include "platform/common/null_services.h"

#include <atomic>
#include <thread>
#include <utility>

namespace velora::platform {
namespace {

// Keeps no state and ignores both arguments, so the answer is the same for every window and on
// every call.
class NoPasswordServices final : public PasswordServices {
 public:
  Verdict VerifyScreenSavePassword(const std::string&, WindowHandle) override {
    return Verdict::kNoService;
  }
  void ChangeScreenSavePassword(const std::string&, WindowHandle) override {}
};

class NoLibraries final : public LibraryLoader {
 public:
  std::unique_ptr<SharedLibrary> Load(const std::string&) override { return nullptr; }
};

class NoAudioPlayers final : public AudioPlayers {
 public:
  std::unique_ptr<MediaTrackPlayer> CreateMediaPlayer() override { return nullptr; }
  std::unique_ptr<MediaTrackPlayer> CreateWebPlayer() override { return nullptr; }
};

class NoDialogView final : public DialogView {
 public:
  // Returns at once, leaving the state as it was passed in and calling nothing on the events.
  DialogResult Run(SettingsDialogState&, SettingsDialogEvents&) override {
    return DialogResult::kCancel;
  }
  void ShowError(const std::string&, const std::string&) override {}
  bool OpenLink(const std::string&) override { return false; }
  bool Available() override { return false; }
};

// A transfer that fails at once on a thread of its own: callers rely on the callbacks never
// running on their own thread, inside Get.
class FailedTransfer final : public HttpTransfer {
 public:
  // The thread owns the URL and the callbacks, moved into its lambda, and reaches back through
  // `this` only for the flag.
  FailedTransfer(std::string url, HttpCallbacks callbacks)
      : thread_([this, url = std::move(url), callbacks = std::move(callbacks)] {
          HttpResponse response;
          // Read just once: a Cancel that lands after this load still ends in kFailed. On either
          // path on_done, if set, is called once.
          if (cancelled_.load()) {
            response.outcome = HttpOutcome::kCancelled;
            response.error = "cancelled";
          } else {
            response.outcome = HttpOutcome::kFailed;
            response.error = "no network service on this platform";
          }
          response.final_url = url;
          // Nothing on this thread catches, so an exception leaving on_done would terminate the
          // process.
          if (callbacks.on_done) callbacks.on_done(std::move(response));
        }) {}
  // Blocks until on_done has returned, since the thread reads a member and a std::thread destroyed
  // while joinable terminates the process. on_done must therefore not destroy its own transfer:
  // the thread would be joining itself.
  ~FailedTransfer() override {
    Cancel();
    thread_.join();
  }
  FailedTransfer(const FailedTransfer&) = delete;
  FailedTransfer& operator=(const FailedTransfer&) = delete;

  // Sets the flag without waiting, and on_done still runs. Repeated calls are harmless.
  void Cancel() override { cancelled_.store(true); }

 private:
  std::atomic<bool> cancelled_{false};
  std::thread thread_;  // last: it starts once the flag exists
};

class NoNetwork final : public Network {
 public:
  std::unique_ptr<HttpTransfer> Get(HttpRequest request, HttpCallbacks callbacks) override {
    // Only the URL is used from the request. The thread starts during construction, so on_done may
    // run before the caller holds the returned transfer.
    return std::make_unique<FailedTransfer>(std::move(request.url), std::move(callbacks));
  }
  bool Available() override { return false; }
};

class NoHtmlPages final : public HtmlPages {
 public:
  std::optional<HtmlPagePicture> Draw(std::string_view, std::int32_t, std::int32_t) override {
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<PasswordServices> CreateNoPasswordServices() {
  return std::make_unique<NoPasswordServices>();
}

std::unique_ptr<LibraryLoader> CreateNoLibraries() {
  return std::make_unique<NoLibraries>();
}

std::unique_ptr<AudioPlayers> CreateNoAudioPlayers() {
  return std::make_unique<NoAudioPlayers>();
}

std::unique_ptr<DialogView> CreateNoDialogView() {
  return std::make_unique<NoDialogView>();
}

std::unique_ptr<Network> CreateNoNetwork() {
  // Starts no thread; each Get starts its own.
  return std::make_unique<NoNetwork>();
}

std::unique_ptr<HtmlPages> CreateNoHtmlPages() {
  return std::make_unique<NoHtmlPages>();
}

}  // namespace velora::platform
