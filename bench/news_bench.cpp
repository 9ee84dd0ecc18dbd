// The news overlay's costs: reading the 250-item feed, drawing the headline list with the
// system's fonts, one fade step of the layer, and the show's frame time on the
// user-interface thread while feeds download and parse on the network thread, against
// the same frames without (one run, alternating).
//
// news_bench [--benchmark_repetitions=5 --benchmark_report_aggregates_only=true]
// (run from the build folder or anywhere: the corpus path is compiled in)

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "bench_frames.h"
#include "news/feed_download.h"
#include "news/feed_reader.h"
#include "news/news_layers.h"
#include "platform/platform.h"
#include "support/http_server.h"
#include "transitions/blit.h"

namespace {

using velora::transitions::Bitmap;
using velora::transitions::Rect;

std::string Corpus250() {
  std::ifstream in(VELORA_FEED_CORPUS "/feeds/rss20-250-items.xml", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_ReadFeed250(benchmark::State& state) {
  const std::string document = Corpus250();
  std::size_t items = 0;
  for (auto _ : state) {
    const velora::news::FeedReadResult r = velora::news::ReadFeed(document);
    items = r.feed.Items.size();
    benchmark::DoNotOptimize(items);
  }
  state.counters["items"] = static_cast<double>(items);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_ReadFeed250)->Unit(benchmark::kMillisecond);

velora::platform::Platform& Native() {
  static velora::platform::Platform p = velora::platform::CreateNativePlatform(0, nullptr);
  return p;
}

// The headline list of a 250-item feed at the height a 1080-line screen allows.
void BM_RenderNewsWindow250(benchmark::State& state) {
  std::vector<std::string> lines = {"<Title1>Channel", "<Text2> - About the channel", "<line>"};
  for (int i = 1; i <= 250; ++i)
    lines.push_back((i == 1 ? "<text3>" : "<text1>") + std::to_string(i) + ". Headline number " +
                    std::to_string(i) + " of the feed");
  for (auto _ : state) {
    Bitmap b = velora::news::RenderNewsWindow(lines, 385, 1050, Native().text.get());
    benchmark::DoNotOptimize(b.Data());
  }
}
BENCHMARK(BM_RenderNewsWindow250)->Unit(benchmark::kMillisecond);

// One fade step: the frame under the layer restored and the layer composed at an alpha.
void BM_FadeStep(benchmark::State& state) {
  Bitmap frame = velora::bench::NoiseFrame(1);
  Bitmap surface = velora::bench::NoiseFrame(2);
  Bitmap layer(385, 1050);
  layer.Fill(0);
  const Rect bounds{10, 15, 395, 1065};
  int alpha = 0;
  for (auto _ : state) {
    velora::transitions::CopyRect(surface.View(), bounds, frame.View(), bounds);
    velora::news::ComposeLayer(surface.View(), bounds, layer.View(), bounds, alpha++ % 190);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FadeStep)->Unit(benchmark::kMicrosecond);

// Downloads the 250-item feed from a loopback server and reads it, back to back, on the
// network service's thread, as the show's news does, until stopped.
class FeedChurn {
 public:
  FeedChurn() {
    velora::testing::HttpReply reply;
    reply.body = Corpus250();
    reply.gzip = true;
    server_.Serve("/feed.xml", reply);
    thread_ = std::thread([this] { Run(); });
  }
  ~FeedChurn() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  int feeds() const { return feeds_; }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      bool done = false;
      velora::platform::HttpCallbacks callbacks;
      callbacks.on_done = [this, &done](velora::platform::HttpResponse response) {
        if (response.outcome == velora::platform::HttpOutcome::kOk &&
            velora::news::ReadFeed(response.body).ok)
          ++feeds_;
        std::lock_guard done_lock(mutex_);
        done = true;
        wake_.notify_all();
      };
      lock.unlock();
      auto transfer = Native().network->Get(velora::news::FeedRequest(server_.Url("/feed.xml")),
                                            std::move(callbacks));
      lock.lock();
      wake_.wait(lock, [&] { return done || stop_; });
      lock.unlock();
      transfer.reset();  // cancels a transfer still running when stopped
      lock.lock();
    }
  }

  velora::testing::HttpServer server_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<int> feeds_ = 0;
  std::thread thread_;
};

// One frame of a cross-fade at 1920 x 1080 with the news layer composed over it.
void BM_ShowFrame(benchmark::State& state) {
  const Bitmap a = velora::bench::NoiseFrame(3);
  const Bitmap b = velora::bench::NoiseFrame(4);
  Bitmap out(velora::bench::kW, velora::bench::kH);
  Bitmap layer(385, 1050);
  layer.Fill(0);
  std::unique_ptr<FeedChurn> churn;
  if (state.range(0) == 1) churn = std::make_unique<FeedChurn>();
  int step = 0;
  for (auto _ : state) {
    velora::bench::CrossFadeFrame(out, a, b, step++ % 256);
    velora::news::ComposeLayer(out.View(), Rect{0, 0, velora::bench::kW, velora::bench::kH},
                               layer.View(), Rect{10, 15, 395, 1065}, 190);
    benchmark::ClobberMemory();
  }
  if (churn) state.counters["feeds_read"] = churn->feeds();
}
BENCHMARK(BM_ShowFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
