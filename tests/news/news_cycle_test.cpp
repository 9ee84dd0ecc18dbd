// The news cycle on the headless event loop's virtual clock, with feeds downloaded by the
// real network service from the tests' loopback server: the feed list, item and feed
// changes, empty and failing feeds, pause, keys, the window's size and place, the fades,
// and the article window's first place.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/random.h"
#include "host/saver_settings.h"
#include "host/settings_store.h"
#include "news/news_overlay.h"
#include "platform/common/null_services.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/platform.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using velora::news::NewsEnvironment;
using velora::news::NewsOverlay;
using velora::news::TRSSFontForm;
using velora::testing::HttpReply;
using velora::testing::HttpServer;

// An RSS document with `items` items titled "<prefix> 1", "<prefix> 2", ...
std::string Rss(const std::string& prefix, int items) {
  std::string s = "<rss version=\"2.0\"><channel><title>" + prefix + "</title><description>About " +
                  prefix + "</description>";
  for (int i = 1; i <= items; ++i)
    s += "<item><title>" + prefix + " " + std::to_string(i) + "</title><link>https://" + prefix +
         ".example.com/" + std::to_string(i) + "</link><description>Text " + std::to_string(i) +
         "</description></item>";
  return s + "</channel></rss>";
}

HttpReply Xml(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  return reply;
}

class NewsCycleTest : public ::testing::Test {
 protected:
  NewsCycleTest() : platform_(velora::platform::CreateNativePlatform(0, nullptr)) {
    velora::SharedRandom::Seed(7);
    settings_.UseFeed = true;
    settings_.RandomFeed = false;
    settings_.BlogInterval = 3;
  }

  // Feeds: name=path pairs on the loopback server (an empty path writes no address).
  void Feeds(const std::vector<std::pair<std::string, std::string>>& feeds,
             const std::string& extra = "") {
    std::string ini = "[feeds]\r\n";
    for (const auto& [name, path] : feeds)
      ini += name + "=" + (path.empty() ? "" : server_.Url(path)) + "\r\n";
    store_.LoadBytes(ini + extra);
  }

  NewsOverlay& Start(std::int32_t width = 1024, std::int32_t height = 768) {
    NewsEnvironment env;
    env.loop = &loop_;
    env.network = platform_.network.get();
    env.store = &store_;
    env.settings = &settings_;
    env.open_link = [this](const std::string& url) { opened_.push_back(url); };
    overlay_ = std::make_unique<NewsOverlay>(std::move(env));
    overlay_->StartNews(width, height, width, &panel_, 2000);
    return *overlay_;
  }

  // Runs the clock until a download has ended and its result is handled.
  void Settle() {
    TRSSFontForm* form = overlay_->NewsForm();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (form && form->Loading && std::chrono::steady_clock::now() < end) {
      loop_.WaitForPosted(100ms);
      loop_.ProcessMessages(0);
    }
    ASSERT_FALSE(form && form->Loading) << "the download did not end";
  }

  // Advances the clock in one-second steps, settling each download as it starts.
  void RunSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      loop_.RunFor(1000);
      Settle();
    }
  }

  TRSSFontForm& Form() { return *overlay_->NewsForm(); }
  std::string CurrentTitle() {
    return Form().RSS.Items.empty() ? "" : Form().RSS.Items[Form().ItemIndex].Title;
  }

  HttpServer server_;
  velora::platform::Platform platform_;
  velora::platform::headless::HeadlessEventLoop loop_;
  velora::host::SettingsStore store_;
  velora::host::TSaverSetting settings_;
  velora::slideshow::StatusLine panel_;
  std::vector<std::string> opened_;
  std::unique_ptr<NewsOverlay> overlay_;
};

TEST_F(NewsCycleTest, FeedListKeepsFeedsWithAnAddressThatAreNotSwitchedOff) {
  Feeds({{"A", "/a"}, {"B", ""}, {"C", "/c"}, {"A [x]", "/ax"}, {"B [y]", "/by"}, {"C [z]", "/cz"}},
        "[usefeed]\r\nC=0\r\n");
  NewsOverlay& overlay = Start();
  EXPECT_EQ(settings_.FeedList, (std::vector<std::string>{"A", "A [x]"}));
  EXPECT_TRUE(overlay.IsFeedUsed("A [anything]"));
  EXPECT_FALSE(overlay.IsFeedUsed("B"));
  EXPECT_FALSE(overlay.IsFeedUsed("C [z]"));

  // The bracketed feed's own address is the one loaded.
  server_.Serve("/ax", Xml(Rss("ax", 2)));
  overlay.NewsForm()->LoadFeed(1);
  Settle();
  EXPECT_EQ(overlay.NewsForm()->FeedName, "A [x]");
  EXPECT_EQ(CurrentTitle(), "ax 1");
}

TEST_F(NewsCycleTest, NothingStartsWithoutFeedsOrWithTheOverlayOff) {
  store_.LoadBytes("[feeds]\r\n");
  EXPECT_EQ(Start().NewsForm(), nullptr);
  Feeds({{"A", "/a"}});
  settings_.UseFeed = false;
  EXPECT_EQ(Start().NewsForm(), nullptr);
  EXPECT_FALSE(Start().NewsKeyDown(32));
}

TEST_F(NewsCycleTest, WalksItemsThenFeedsInOrder) {
  server_.Serve("/1", Xml(Rss("one", 2)));
  server_.Serve("/2", Xml(Rss("two", 1)));
  server_.Serve("/3", Xml(Rss("three", 1)));
  Feeds({{"F1", "/1"}, {"F2", "/2"}, {"F3", "/3"}});
  Start();
  // Nothing before the first delay; the first feed at 2 s.
  loop_.RunFor(1990);
  EXPECT_TRUE(Form().RSS.Items.empty());
  RunSeconds(1);
  EXPECT_EQ(Form().FeedName, "F1");
  EXPECT_EQ(CurrentTitle(), "one 1");
  EXPECT_EQ(Form().Lines, (std::vector<std::string>{"<Title1>one", "<Text2> - About one", "<line>",
                                                    "<text3>1. one 1", "<text1>2. one 2"}));
  // Each item stays BlogInterval (3) ticks; the next item follows the article's fade-out.
  std::vector<std::string> seen;
  for (int second = 0; second < 30 && seen.size() < 5; ++second) {
    RunSeconds(1);
    const std::string now = Form().FeedName + ":" + CurrentTitle();
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"F1:one 1", "F1:one 2", "F2:two 1", "F3:three 1",
                                            "F1:one 1"}));
  EXPECT_EQ(Form().FeedIndex, 0);
}

TEST_F(NewsCycleTest, AnEmptyOrFailingFeedIsPassedOver) {
  server_.Serve("/empty", Xml("<rss version=\"2.0\"><channel><title>E</title></channel></rss>"));
  server_.Serve("/good", Xml(Rss("good", 3)));
  server_.Serve("/html", Xml("<html><body>not a feed</body></html>"));
  Feeds({{"Empty", "/empty"}, {"Good", "/good"}, {"Html", "/html"}, {"Gone", "/missing"}});
  settings_.BlogInterval = 1;
  Start();
  RunSeconds(3);
  EXPECT_EQ(Form().FeedName, "Empty");
  EXPECT_TRUE(Form().RSS.Items.empty());
  // Passed over 3 ticks later (then the news window's fade-out).
  RunSeconds(2);
  EXPECT_EQ(Form().FeedName, "Empty");
  RunSeconds(2);
  EXPECT_EQ(Form().FeedName, "Good");
  EXPECT_EQ(Form().RSS.Items.size(), 3u);

  // A failed load keeps the previous items and leaves the window faded out.
  Form().LoadFeed(2);
  Settle();
  EXPECT_EQ(Form().FeedName, "Html");
  EXPECT_EQ(Form().RSS.Items.size(), 3u);
  EXPECT_FALSE(Form().Loading);
  Form().LoadFeed(3);
  Settle();
  EXPECT_EQ(Form().RSS.Items.size(), 3u);
  EXPECT_EQ(CurrentTitle().rfind("good", 0), 0u);
}

// A backend without downloads (its null network) fetches no feed: the cycle names the
// feed and starts no download, so nothing is loading even for a moment.
TEST_F(NewsCycleTest, WithoutANetworkNoFeedIsFetched) {
  server_.Serve("/1", Xml(Rss("one", 2)));
  Feeds({{"F1", "/1"}, {"F2", "/1"}});
  platform_.network = velora::platform::CreateNoNetwork();
  Start();
  RunSeconds(3);
  EXPECT_EQ(Form().FeedName, "F1");
  Form().LoadFeed(1);
  EXPECT_EQ(Form().FeedName, "F2");
  EXPECT_FALSE(Form().Loading);
  RunSeconds(1);
  EXPECT_TRUE(Form().RSS.Items.empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(NewsCycleTest, BlogIntervalZeroAdvancesEveryTick) {
  server_.Serve("/a", Xml(Rss("a", 4)));
  Feeds({{"A", "/a"}});
  settings_.BlogInterval = 0;
  Start();
  RunSeconds(2);
  ASSERT_EQ(CurrentTitle(), "a 1");
  RunSeconds(2);
  EXPECT_NE(CurrentTitle(), "a 1");
}

TEST_F(NewsCycleTest, PauseHoldsTheCycleAndShowsTheHelpText) {
  server_.Serve("/a", Xml(Rss("a", 5)));
  Feeds({{"A", "/a"}});
  NewsOverlay& overlay = Start();
  EXPECT_FALSE(overlay.NewsKeyDown(32));  // both windows must exist first
  RunSeconds(2);
  ASSERT_EQ(CurrentTitle(), "a 1");
  EXPECT_TRUE(overlay.NewsKeyDown(32));
  EXPECT_TRUE(overlay.NewsPaused);
  EXPECT_TRUE(panel_.Visible);
  EXPECT_EQ(panel_.Caption,
            "  Pause scrolling: press spacebar to continue.  [UP key: Previous item;  DOWN: "
            "Next item; LEFT: Previous RSS feed; RIGHT: Next RSS feed]");
  RunSeconds(30);
  EXPECT_EQ(CurrentTitle(), "a 1");
  // While paused the article of a new item shows at once at full strength.
  EXPECT_TRUE(overlay.NewsKeyDown(40));
  EXPECT_EQ(CurrentTitle(), "a 2");
  EXPECT_EQ(overlay.ArticleForm()->layer.AlphaBlendValue, 210);

  EXPECT_TRUE(overlay.NewsKeyDown(32));
  EXPECT_FALSE(panel_.Visible);
  // The first tick after the pause moves on at once.
  RunSeconds(2);
  EXPECT_EQ(CurrentTitle(), "a 3");
}

TEST_F(NewsCycleTest, KeysMoveBetweenItemsAndFeedsAndOpenOnlyWebLinks) {
  server_.Serve("/a", Xml(Rss("a", 3)));
  server_.Serve("/b", Xml(Rss("b", 2)));
  server_.Serve("/c", Xml("<rss version=\"2.0\"><channel><item><title>local</title>"
                          "<link>file:///etc/passwd</link></item></channel></rss>"));
  Feeds({{"A", "/a"}, {"B", "/b"}, {"C", "/c"}});
  settings_.BlogInterval = 100;
  NewsOverlay& overlay = Start();
  RunSeconds(2);
  ASSERT_EQ(CurrentTitle(), "a 1");
  const std::int32_t ticks = Form().Ticks;
  EXPECT_TRUE(overlay.NewsKeyDown(38));  // Up on the first: the last
  EXPECT_EQ(CurrentTitle(), "a 3");
  EXPECT_TRUE(overlay.NewsKeyDown(40));  // Down on the last: the first
  EXPECT_EQ(CurrentTitle(), "a 1");
  EXPECT_EQ(Form().Ticks, ticks);  // item keys leave the cycle's count alone
  EXPECT_TRUE(overlay.NewsKeyDown(13));
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://a.example.com/1"}));
  EXPECT_FALSE(overlay.NewsKeyDown('A'));

  // Left before the first feed: the last; Right after the last: the first.
  EXPECT_TRUE(overlay.NewsKeyDown(37));
  loop_.RunFor(1000);  // the news window's fade-out, then the load
  Settle();
  EXPECT_EQ(Form().FeedName, "C");
  EXPECT_EQ(CurrentTitle(), "local");
  EXPECT_TRUE(overlay.NewsKeyDown(13));
  EXPECT_EQ(opened_.size(), 1u);  // a local path is never opened
  EXPECT_TRUE(overlay.NewsKeyDown(39));
  loop_.RunFor(1000);
  Settle();
  EXPECT_EQ(Form().FeedName, "A");
}

TEST_F(NewsCycleTest, WindowSizeFollowsTheItemsAndTheScreen) {
  struct Case {
    int items;
    std::int32_t host_height;
    std::int32_t height;
  };
  for (const Case& c :
       {Case{10, 768, 300}, Case{12, 768, 348}, Case{1, 768, 84}, Case{30, 600, 570}}) {
    server_.Serve("/n", Xml(Rss("n", c.items)));
    Feeds({{"N", "/n"}});
    Start(1024, c.host_height);
    RunSeconds(2);
    EXPECT_EQ(Form().layer.bounds.Height(), c.height) << c.items << " items";
    EXPECT_EQ(Form().layer.bounds.Width(), 301);
  }
  for (auto [screen, width] : {std::pair{1400, 411}, std::pair{1440, 385}, std::pair{1280, 376}}) {
    Feeds({{"N", "/n"}});
    EXPECT_EQ(Start(screen, 900).NewsForm()->layer.bounds.Width(), width) << screen;
    EXPECT_EQ(Form().LeftRange, screen > 1400 ? 40 : 10);
  }
}

TEST_F(NewsCycleTest, FadesStepAlphaWithTheClock) {
  server_.Serve("/a", Xml(Rss("a", 2)));
  Feeds({{"A", "/a"}});
  NewsOverlay& overlay = Start();
  RunSeconds(2);
  TRSSFontForm& form = Form();
  // Placed at random: top 5 .. host height - height - 6, left 10 .. 10 + LeftRange - 1.
  EXPECT_GE(form.layer.bounds.top, 5);
  EXPECT_LE(form.layer.bounds.bottom, 768 - 5);
  EXPECT_GE(form.layer.bounds.left, 10);
  EXPECT_LT(form.layer.bounds.left, 20);
  // Fade in: one step of alpha per 5 ms up to 190.
  form.FadeNews(false);
  loop_.RunFor(100);
  EXPECT_EQ(form.layer.AlphaBlendValue, 20);
  loop_.RunFor(500);
  EXPECT_EQ(form.layer.AlphaBlendValue, 120);
  loop_.RunFor(500);
  EXPECT_EQ(form.layer.AlphaBlendValue, 190);
  EXPECT_FALSE(form.FormShowTimer.Enabled());
  // Fade out: one step per 4 ms, then the continuation.
  bool faded = false;
  form.FadeNews(true, [&] { faded = true; });
  loop_.RunFor(400);
  EXPECT_EQ(form.layer.AlphaBlendValue, 90);
  EXPECT_FALSE(faded);
  loop_.RunFor(400);
  EXPECT_EQ(form.layer.AlphaBlendValue, 0);
  EXPECT_TRUE(faded);
  // The article window: one step per 3 ms up to 210.
  overlay.ShowArticle(1);
  loop_.RunFor(300);
  EXPECT_EQ(overlay.ArticleForm()->layer.AlphaBlendValue, 100);
  loop_.RunFor(400);
  EXPECT_EQ(overlay.ArticleForm()->layer.AlphaBlendValue, 210);
}

TEST_F(NewsCycleTest, ArticleFirstPlaceBesideTheNewsWindow) {
  std::string long_text(1200, 'x');
  server_.Serve("/a", Xml("<rss version=\"2.0\"><channel><item><title>Big</title>"
                          "<description>" +
                          long_text +
                          "</description></item>"
                          "<item><title>Pic</title><description>&lt;IMG src=x&gt;</description>"
                          "</item><item><title>Small</title></item></channel></rss>"));
  Feeds({{"A", "/a"}});
  NewsOverlay& overlay = Start(800, 600);
  RunSeconds(2);
  TRSSFontForm& form = Form();
  for (int i = 0; i < 50; ++i) {
    // The news window ending at 300 leaves 500 pixels: a large page does not fit.
    form.layer.bounds.left = 50;
    form.layer.bounds.right = 300;
    overlay.ArticleSizeKnown = false;
    overlay.ShowArticle(i % 2);
    const auto& r = overlay.ArticleForm()->layer.bounds;
    EXPECT_GE(r.left, 310);
    EXPECT_LE(r.left, 329);
    EXPECT_EQ(r.right, 800 - 20);
    EXPECT_GE(r.Height(), 200);
    EXPECT_LE(r.Height(), 399);
    EXPECT_EQ(overlay.ArticleForm()->Title, i % 2 ? "Pic" : "Big");
  }
  // A small page with no description: 100..149 high, 400..599 wide, right of the news.
  form.layer.bounds = {10, 10, 200, 310};
  overlay.ShowArticle(2);
  const auto& small = overlay.ArticleForm()->layer.bounds;
  EXPECT_GE(small.Height(), 100);
  EXPECT_LE(small.Height(), 149);
  EXPECT_GE(small.Width(), 400);
  EXPECT_LE(small.Width(), 599);
  EXPECT_GE(small.left, 210);
  EXPECT_LE(small.right, 800 - 10);

  // Fitted to a smaller content, and kept 20 pixels above the host's bottom.
  overlay.ArticleForm()->webDocumentComplete(250, 80);
  EXPECT_EQ(overlay.ArticleForm()->layer.bounds.Width(), 250);
  EXPECT_EQ(overlay.ArticleForm()->layer.bounds.Height(), 80);
  EXPECT_EQ(overlay.ArticleWidth, 250);
  EXPECT_TRUE(overlay.ArticleSizeKnown);
  overlay.ArticleForm()->layer.bounds = {300, 450, 700, 650};
  overlay.ArticleForm()->webDocumentComplete(300, 180);
  EXPECT_EQ(overlay.ArticleForm()->layer.bounds.bottom, 600 - 20);
}

TEST_F(NewsCycleTest, StoppingCancelsAHangingDownloadAtOnce) {
  HttpReply silent;
  silent.kind = HttpReply::Kind::kNeverAnswer;
  server_.Serve("/silent", silent);
  HttpReply slow;
  slow.kind = HttpReply::Kind::kSlow;
  slow.body = Rss("slow", 3);
  server_.Serve("/slow", slow);
  Feeds({{"Silent", "/silent"}, {"Slow", "/slow"}});
  NewsOverlay& overlay = Start();
  loop_.RunFor(2000);
  ASSERT_TRUE(Form().Loading);
  // The cycle's ticks are skipped while the download hangs; the clock goes on.
  loop_.RunFor(5000);
  EXPECT_TRUE(Form().Loading);
  EXPECT_EQ(Form().Ticks, 0);
  // A feed key drops the hanging download and loads another.
  const auto start = std::chrono::steady_clock::now();
  Form().LoadFeed(1);
  EXPECT_TRUE(Form().Loading);
  overlay.StopNews();
  EXPECT_FALSE(Form().Loading);
  EXPECT_FALSE(Form().layer.Visible);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(Form().Timer1.Enabled());
}

}  // namespace
