// The feed cycle, the news window's state and keys, and the article window's placement.
// Fades run on timers and follow the clock (one alpha step per 3, 4 or 5 ms, however
// often the timer fires), so the show goes on drawing while a layer fades.

#include "news/news_overlay.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/random.h"
#include "common/text.h"
#include "news/feed_download.h"
#include "news/strip_html.h"
#include "platform/log.h"

namespace velora::news {
namespace {

// The timers of the fades tick at the shortest period a Windows timer has.
constexpr std::uint32_t kFadeTimerMs = 10;
// Fades move one alpha unit per step, so these values fix their lengths. The article reaches 210
// in 210 * 3 = 630 ms. The news window reaches its 190 in 190 * 5 = 950 ms and fades out from
// there in 190 * 4 = 760 ms.
constexpr std::int32_t kArticleAlpha = 210;
constexpr std::uint32_t kNewsFadeInMsPerStep = 5;
constexpr std::uint32_t kNewsFadeOutMsPerStep = 4;
constexpr std::uint32_t kArticleFadeMsPerStep = 3;

// Wraps round rather than stopping at the ends: with a count of 5, position 5 gives 0 and -1 gives
// 4. A count of 0 has no valid position, so callers return before asking.
std::int32_t Clamp(std::int32_t position, std::int32_t count) {
  if (position >= count) return 0;
  if (position < 0) return count - 1;
  return position;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Article window

std::string ArticleHtml(std::string_view title, std::string_view description) {
  // The title as a heading with the hint under it, then the description.
  std::string page = "<body bgcolor=\"#C3DAF9\"><h3 align=\"center\">";
  page += title;
  page +=
      "<br><span style=\"font-weight: 400\"><font size=\"2\">&lt;Press Enter to "
      "read&gt;</font></span></h3>";
  page += description;
  return page;
}

// Timer1 is declared before overlay_ and so is built first, which is why it takes the loop from
// the parameter. The timer stays off until ShowArticle starts a fade-in.
TRssIEForm::TRssIEForm(NewsOverlay& overlay)
    : Timer1(*overlay.env.loop, kFadeTimerMs), overlay_(overlay) {
  Timer1.SetEnabled(false);
  Timer1.OnTimer = [this] {
    // The alpha comes from the time passed, not from a count of ticks, so late ticks do not
    // lengthen the fade: 300 ms after the start it is 100. At 210 the timer turns itself off.
    const std::uint32_t elapsed = overlay_.env.loop->TickCount() - fade_start_;
    layer.AlphaBlendValue = std::min<std::int32_t>(
        kArticleAlpha, static_cast<std::int32_t>(elapsed / kArticleFadeMsPerStep));
    if (layer.AlphaBlendValue >= kArticleAlpha) Timer1.SetEnabled(false);
    if (overlay_.env.invalidate) overlay_.env.invalidate(layer.bounds);
  };
}

// Works on each axis alone, trying three cases in turn: the content fits where the window stands,
// it fits once the window is moved, or it is too large and the window takes most of the host.
// Called by ShowArticle after the first layout, with that layout's content size.
void TRssIEForm::webDocumentComplete(std::int32_t sw, std::int32_t sh) {
  const std::int32_t W = overlay_.HostWidth, H = overlay_.HostHeight;
  const TRSSFontForm* news = overlay_.NewsForm();
  const std::int32_t NL = news ? news->layer.bounds.left : 0;
  const std::int32_t NW = news ? static_cast<std::int32_t>(news->layer.bounds.Width()) : 0;
  const transitions::Rect before = layer.bounds;
  std::int32_t top = before.top, left = before.left;
  std::int32_t height = static_cast<std::int32_t>(before.Height());
  std::int32_t width = static_cast<std::int32_t>(before.Width());
  const std::int32_t HT = height, WD = width;

  // With H 1080, top 100 and a height of 300, content of 700 is under 960 and keeps the top.
  // Content of 1000 is under 1020 and gets a new top near the edge. Anything taller takes the last
  // branch.
  if (sh < HT || sh < H - top - 20) {
    height = sh;
  } else if (sh < H - 60) {
    top = Random(30) + 5;
    height = sh;
  } else {
    const std::int32_t t = Random(50) + 5;
    const std::int32_t v = H - t - Random(50);
    // The larger frame is taken only if it is more than 0.8 of the present height, otherwise top
    // and height stay. The cast matters, since integer division would turn 270 / 300 into 0, and
    // the test for HT > 0 keeps out a division by zero.
    if (HT > 0 && static_cast<double>(v) / HT > 0.8) {
      top = t;
      height = v;
    }
  }
  // The width left over beside the news window; without a news window it is the whole host.
  const std::int32_t room = W - NL - NW;
  if (sw < WD || sw < room - left - 20) {
    width = sw;
  } else if (sw < room - 60) {
    width = sw;
    if (left + width > W - 10) left = Random(room - width - 20) + NL + NW + 10;
  } else {
    const std::int32_t l = Random(50) + NL + NW + 10;
    const std::int32_t v = W - l - Random(50);
    if (WD > 0 && static_cast<double>(v) / WD > 0.8) {
      left = l;
      width = v;
    }
  }
  // Moves the window and keeps its size. With W 1920, left 1500 and width 600 the right edge would
  // be 2100, so left becomes 1300 and 20 pixels stay free.
  if (left + width > W) left = W - width - 20;
  if (top + height > H) top = H - height - 20;
  layer.bounds = {left, top, left + width, top + height};
  // Only a window that starts to the right of the news window passes its size on; ShowArticle may
  // then reuse it for the next item.
  overlay_.ArticleSizeKnown = NL + NW < left;
  overlay_.ArticleHeight = height;
  overlay_.ArticleWidth = width;
  // Both rectangles are reported: the old one so that the show's frame reappears where the window
  // no longer lies, the new one so that the window is drawn.
  if (overlay_.env.invalidate) {
    overlay_.env.invalidate(before);
    overlay_.env.invalidate(layer.bounds);
  }
}

// ---------------------------------------------------------------------------------------
// News window

TRSSFontForm::TRSSFontForm(NewsOverlay& overlay, std::int32_t screen_width)
    : Timer1(*overlay.env.loop, 2000),
      FormShowTimer(*overlay.env.loop, kFadeTimerMs),
      overlay_(overlay),
      fade_out_timer_(*overlay.env.loop, kFadeTimerMs) {
  // All three timers stay off here. StartFeeds starts the cycle, and FadeNews and FadeArticleOut
  // start the fades.
  Timer1.SetEnabled(false);
  FormShowTimer.SetEnabled(false);
  fade_out_timer_.SetEnabled(false);
  Timer1.OnTimer = [this] { Timer1Timer(); };
  FormShowTimer.OnTimer = [this] { FormShowTimerTimer(); };
  fade_out_timer_.OnTimer = [this] { FadeOutStep(); };
  // FormCreate: the designed height is the base of the height rule; narrow screens get
  // a window of a 3.4th of their width.
  Tag = kDesignedHeight;
  // Integer arithmetic: a screen 1024 wide gives 10240 / 34 = 301, one 1400 wide gives 411, and
  // one wider than 1400 gets the designed 385.
  const std::int32_t width = screen_width <= 1400 ? screen_width * 10 / 34 : kDesignedWidth;
  layer.bounds = {0, 0, width, kDesignedHeight};
}

// Tasks already posted to the main thread hold their own share of the flag, so they can still read
// it after the form is gone and then do nothing. The flag is cleared before the transfer is
// dropped.
TRSSFontForm::~TRSSFontForm() {
  *alive_ = false;
  transfer_.reset();
}

void TRSSFontForm::Invalidate() {
  if (overlay_.env.invalidate) overlay_.env.invalidate(layer.bounds);
}

// Resets the cycle but leaves Timer1's interval alone: StartNews has just set it to the first
// delay. Timer1Tag 0 marks the next tick as the one that loads the first feed. RSS keeps its items
// until a new feed arrives.
void TRSSFontForm::StartFeeds() {
  transfer_.reset();
  ++generation_;
  FeedIndex = 0;
  ItemIndex = 0;
  Ticks = 0;
  Loading = false;
  LeftRange = overlay_.ScreenWidth > 1400 ? 40 : 10;
  overlay_.BuildFeedList();
  Timer1Tag = 0;
  Timer1.SetEnabled(true);
}

void TRSSFontForm::Timer1Timer() {
  // Time spent loading or fading out does not count towards an item's time on show.
  if (Loading || FadingOut()) return;
  const host::TSaverSetting& s = *overlay_.env.settings;
  // Holding the count at the limit makes the first counted tick after a pause move on at once,
  // instead of waiting a whole interval again.
  if (overlay_.NewsPaused) {
    Ticks = s.BlogInterval;
    return;
  }
  const auto feeds = static_cast<std::int32_t>(s.FeedList.size());
  // The first tick only loads a feed and switches to a tick per second. From then on Ticks counts
  // seconds, and so BlogInterval is compared in seconds.
  if (Timer1Tag == 0) {
    Timer1Tag = 1;
    Timer1.SetInterval(1000);
    if (feeds == 0) return;
    LoadFeed(s.RandomFeed ? Random(feeds) : 0);
    return;
  }
  ++Ticks;
  const auto items = static_cast<std::int32_t>(RSS.Items.size());
  if (items > 0 && Ticks >= s.BlogInterval && feeds > 0) {
    Ticks = 0;
    // With 5 items, indexes 0 to 3 move on within the feed and index 4 goes to the next feed.
    if (ItemIndex < items - 1) {
      // The item changes in the continuation, once the article is invisible, so the old text is
      // never swapped while it can be seen.
      FadeArticleOut([this] {
        if (Random(4) == 1) {
          // The news window is placed anew before ShowItem, because ShowArticle positions the
          // article from the news window's bounds.
          FadeNews(true, [this] {
            FadeNews(false);
            ShowItem(ItemIndex + 1);
          });
        } else {
          ShowItem(ItemIndex + 1);
        }
      });
      return;
    }
    // Without items, as after a failed first download, the cycle waits just three ticks before it
    // tries another feed.
    NextFeed();
  } else if (feeds > 0 && items == 0 && Ticks >= 3) {
    NextFeed();
  }
}

void TRSSFontForm::NextFeed() {
  Ticks = 0;
  // The settings are read again inside the continuation, since the feed list may have been rebuilt
  // while the window faded. In fixed order the last feed is followed by the first: with 3 feeds,
  // index 2 leads to 0.
  FadeNews(true, [this] {
    const host::TSaverSetting& s = *overlay_.env.settings;
    const auto feeds = static_cast<std::int32_t>(s.FeedList.size());
    LoadFeed(s.RandomFeed ? Random(feeds) : (FeedIndex + 1 >= feeds ? 0 : FeedIndex + 1));
  });
}

// Starts the download of one feed and returns at once; the outcome reaches FeedArrived on the main
// thread. Positions outside the list wrap, which the arrow keys rely on when they ask for
// FeedIndex - 1 at the first feed.
void TRSSFontForm::LoadFeed(std::int32_t position) {
  const host::TSaverSetting& s = *overlay_.env.settings;
  const auto feeds = static_cast<std::int32_t>(s.FeedList.size());
  if (feeds == 0) return;
  FeedIndex = Clamp(position, feeds);
  // A download still running is dropped: its result would be stale.
  transfer_.reset();
  // Tasks the old download has already posted carry the old number and are skipped when their turn
  // comes.
  ++generation_;
  // Must be cleared before the return below: a flag left set would make Timer1Timer return on
  // every tick and stop the cycle.
  Loading = false;
  FeedName = s.FeedList[static_cast<std::size_t>(FeedIndex)];
  const std::string address = overlay_.env.store->ReadString("feeds", FeedName, "");
  if (address.empty() || !overlay_.env.network->Available()) return;

  Loading = true;
  platform::EventLoop* loop = overlay_.env.loop;
  const std::uint64_t generation = generation_;
  std::shared_ptr<bool> alive = alive_;
  // Wraps a task so that it runs on the main thread, and only if the form still exists and no
  // later load, restart or close has raised the generation. The flag is tested first because
  // generation_ is itself a member of the form.
  auto on_main = [loop, alive, generation, this](std::function<void()> task) {
    loop->PostToMainThread([alive, generation, this, task = std::move(task)] {
      if (*alive && generation == generation_) task();
    });
  };
  platform::HttpCallbacks callbacks;
  callbacks.on_status = [on_main, this](std::string_view status) {
    // The text is copied because the task may run after the callback has returned, when the view
    // may no longer be valid.
    on_main([this, text = std::string(status)] {
      if (!overlay_.StatusPanel) return;
      overlay_.StatusPanel->Caption = "  [" + FeedName + "] " + text;
      overlay_.StatusChanged();
    });
  };
  callbacks.on_progress = [on_main, this](std::uint64_t received, std::uint64_t expected) {
    on_main([this, received, expected] {
      if (!overlay_.StatusPanel) return;
      overlay_.StatusPanelTag = static_cast<std::int64_t>(expected);
      overlay_.StatusPanel->Caption = "  Progress: " + std::to_string(received) + " of " +
                                      std::to_string(overlay_.StatusPanelTag);
      overlay_.StatusChanged();
    });
  };
  // The document is read on the download's thread, so a large feed does not hold up
  // the show either.
  callbacks.on_done = [on_main, address, this](platform::HttpResponse response) {
    // Held by a shared pointer so that copying the task, which std::function may do, does not copy
    // the feed.
    auto result = std::make_shared<FeedReadResult>();
    if (response.outcome == platform::HttpOutcome::kOk) {
      *result = ReadFeed(response.body);
      if (!result->ok) platform::LogError(platform::LogArea::kNews, address, result->error);
    } else if (response.outcome != platform::HttpOutcome::kCancelled) {
      // A cancelled download leaves no log entry.
      platform::LogError(platform::LogArea::kNews, address, response.error);
    }
    on_main([this, result, generation = generation_] {
      FeedArrived(generation, result->ok, std::move(result->feed));
    });
  };
  // The handle is kept because resetting it is how the other methods drop a running download.
  transfer_ = overlay_.env.network->Get(FeedRequest(address), std::move(callbacks));
}

void TRSSFontForm::FeedArrived(std::uint64_t generation, bool ok, Feed feed) {
  if (generation != generation_) return;
  // Cleared for failures too, so that the cycle goes on counting and can move to another feed.
  Loading = false;
  transfer_.reset();
  // While paused the status line shows the key help, so it is left visible.
  if (overlay_.StatusPanel && !overlay_.NewsPaused) {
    overlay_.StatusPanel->Visible = false;
    overlay_.StatusChanged();
  }
  if (!ok) return;  // the previous items stay; the window stays faded out
  RSS = std::move(feed);
  // A size measured for the old feed's article says nothing about the new one, so the first item
  // starts from a fresh guess.
  overlay_.ArticleSizeKnown = false;
  // ShowItem sets the window's height from the number of items, and FadeNews needs that height to
  // choose a top.
  ShowItem(0);
  FadeNews(false);
}

// Rebuilds the list with the chosen item marked, fits the window's height and then shows the
// article. Positions wrap, so stepping up from the first item gives the last. An empty feed
// changes nothing.
void TRSSFontForm::ShowItem(std::int32_t position) {
  const auto items = static_cast<std::int32_t>(RSS.Items.size());
  if (items == 0) return;
  ItemIndex = Clamp(position, items);
  Lines.clear();
  if (!RSS.Title.empty()) Lines.push_back("<Title1>" + RSS.Title);
  // The second line is the description if there is one, else the date, else it is left out.
  if (!RSS.Description.empty())
    Lines.push_back("<Text2> - " + RSS.Description);
  else if (!RSS.Date.empty())
    Lines.push_back("<Text2>" + RSS.Date);
  Lines.push_back("<line>");
  for (std::int32_t i = 0; i < items; ++i) {
    // The item on show gets its own style, the others the common one; numbers start at 1.
    Lines.push_back((i == ItemIndex ? "<text3>" : "<text1>") + std::to_string(i + 1) + ". " +
                    CleanHeadline(RSS.Items[static_cast<std::size_t>(i)].Title));
  }
  // 24 pixels for each item above or below ten, added to the designed 300: 15 items give 420, 4
  // items give 156. The product is taken in 64 bits so that a long list cannot overflow before the
  // cap at the host's height less 30.
  const std::int64_t rule = std::int64_t{items - 10} * 24 + Tag;
  const auto height =
      static_cast<std::int32_t>(std::min<std::int64_t>(rule, overlay_.HostHeight - 30));
  // Reported before and after the change, so a window that gets shorter also uncovers the strip it
  // gives up.
  Invalidate();
  layer.bounds.bottom = layer.bounds.top + height;
  pixels_stale_ = true;
  Invalidate();
  overlay_.ShowArticle(ItemIndex);
}

// `then` belongs to the fade-out only; a fade-in does not run it. Starting a fade-out replaces one
// already running, along with its continuation.
void TRSSFontForm::FadeNews(bool out, std::function<void()> then) {
  if (!overlay_.NewsStopped) layer.Visible = true;
  if (out) {
    FormShowTimer.SetEnabled(false);
    article_fading_ = false;
    // Starts from the present alpha, so a fade-in cut short at 100 fades out in 400 ms without a
    // jump.
    fade_from_ = layer.AlphaBlendValue;
    fade_start_ = overlay_.env.loop->TickCount();
    fade_out_then_ = std::move(then);
    fade_out_running_ = true;
    fade_out_timer_.SetEnabled(true);
    // The first step runs at once: a window already at 0 runs its continuation inside this call,
    // without waiting for the timer.
    FadeOutStep();
    return;
  }
  // The old place must be reported before the bounds change. The new one needs no report yet,
  // since its alpha is 0 and the timer reports it as it appears.
  Invalidate();
  layer.AlphaBlendValue = 0;
  const auto height = static_cast<std::int32_t>(layer.bounds.Height());
  const auto width = static_cast<std::int32_t>(layer.bounds.Width());
  const std::int32_t top = Random(overlay_.HostHeight - height - 10) + 5;
  const std::int32_t left = Random(LeftRange) + 10;
  layer.bounds = {left, top, left + width, top + height};
  fade_start_ = overlay_.env.loop->TickCount();
  FormShowTimer.SetEnabled(true);
}

void TRSSFontForm::FormShowTimerTimer() {
  const std::uint32_t elapsed = overlay_.env.loop->TickCount() - fade_start_;
  layer.AlphaBlendValue = std::min<std::int32_t>(
      kFadeInAlpha, static_cast<std::int32_t>(elapsed / kNewsFadeInMsPerStep));
  if (layer.AlphaBlendValue >= kFadeInAlpha) FormShowTimer.SetEnabled(false);
  Invalidate();
}

void TRSSFontForm::FadeArticleOut(std::function<void()> then) {
  TRssIEForm* article = overlay_.ArticleForm();
  // Without an article window there is nothing to fade, so the continuation runs at once and the
  // cycle still moves on.
  if (article == nullptr) {
    then();
    return;
  }
  // The fade-in is stopped first, or two timers would write the same alpha.
  article->Timer1.SetEnabled(false);
  article_fading_ = true;
  fade_from_ = article->layer.AlphaBlendValue;
  fade_start_ = overlay_.env.loop->TickCount();
  fade_out_then_ = std::move(then);
  fade_out_running_ = true;
  fade_out_timer_.SetEnabled(true);
  FadeOutStep();
}

// One step of the running fade-out: the article window's (3 ms a step) or the news
// window's (4 ms a step); at 0 the fade's continuation runs.
void TRSSFontForm::FadeOutStep() {
  const std::uint32_t elapsed = overlay_.env.loop->TickCount() - fade_start_;
  NewsLayer* target = &layer;
  std::uint32_t ms_per_step = kNewsFadeOutMsPerStep;
  if (article_fading_ && overlay_.ArticleForm()) {
    target = &overlay_.ArticleForm()->layer;
    ms_per_step = kArticleFadeMsPerStep;
  }
  // From 210, an article fade is at 210 - 300 / 3 = 110 after 300 ms; late ticks are held at 0.
  target->AlphaBlendValue =
      std::max<std::int32_t>(0, fade_from_ - static_cast<std::int32_t>(elapsed / ms_per_step));
  if (overlay_.env.invalidate) overlay_.env.invalidate(target->bounds);
  if (target->AlphaBlendValue > 0) return;
  fade_out_timer_.SetEnabled(false);
  fade_out_running_ = false;
  article_fading_ = false;
  // The fade's state is cleared and the continuation moved out before it runs, because it may
  // start another fade. Clearing afterwards would wipe out the new one.
  std::function<void()> then = std::move(fade_out_then_);
  fade_out_then_ = {};
  if (then) then();
}

// Takes Windows virtual-key codes: 13 Enter, 32 space, 37 to 40 left, up, right and down. True
// means the key was used, even where it had no effect, such as Enter on an item whose link is not
// a web address.
bool TRSSFontForm::NewsKeyDown(std::int32_t key) {
  TRssIEForm* article = overlay_.ArticleForm();
  if (article == nullptr) return false;
  switch (key) {
    case 13:
      if (platform::IsWebAddress(article->Link) && overlay_.env.open_link)
        overlay_.env.open_link(article->Link);
      return true;
    case 32:
      overlay_.NewsPaused = !overlay_.NewsPaused;
      if (overlay_.StatusPanel) {
        overlay_.StatusPanel->Caption = std::string(kPauseHelpText);
        overlay_.StatusPanel->Visible = overlay_.NewsPaused;
        overlay_.StatusChanged();
      }
      return true;
    case 37:
    case 39: {
      // The target is fixed at the key press, but FeedIndex changes only in LoadFeed, after the
      // fade. A second press during the fade therefore asks for the same neighbour again and moves
      // one feed, not two.
      const std::int32_t target = FeedIndex + (key == 37 ? -1 : 1);
      FadeNews(true, [this, target] { LoadFeed(target); });
      return true;
    }
    case 38:
      ShowItem(ItemIndex - 1);
      return true;
    case 40:
      ShowItem(ItemIndex + 1);
      return true;
    default:
      return false;
  }
}

// Raising the generation makes tasks already posted by the download lapse, so no late feed brings
// the window back.
void TRSSFontForm::FormClose() {
  layer.Visible = false;
  Invalidate();
  transfer_.reset();
  ++generation_;
  Loading = false;
}

// ---------------------------------------------------------------------------------------
// The overlay

NewsOverlay::NewsOverlay(NewsEnvironment environment) : env(std::move(environment)) {}

NewsOverlay::~NewsOverlay() = default;

// Cuts the name at the first " [", so "World [12]" is looked up as "World". A feed without an
// address is unused; one with an address is used unless the store turns it off.
bool NewsOverlay::IsFeedUsed(const std::string& name) const {
  std::string key = name;
  if (const std::size_t cut = key.find(" ["); cut != std::string::npos) key.resize(cut);
  if (env.store->ReadString("feeds", key, "").empty()) return false;
  return env.store->ReadBool("usefeed", key, true);
}

// Rewrites the list in the shared settings, which the cycle reads. Running from the end keeps the
// indexes still to be visited valid while entries are erased.
void NewsOverlay::BuildFeedList() {
  host::StringList& list = env.settings->FeedList;
  list = env.store->SectionKeys("feeds");
  for (std::size_t i = list.size(); i-- > 0;)
    if (!IsFeedUsed(list[i])) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
}

void NewsOverlay::StartNews(std::int32_t host_width, std::int32_t host_height,
                            std::int32_t screen_width, slideshow::StatusLine* panel,
                            std::uint32_t first_delay_ms) {
  // Built before the test below, which needs to know whether any feed is left.
  BuildFeedList();
  if (!env.settings->UseFeed || env.settings->FeedList.empty()) return;
  HostWidth = host_width;
  HostHeight = host_height;
  ScreenWidth = screen_width;
  StatusPanel = panel;
  NewsStopped = false;
  // The form is kept between starts, so the screen's width sets the window's width only the first
  // time.
  if (!news_) news_ = std::make_unique<TRSSFontForm>(*this, screen_width);
  news_->Timer1.SetInterval(first_delay_ms);
  news_->StartFeeds();
}

void NewsOverlay::StopNews() {
  // Set first, as FadeNews and ShowArticle check it before they make a window visible.
  NewsStopped = true;
  if (news_) {
    news_->Timer1.SetEnabled(false);
    news_->FormShowTimer.SetEnabled(false);
    news_->fade_out_timer_.SetEnabled(false);
    news_->fade_out_running_ = false;
    // The continuation is thrown away, not run; running it could load a feed or show an item after
    // the stop.
    news_->fade_out_then_ = {};
    news_->FormClose();
  }
  if (article_) {
    article_->Timer1.SetEnabled(false);
    article_->layer.Visible = false;
    if (env.invalidate) env.invalidate(article_->layer.bounds);
  }
}

bool NewsOverlay::NewsKeyDown(std::int32_t key) {
  // Until the first article has been shown, keys are left to the caller.
  if (!news_ || !article_) return false;
  return news_->NewsKeyDown(key);
}

// Guesses a place and size beside the news window, lays the page out at that size, and lets
// webDocumentComplete fit the window to the content. A position outside the feed's items does
// nothing.
void NewsOverlay::ShowArticle(std::int32_t position) {
  if (!news_) return;
  const std::vector<FeedItem>& items = news_->RSS.Items;
  if (position < 0 || position >= static_cast<std::int32_t>(items.size())) return;
  const FeedItem& item = items[static_cast<std::size_t>(position)];
  if (!article_) article_ = std::make_unique<TRssIEForm>(*this);
  TRssIEForm& a = *article_;

  const std::string page = ArticleHtml(item.Title, item.Description);
  // The length is that of the whole page, heading markup included; an image counts as large
  // whatever the length.
  const bool large = page.size() >= 1000 || text::ContainsNoCase(page, "<img");
  const std::int32_t W = HostWidth, H = HostHeight;
  const std::int32_t NL = news_->layer.bounds.left;
  const auto NW = static_cast<std::int32_t>(news_->layer.bounds.Width());

  std::int32_t top = Random(100) + 60;
  std::int32_t left = Random(50) + NL + NW + 10;
  std::int32_t height, width;
  if (large) {
    height = Random(200) + 200;
    width = Random(300) + 800;
  } else {
    top += Random(80);
    left += Random(60);
    height = Random(50) + 100;
    width = Random(200) + 400;
  }
  // If the guess runs past the right edge, the window goes close beside the news window and takes
  // what is left: with W 1280 and left 400 the width is 860.
  if (left + width > W - 20) {
    left = Random(20) + NL + NW + 10;
    width = std::abs(W - left - 20);
  } else {
    left += Random(W - left - width - 10);
  }
  if (top + height > H - 20) {
    top = Random(30) + 5;
    height = std::abs(H - top - 20);
  } else {
    top = Random(H - height - 10);
  }
  const std::int32_t room = W - NL - NW;
  // The last fitted size replaces the guess if it was wider than 500, or over 0.8 of the room
  // beside the news window: 450 of 500 counts, 300 of 1500 does not. Testing room <= 0 first keeps
  // the division from a zero divisor.
  if (ArticleSizeKnown &&
      (ArticleWidth > 500 || room <= 0 || static_cast<double>(ArticleWidth) / room > 0.8)) {
    height = ArticleHeight;
    if (top + height > H) {
      top = Random(40) + 5;
      height = H - top - Random(50);
    }
    width = ArticleWidth;
    if (left + width > W) {
      left = Random(40) + 5;
      width = W - left - Random(30);
    }
  }
  if (env.invalidate) env.invalidate(a.layer.bounds);
  a.layer.bounds = {left, top, left + width, top + height};
  a.Title = item.Title;
  a.Description = item.Description;
  a.Link = item.Link;
  a.layer.Visible = !NewsStopped;
  // While paused the article appears at full strength at once, so stepping through items by key
  // shows each without a fade.
  if (NewsPaused) {
    a.Timer1.SetEnabled(false);
    a.layer.AlphaBlendValue = kArticleAlpha;
  } else {
    a.layer.AlphaBlendValue = 0;
    a.fade_start_ = env.loop->TickCount();
    a.Timer1.SetEnabled(true);
  }
  if (env.invalidate) env.invalidate(a.layer.bounds);
  // The page is laid out at once at the first guess's size; the window is then fitted to
  // its content and the page drawn again at the fitted size when it is next composed.
  a.page_ = RenderArticle(a, width, height);
  a.page_stale_ = false;
  // An empty content size gives nothing to fit to, so the window keeps its guessed bounds.
  if (a.page_.content_width > 0 && a.page_.content_height > 0) {
    a.webDocumentComplete(a.page_.content_width, a.page_.content_height);
    // If the fit did not change the size, the page just drawn is used as it is.
    if (a.layer.bounds.Width() != a.page_.pixels.Width() ||
        a.layer.bounds.Height() != a.page_.pixels.Height())
      a.page_stale_ = true;
  }
}

ArticlePage NewsOverlay::RenderArticle(const TRssIEForm& article, std::int32_t width,
                                       std::int32_t height) {
  // A supplied renderer must return a bitmap of exactly the size asked for. ComposeOver compares
  // the sizes and would otherwise draw the page again on every composition.
  if (env.render_article) return env.render_article(article, width, height);
  return RenderArticleText(article.Title, article.Description, width, height, env.text);
}

transitions::Rect NewsOverlay::StatusLineBounds() const {
  const std::int32_t height = StatusPanel ? StatusPanel->Height : kStatusLineHeight;
  // Lies along the bottom edge: a host 1080 high and a line of 21 give a top of 1059.
  return {0, HostHeight - height, HostWidth, HostHeight};
}

void NewsOverlay::StatusChanged() {
  if (env.invalidate) env.invalidate(StatusLineBounds());
}

// Draws the news window, then the article, then the status line, so later ones lie over earlier
// ones where they overlap. Layers that are hidden, at alpha 0 or outside the area are skipped.
void NewsOverlay::ComposeOver(transitions::BitmapView surface, const transitions::Rect& area) {
  if (news_ && news_->layer.Visible && news_->layer.AlphaBlendValue > 0 &&
      !transitions::Intersect(area, news_->layer.bounds).Empty()) {
    TRSSFontForm& n = *news_;
    const auto w = static_cast<std::int32_t>(n.layer.bounds.Width());
    const auto h = static_cast<std::int32_t>(n.layer.bounds.Height());
    // The pixels are kept between calls, as a fade changes only the alpha; new lines or a new size
    // cause a redraw.
    if (n.pixels_stale_ || n.pixels_.Width() != w || n.pixels_.Height() != h) {
      n.pixels_ = RenderNewsWindow(n.Lines, w, h, env.text);
      n.pixels_stale_ = false;
    }
    ComposeLayer(surface, area, n.pixels_.View(), n.layer.bounds, n.layer.AlphaBlendValue);
  }
  if (article_ && article_->layer.Visible && article_->layer.AlphaBlendValue > 0 &&
      !transitions::Intersect(area, article_->layer.bounds).Empty()) {
    TRssIEForm& a = *article_;
    const auto w = static_cast<std::int32_t>(a.layer.bounds.Width());
    const auto h = static_cast<std::int32_t>(a.layer.bounds.Height());
    if (a.page_stale_ || a.page_.pixels.Width() != w || a.page_.pixels.Height() != h) {
      a.page_ = RenderArticle(a, w, h);
      a.page_stale_ = false;
    }
    ComposeLayer(surface, area, a.page_.pixels.View(), a.layer.bounds, a.layer.AlphaBlendValue);
  }
  if (StatusPanel && StatusPanel->Visible && !NewsStopped)
    DrawStatusLine(surface, area, StatusLineBounds(), StatusPanel->Caption, StatusPanel->FontColor,
                   env.text);
}

}  // namespace velora::news
