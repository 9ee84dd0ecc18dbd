// The news overlay: the feed list, the timed cycle through items and feeds, the news
// window (the headline list) and the article window beside it. Both windows are layers
// over the show window: rectangles with an alpha value that the show composes over its
// own frame. Downloads run on the network service's thread; everything here runs on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/saver_settings.h"
#include "host/settings_store.h"
#include "news/feed_reader.h"
#include "news/news_layers.h"
#include "platform/common/timer.h"
#include "platform/event_loop.h"
#include "platform/network.h"
#include "platform/text.h"
#include "slideshow/fullscreen_form.h"
#include "transitions/rect.h"

namespace velora::news {

// A translucent rectangle over the show window.
struct NewsLayer {
  transitions::Rect bounds{};
  std::int32_t AlphaBlendValue = 0;  // 0 invisible .. 255 opaque
  bool Visible = false;
};

// The help text of the status line while the overlay is paused.
inline constexpr std::string_view kPauseHelpText =
    "  Pause scrolling: press spacebar to continue.  [UP key: Previous item;  DOWN: Next "
    "item; LEFT: Previous RSS feed; RIGHT: Next RSS feed]";

// What the overlay needs from the program around it.
struct NewsEnvironment {
  // The platform's; never null.
  platform::EventLoop* loop = nullptr;
  platform::Network* network = nullptr;  // without downloads no feed is fetched
  const host::SettingsStore* store = nullptr;
  host::TSaverSetting* settings = nullptr;
  // Opens a web address in the user's browser.
  std::function<void(const std::string& url)> open_link;
  // The area of a layer changed and must be composed again.
  std::function<void(const transitions::Rect& area)> invalidate;
  // Draws the text of the layers; null: the layers are drawn without text.
  platform::TextRenderer* text = nullptr;
  // Draws the article window's page at a size and gives the size of its content;
  // empty: the page's text without markup through `text`.
  std::function<ArticlePage(const class TRssIEForm& article, std::int32_t width,
                            std::int32_t height)>
      render_article;
};

class NewsOverlay;

// The article window's page: the title as a centred heading with the hint to press
// Enter under it, then the description, both as the feed gives them.
std::string ArticleHtml(std::string_view title, std::string_view description);

// The article window: the current item's title and text beside the headline list.
class TRssIEForm {
 public:
  explicit TRssIEForm(NewsOverlay& overlay);

  NewsLayer layer;
  // The item shown and its link (the link the Enter key opens).
  std::string Title;
  std::string Description;
  std::string Link;
  platform::Timer Timer1;  // the fade-in

  // Fits the window to its content's size, as the page completes.
  void webDocumentComplete(std::int32_t content_width, std::int32_t content_height);

 private:
  friend class NewsOverlay;
  friend class TRSSFontForm;
  NewsOverlay& overlay_;
  std::uint32_t fade_start_ = 0;
  // The page as last drawn; drawn again when the item or the size changes.
  ArticlePage page_;
  bool page_stale_ = true;
};

// The news window: the headline list, its cycle and its keys.
class TRSSFontForm {
 public:
  static constexpr std::int32_t kDesignedWidth = 385;
  static constexpr std::int32_t kDesignedHeight = 300;
  static constexpr std::int32_t kFadeInAlpha = 190;

  TRSSFontForm(NewsOverlay& overlay, std::int32_t screen_width);

  // Cycle state.
  std::int32_t FeedIndex = 0;
  std::int32_t ItemIndex = 0;
  std::int32_t Ticks = 0;
  bool Loading = false;
  std::string FeedName;
  std::int32_t LeftRange = 10;
  platform::Timer Timer1;  // the news cycle
  std::int32_t Timer1Tag = 0;
  platform::Timer FormShowTimer;  // the fade-in
  std::int32_t Tag = kDesignedHeight;

  NewsLayer layer;
  // The lines of the headline list, each opening with its style tag.
  std::vector<std::string> Lines;
  // The feed on show.
  Feed RSS;

  void StartFeeds();
  void LoadFeed(std::int32_t position);
  void Timer1Timer();
  void ShowItem(std::int32_t position);
  // Out: fades to invisible, then runs `then`. In: places anew and starts the fade-in.
  void FadeNews(bool out, std::function<void()> then = {});
  void FormShowTimerTimer();
  bool NewsKeyDown(std::int32_t key);
  void FormClose();

  // True while a fade-out runs (its continuation not yet run).
  bool FadingOut() const { return static_cast<bool>(fade_out_then_) || fade_out_running_; }

 private:
  friend class NewsOverlay;
  void FeedArrived(std::uint64_t generation, bool ok, Feed feed);
  void NextFeed();
  void FadeArticleOut(std::function<void()> then);
  void FadeOutStep();
  void Invalidate();

  NewsOverlay& overlay_;
  std::unique_ptr<platform::HttpTransfer> transfer_;
  std::uint64_t generation_ = 0;
  // Lets tasks posted by a download know whether this form still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  platform::Timer fade_out_timer_;
  bool fade_out_running_ = false;
  bool article_fading_ = false;
  std::uint32_t fade_start_ = 0;
  std::int32_t fade_from_ = 0;
  std::function<void()> fade_out_then_;
  // The window's pixels as last drawn; drawn again when the lines or the size change.
  transitions::Bitmap pixels_;
  bool pixels_stale_ = true;

 public:
  ~TRSSFontForm();
};

// The overlay's shared state and its start and stop, as the show calls them.
class NewsOverlay {
 public:
  explicit NewsOverlay(NewsEnvironment environment);
  ~NewsOverlay();

  // Starts the overlay over a host of the given size; `panel` is its status line.
  void StartNews(std::int32_t host_width, std::int32_t host_height, std::int32_t screen_width,
                 slideshow::StatusLine* panel, std::uint32_t first_delay_ms);
  void StopNews();
  bool NewsKeyDown(std::int32_t key);

  void BuildFeedList();
  bool IsFeedUsed(const std::string& name) const;

  // The overlay's windows; null until first needed.
  TRSSFontForm* NewsForm() { return news_.get(); }
  TRssIEForm* ArticleForm() { return article_.get(); }
  // Shows the item at a position in the article window (creating it when needed).
  void ShowArticle(std::int32_t position);

  // Composes the visible layers and the status line over the show's frame, inside
  // `area` only.
  void ComposeOver(transitions::BitmapView surface, const transitions::Rect& area);
  // Where the status line lies over the host.
  transitions::Rect StatusLineBounds() const;
  // The status line's caption or visibility changed.
  void StatusChanged();
  ArticlePage RenderArticle(const TRssIEForm& article, std::int32_t width, std::int32_t height);

  NewsEnvironment env;
  std::int32_t HostWidth = 0;
  std::int32_t HostHeight = 0;
  std::int32_t ScreenWidth = 0;
  slideshow::StatusLine* StatusPanel = nullptr;
  std::int64_t StatusPanelTag = 0;
  bool NewsStopped = false;
  bool NewsPaused = false;
  bool ArticleSizeKnown = false;
  std::int32_t ArticleWidth = 0;
  std::int32_t ArticleHeight = 0;

 private:
  std::unique_ptr<TRSSFontForm> news_;
  std::unique_ptr<TRssIEForm> article_;
};

}  // namespace velora::news
