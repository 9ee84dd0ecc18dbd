// The null services: each answers "none" in its interface's own terms.
#include "platform/common/null_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velora::platform {
namespace {

TEST(NullServicesTest, NoPasswordServicesLetTheShowClose) {
  const auto passwords = CreateNoPasswordServices();
  EXPECT_EQ(passwords->VerifyScreenSavePassword("", 7), PasswordServices::Verdict::kNoService);
  passwords->ChangeScreenSavePassword("", 7);  // nothing to do, nothing to fail
}

TEST(NullServicesTest, NothingLoadsNoPlayerIsMadeAndNoPageIsDrawn) {
  EXPECT_EQ(CreateNoLibraries()->Load("mpegdll.so"), nullptr);
  const auto audio = CreateNoAudioPlayers();
  EXPECT_EQ(audio->CreateMediaPlayer(), nullptr);
  EXPECT_EQ(audio->CreateWebPlayer(), nullptr);
  EXPECT_FALSE(CreateNoHtmlPages()->Draw("<p>page</p>", 300, 200).has_value());
}

// A dialog view that is not there: the core asks before it prepares one.
TEST(NullServicesTest, NoDialogViewIsNotAvailableAndShowsNothing) {
  const auto dialog = CreateNoDialogView();
  EXPECT_FALSE(dialog->Available());
  struct Events : SettingsDialogEvents {
    void ExitCheckClicked(SettingsDialogState&) override { ++calls; }
    void LinkClicked(DialogLinkId) override { ++calls; }
    void BannerClicked() override { ++calls; }
    bool OkClicked(SettingsDialogState&) override { return ++calls > 0; }
    int calls = 0;
  } events;
  SettingsDialogState state;
  EXPECT_EQ(dialog->Run(state, events), DialogResult::kCancel);
  EXPECT_EQ(events.calls, 0);
  EXPECT_FALSE(dialog->OpenLink("https://example.com/"));
}

// Every download fails with a reason, reported once on a thread of the transfer's own
// (never inside Get, on the caller's thread), as a real transfer reports.
TEST(NullServicesTest, NoNetworkIsNotAvailableAndEveryDownloadFailsOnItsOwnThread) {
  const auto network = CreateNoNetwork();
  EXPECT_FALSE(network->Available());
  std::mutex mutex;
  std::condition_variable done;
  int calls = 0;
  HttpResponse seen;
  std::thread::id reported_on;
  HttpCallbacks callbacks;
  callbacks.on_done = [&](HttpResponse r) {
    std::lock_guard lock(mutex);
    ++calls;
    seen = std::move(r);
    reported_on = std::this_thread::get_id();
    done.notify_all();
  };
  HttpRequest request;
  request.url = "https://example.com/feed.xml";
  auto transfer = network->Get(request, std::move(callbacks));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return calls > 0; }));
  }
  transfer.reset();  // joins the thread: no further call can come
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.outcome, HttpOutcome::kFailed);
  EXPECT_FALSE(seen.error.empty());
  EXPECT_EQ(seen.final_url, request.url);
  EXPECT_NE(reported_on, std::this_thread::get_id());

  // Dropped at once: it ends, once, whether it had failed or was cancelled first.
  std::atomic<int> ended{0};
  HttpCallbacks dropped;
  dropped.on_done = [&](HttpResponse r) {
    EXPECT_TRUE(r.outcome == HttpOutcome::kFailed || r.outcome == HttpOutcome::kCancelled);
    ++ended;
  };
  network->Get(request, std::move(dropped)).reset();
  EXPECT_EQ(ended.load(), 1);
}

}  // namespace
}  // namespace velora::platform
