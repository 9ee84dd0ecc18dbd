// The news overlay inside a real show window on the headless backend: the feed list is
// built before the show, the overlay starts with the show, its layers are composed over
// the picture at their alpha, a fade step presents only the layer's rectangle, the pause
// key shows the status line, and closing the show stops everything at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/files.h"
#include "common/paths.h"
#include "host/package.h"
#include "host/saver_context.h"
#include "host/saver_settings.h"
#include "news/news_show.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_system.h"
#include "platform/headless/headless_windows.h"
#include "platform/posix/network/curl_network.h"
#include "support/http_server.h"

namespace velora::news {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::headless::HeadlessEventLoop;
using platform::headless::HeadlessWindow;
using platform::headless::HeadlessWindowSystem;
using testing::HttpReply;
using testing::HttpServer;

constexpr std::int32_t kW = 800, kH = 600;
constexpr int kPicture = 128;  // the grey of the picture on show

// The grey of a presented pixel (the picture and the overlay are all grey).
int Grey(std::uint32_t color) {
  EXPECT_TRUE((color & 0xFF) == (color >> 8 & 0xFF) && (color & 0xFF) == (color >> 16 & 0xFF))
      << std::hex << color;
  return static_cast<int>(color & 0xFF);
}

// `top` at alpha `a` of 255 over `under`.
double Over(double top, int a, double under) {
  return (top * a + under * (255 - a)) / 255.0;
}

HttpReply Xml(std::string body) {
  HttpReply reply;
  reply.body = std::move(body);
  return reply;
}

class NewsShowTest : public ::testing::Test {
 protected:
  NewsShowTest() : platform_(platform::headless::CreateHeadlessPlatform()), context_(platform_) {
    platform_.network = platform::posix::CreateCurlNetwork();
    static std::atomic<int> serial{0};
    dir_ =
        fs::temp_directory_path() /
        ("velora-news-show-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    folder_ = paths::IncludeTrailingDelimiter(files::PathToU8(dir_),
                                              context_.conventions().path_delimiter);
    windows().set_monitors({{platform::PixelRect{0, 0, kW, kH}, true}});
    static_cast<platform::headless::HeadlessSystem&>(*platform_.system).set_temp_folder(folder_);
    context_.arguments = {folder_ + "News.scr"};
    context_.paths.ProgramFile = folder_ + "News.scr";
    context_.paths.ProgramFolder = folder_;
    host::PreparePackageFolder(context_);
    host::ReadSaverSettings(context_.store, "", context_.conventions().path_delimiter,
                            context_.settings);
    host::TSaverSetting& s = context_.settings;
    s.MouseMove = s.MousePress = s.KeyboardPress = s.ShowCursor = false;
    s.OnlyEscKeyExit = true;
    s.ImageSequence = 0;
    s.ImageInterval = 600;
    s.EffectSpeed2 = 1;
    s.AllowedEffects.reset();
    s.Position = 0;
    s.UseFeed = true;
    s.RandomFeed = false;
    s.BlogInterval = 100;
    // One grey picture filling the screen, as a binary colour map.
    const std::string picture = folder_ + "grey.ppm";
    std::ofstream out(files::U8Path(picture), std::ios::binary);
    out << "P6\n"
        << kW << " " << kH << "\n255\n"
        << std::string(static_cast<std::size_t>(kW) * kH * 3, static_cast<char>(kPicture));
    out.close();
    s.PictureList.push_back(picture);
  }

  ~NewsShowTest() override {
    form_.reset();
    news_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Start(const std::string& feeds_ini) {
    context_.store.LoadBytes(feeds_ini);
    news_ = std::make_unique<ShowNews>(context_);
    slideshow::ShowHooks hooks;
    news_->AddHooks(hooks);
    form_ = std::make_unique<slideshow::TFullscreenForm>(context_, std::move(hooks));
    form_->Show();
  }

  // Runs the clock, letting a download that is under way end in real time.
  void Run(std::uint32_t ms) {
    for (std::uint32_t done = 0; done < ms; done += 100) {
      loop().RunFor(100);
      TRSSFontForm* form = news_->overlay().NewsForm();
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (form && form->Loading && std::chrono::steady_clock::now() < end) {
        loop().WaitForPosted(100ms);
        loop().ProcessMessages(0);
      }
    }
  }

  HeadlessWindowSystem& windows() { return static_cast<HeadlessWindowSystem&>(*platform_.windows); }
  HeadlessEventLoop& loop() { return static_cast<HeadlessEventLoop&>(*platform_.event_loop); }
  HeadlessWindow& window() { return static_cast<HeadlessWindow&>(form_->window()); }
  int Shown(std::int32_t x, std::int32_t y) { return Grey(window().PresentedPixel(x, y)); }

  HttpServer server_;
  platform::Platform platform_;
  host::SaverContext context_;
  fs::path dir_;
  std::string folder_;
  std::unique_ptr<ShowNews> news_;
  std::unique_ptr<slideshow::TFullscreenForm> form_;
};

const char kFeed[] =
    "<rss version=\"2.0\"><channel><title>Chan</title><description>About</description>"
    "<item><title>First &amp; <b>best</b></title><link>https://one.example/</link>"
    "<description>Body one</description></item>"
    "<item><title>Second</title><link>file:///etc/passwd</link></item></channel></rss>";

TEST_F(NewsShowTest, HeadlinesAreComposedOverThePicture) {
  server_.Serve("/feed", Xml(kFeed));
  Start("[feeds]\r\nNews=" + server_.Url("/feed") + "\r\nOff=" + server_.Url("/feed") +
        "\r\nEmpty=\r\n[usefeed]\r\nOff=0\r\n");
  // The list was built before the show: only the feed with an address that is not off.
  EXPECT_EQ(context_.settings.FeedList, host::StringList{"News"});
  EXPECT_FALSE(window().topmost());
  Run(1900);
  EXPECT_EQ(news_->overlay().NewsForm()->layer.AlphaBlendValue, 0);  // first delay 2 s
  EXPECT_EQ(Shown(kW / 2, kH / 2), kPicture);
  Run(1300);  // loaded, then faded in to 190
  const TRSSFontForm& news = *news_->overlay().NewsForm();
  ASSERT_EQ(news.layer.AlphaBlendValue, 190);
  const transitions::Rect r = news.layer.bounds;
  // 800 / 3.4 wide; 60 + 24 per item high.
  EXPECT_EQ(r.Width(), 235);
  EXPECT_EQ(r.Height(), 60 + 24 * 2);
  // Black at 190 of 255 over the picture inside the window, the picture outside it.
  EXPECT_NEAR(Shown(r.right - 1, r.bottom - 1), Over(0, 190, kPicture), 1);
  EXPECT_EQ(Shown(r.right, r.bottom - 1), kPicture);
  EXPECT_EQ(Shown(r.left - 1, r.top), kPicture);
  // The current headline (opaque, grey 239 at its top row) below the title (24), the
  // description (16) and the rule (4), from -6.
  const int headline_top = r.top - 6 + 24 + 16 + 4 + (19 - 13);
  EXPECT_NEAR(Shown(r.left + 5 + 2, headline_top), Over(239, 190, kPicture), 1);
  // The article window beside it, light blue at 210 once faded in.
  const TRssIEForm& article = *news_->overlay().ArticleForm();
  ASSERT_EQ(article.layer.AlphaBlendValue, 210);
  EXPECT_GE(article.layer.bounds.left, r.right);
  const std::uint32_t corner =
      window().PresentedPixel(article.layer.bounds.right - 2, article.layer.bounds.bottom - 2);
  EXPECT_NEAR(static_cast<int>(corner >> 16 & 0xFF), Over(0xF9, 210, kPicture), 1);  // blue
  EXPECT_NEAR(static_cast<int>(corner & 0xFF), Over(0xC3, 210, kPicture), 1);        // red
}

TEST_F(NewsShowTest, AFadeStepPresentsOnlyTheLayer) {
  server_.Serve("/feed", Xml(kFeed));
  Start("[feeds]\r\nNews=" + server_.Url("/feed") + "\r\n");
  Run(3500);
  TRSSFontForm& news = *news_->overlay().NewsForm();
  ASSERT_EQ(news.layer.AlphaBlendValue, 190);
  const std::size_t before = window().presents().size();
  news.FadeNews(true);
  loop().RunFor(200);
  const auto& presents = window().presents();
  ASSERT_GT(presents.size(), before + 5);
  const transitions::Rect r = news.layer.bounds;
  for (std::size_t i = before; i < presents.size(); ++i) {
    ASSERT_TRUE(presents[i]) << "a whole-window present during the fade";
    const platform::PixelRect& p = *presents[i];
    EXPECT_GE(p.left, r.left);
    EXPECT_GE(p.top, r.top);
    EXPECT_LE(p.right, r.right);
    EXPECT_LE(p.bottom, r.bottom);
  }
  // 200 ms at one step per 4 ms: 190 - 50.
  EXPECT_EQ(news.layer.AlphaBlendValue, 140);
  EXPECT_NEAR(Shown(r.right - 1, r.bottom - 1), Over(0, 140, kPicture), 1);
  loop().RunFor(600);
  EXPECT_EQ(Shown(r.right - 1, r.bottom - 1), kPicture);
}

TEST_F(NewsShowTest, KeysPauseWithTheStatusLineAndEscEndsTheShow) {
  server_.Serve("/feed", Xml(kFeed));
  Start("[feeds]\r\nNews=" + server_.Url("/feed") + "\r\n");
  Run(3500);
  const platform::InputEvent space{platform::InputKind::kKeyDown, 32};
  loop().Inject(space);
  loop().RunFor(50);
  // The status line: black along the bottom 21 rows, the picture above it.
  EXPECT_EQ(Shown(kW - 1, kH - 1), 0);
  EXPECT_EQ(Shown(kW - 1, kH - 21), 0);
  EXPECT_EQ(Shown(kW - 1, kH - 22), kPicture);
  EXPECT_TRUE(news_->overlay().NewsPaused);
  loop().Inject(space);
  loop().RunFor(50);
  EXPECT_EQ(Shown(kW - 1, kH - 1), kPicture);
  // Down moves to the second item; Esc still ends the show, and the layers go with it.
  loop().Inject({platform::InputKind::kKeyDown, 40});
  loop().RunFor(50);
  EXPECT_EQ(news_->overlay().NewsForm()->ItemIndex, 1);
  loop().Inject({platform::InputKind::kKeyDown, 27});
  loop().RunFor(50);
  EXPECT_TRUE(form_->Closed());
  EXPECT_FALSE(news_->overlay().NewsForm()->layer.Visible);
  EXPECT_FALSE(news_->overlay().ArticleForm()->layer.Visible);
}

TEST_F(NewsShowTest, NoOverlayWithoutFeedsOrWithTheFeatureOff) {
  for (const bool use_feed : {true, false}) {
    context_.settings.UseFeed = use_feed;
    Start(use_feed ? "[feeds]\r\nEmpty=\r\n" : "[feeds]\r\nNews=http://127.0.0.1:1/\r\n");
    Run(4000);
    EXPECT_EQ(news_->overlay().NewsForm(), nullptr) << use_feed;
    EXPECT_TRUE(window().topmost()) << use_feed;
    form_.reset();
    news_.reset();
  }
}

std::string Corpus(const std::string& name) {
  std::ifstream in(fs::path(VELORA_FEED_CORPUS) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The process's peak resident memory in kB (0 where the system does not say).
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Feeds that are too large, endless, loop, expand entities, name local files, are not
// feeds, end early or carry scripts: each is read harmlessly or passed over, the items on
// show stay as they were when a feed cannot be read, and the show keeps composing its
// layers over the picture throughout.
TEST_F(NewsShowTest, HostileFeedsAreReadHarmlesslyOrPassedOver) {
  server_.Serve("/good", Xml(kFeed));
  HttpReply huge;
  huge.kind = HttpReply::Kind::kGenerated;
  huge.generated_bytes = std::uint64_t{100} << 20;
  server_.Serve("/huge", huge);
  huge.announce_length = false;
  server_.Serve("/endless", huge);
  server_.Redirect("/loop", "/loop");
  for (const char* name : {"billion-laughs.xml", "external-entity.xml", "not-a-feed.html",
                           "truncated.xml", "article-script.xml"})
    server_.Serve(std::string("/") + name, Xml(Corpus(std::string("hostile/") + name)));
  std::string feeds = "[feeds]\r\nGood=" + server_.Url("/good") + "\r\n";
  const char* const hostile[] = {"/huge",
                                 "/endless",
                                 "/loop",
                                 "/not-a-feed.html",
                                 "/truncated.xml",
                                 "/billion-laughs.xml",
                                 "/external-entity.xml",
                                 "/article-script.xml"};
  for (std::size_t i = 0; i < std::size(hostile); ++i)
    feeds += "Hostile" + std::to_string(i) + "=" + server_.Url(hostile[i]) + "\r\n";
  Start(feeds);
  Run(3500);
  TRSSFontForm& news = *news_->overlay().NewsForm();
  ASSERT_EQ(news.RSS.Items.size(), 2u);
  const long peak_before = PeakResidentKb();
  const std::string good = news.RSS.Items[0].Title;

  struct Expected {
    std::size_t items;
    std::string first_title;
  };
  const Expected expected[] = {
      {2, good},                // over the size cap
      {2, good},                // no length, over the cap
      {2, good},                // more than five redirects
      {2, good},                // not a feed
      {2, good},                // ends early
      {1, ""},                  // entities of the document type stay unexpanded
      {1, "Secret: &secret;"},  // the local file is not read
      {1, ""},                  // scripts and frames in the article draw nothing
  };
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    SCOPED_TRACE(hostile[i]);
    news.LoadFeed(static_cast<std::int32_t>(i + 1));
    Run(600);
    EXPECT_FALSE(news.Loading);
    ASSERT_EQ(news.RSS.Items.size(), expected[i].items);
    if (!expected[i].first_title.empty()) {
      EXPECT_EQ(news.RSS.Items[0].Title, expected[i].first_title);
    }
    for (const auto& item : news.RSS.Items) EXPECT_EQ(item.Title.find("lollol"), std::string::npos);
    // The layers are still composed over the picture: the news window's black at its
    // alpha, the picture beside it.
    const transitions::Rect r = news.layer.bounds;
    if (news.layer.AlphaBlendValue == 190) {
      EXPECT_NEAR(Shown(r.right - 1, r.bottom - 1), Over(0, 190, kPicture), 1);
    }
    EXPECT_EQ(Shown(r.right + 1, r.top), kPicture);
    EXPECT_FALSE(form_->Closed());
  }
  // Nothing of the page's script ran: the show is still on its one window, and no
  // request reached the addresses the article names.
  for (const auto& seen : server_.requests()) EXPECT_NE(seen.path, "/frame");
  std::printf("peak resident memory: %ld kB before the hostile feeds, %ld kB after\n", peak_before,
              PeakResidentKb());
}

TEST_F(NewsShowTest, ClosingDuringAHangingDownloadEndsAtOnce) {
  HttpReply silent;
  silent.kind = HttpReply::Kind::kNeverAnswer;
  server_.Serve("/hang", silent);
  Start("[feeds]\r\nHang=" + server_.Url("/hang") + "\r\n");
  loop().RunFor(2100);
  ASSERT_TRUE(news_->overlay().NewsForm()->Loading);
  const auto start = std::chrono::steady_clock::now();
  loop().Inject({platform::InputKind::kKeyDown, 27});
  loop().RunFor(50);
  EXPECT_TRUE(form_->Closed());
  form_.reset();
  news_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace velora::news
