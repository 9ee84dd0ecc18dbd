// GStreamer players: one playbin per track, its bus read without a main loop whenever
// the show asks for the state, so no thread of ours waits on the device or the network.
// GStreamer is opened when the first player is made (gst_library.h), so a show without
// music never loads it.
#include "platform/posix/audio/gst_audio.h"

#include <thread>

#include "platform/log.h"
#include "platform/posix/audio/gst_library.h"

namespace velora::platform::posix {
namespace {

// playbin's "flags": audio only, no video or subtitles.
constexpr guint kPlayAudioOnly = 0x2;

// GStreamer, opened and initialised on the first call; nullptr when either fails.
const GstLibrary* GstReady() {
  // The lambda runs once per process and its outcome is kept: after a failure, later calls return
  // nullptr without a second log line or another try.
  static const GstLibrary* const ready = []() -> const GstLibrary* {
    const GstLibrary* gst = Gst();
    if (gst == nullptr) {
      LogError(LogArea::kMusic, "GStreamer",
               "music needs the GStreamer library, which is not installed");
      return nullptr;
    }
    GError* error = nullptr;
    const bool ok = gst->init_check(nullptr, nullptr, &error) != FALSE;
    if (error != nullptr) {
      LogError(LogArea::kMusic, "GStreamer", error->message);
      g_error_free(error);
    }
    return ok ? gst : nullptr;
  }();
  return ready;
}

// An unknown time in GStreamer reads as -1 when signed, so negatives become 0. The division drops
// the remainder: 1,999,999 ns gives 1 ms.
std::int64_t ToMilliseconds(gint64 nanoseconds) {
  return nanoseconds < 0 ? 0 : static_cast<std::int64_t>(nanoseconds / GST_MSECOND);
}

// The state changes only in Play, Stop and Poll, so what the pipeline reports takes effect when
// the show next asks for the state, position or length. The fields have no lock: the thread
// started by Stop works on the pipeline handed to it, not on the player.
class GstTrackPlayer : public MediaTrackPlayer {
 public:
  GstTrackPlayer(const GstLibrary& gst, std::string audio_sink, bool web)
      : gst_(gst), audio_sink_(std::move(audio_sink)), web_(web) {}
  ~GstTrackPlayer() override { Stop(); }

  bool Play(const std::string& file_or_address) override {
    Stop();
    const std::string uri = TrackUri(file_or_address);
    if (uri.empty()) return false;
    pipeline_ = gst_.element_factory_make("playbin", nullptr);
    if (pipeline_ == nullptr) return false;
    // A new element carries a floating reference; sinking it makes it ours, and Stop's thread
    // gives it back.
    gst_.object_ref_sink(pipeline_);
    g_object_set(pipeline_, "uri", uri.c_str(), "flags", kPlayAudioOnly, nullptr);
    if (!audio_sink_.empty()) {
      GError* error = nullptr;
      // TRUE exposes the bin's unlinked pads, so playbin can connect to it. A recoverable parse
      // error can still come with a usable bin, so the result decides, not the error.
      GstElement* sink = gst_.parse_bin_from_description(audio_sink_.c_str(), TRUE, &error);
      if (error != nullptr) g_error_free(error);
      if (sink == nullptr) {
        Stop();
        return false;
      }
      g_object_set(pipeline_, "audio-sink", sink, nullptr);
    }
    state_ = MediaState::kOpening;
    position_ = length_ = 0;
    // The change to PLAYING may finish later, so true from Play means only that the start was not
    // refused. A track that fails afterwards shows up as an error message in Poll.
    if (gst_.element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      Stop();
      return false;
    }
    return true;
  }

  void Stop() override {
    if (pipeline_ == nullptr) return;
    // Taking a network source down can wait on its connection: done aside.
    GstElement* pipeline = pipeline_;
    pipeline_ = nullptr;
    state_ = MediaState::kStopped;
    // The thread now owns the pipeline. It captures the static function table and not the player,
    // which may be destroyed meanwhile. An element must reach the NULL state before its last
    // reference goes.
    std::thread([pipeline, &gst = gst_] {
      gst.element_set_state(pipeline, GST_STATE_NULL);
      gst.object_unref(pipeline);
    }).detach();
  }

  MediaState State() override {
    Poll();
    return state_;
  }

  std::int64_t Position() override {
    Poll();
    gint64 value = 0;
    // Once the track has ended, the position set by Poll stands. A failed query keeps the last
    // known value.
    if (state_ != MediaState::kEnded && pipeline_ != nullptr &&
        gst_.element_query_position(pipeline_, GST_FORMAT_TIME, &value))
      position_ = ToMilliseconds(value);
    return position_;
  }

  std::int64_t Length() override {
    Poll();
    gint64 value = 0;
    // 0 means not known yet, so the query is repeated until it gives a length, which is then kept
    // until the next Play.
    if (length_ == 0 && pipeline_ != nullptr &&
        gst_.element_query_duration(pipeline_, GST_FORMAT_TIME, &value))
      length_ = ToMilliseconds(value);
    return length_;
  }

 private:
  std::string TrackUri(const std::string& file_or_address) const {
    if (web_) {
      gchar* scheme = g_uri_parse_scheme(file_or_address.c_str());
      if (scheme == nullptr) return "";
      // Schemes ignore case, so "HTTP" must match "http" in the list below.
      gchar* lower = g_ascii_strdown(scheme, -1);
      const std::string s = lower;
      g_free(lower);
      g_free(scheme);
      const bool known =
          s == "http" || s == "https" || s == "rtsp" || s == "mms" || s == "mmsh" || s == "rtmp";
      return known && gst_.uri_is_valid(file_or_address.c_str()) ? file_or_address : "";
    }
    GError* error = nullptr;
    gchar* uri = gst_.filename_to_uri(file_or_address.c_str(), &error);
    if (error != nullptr) g_error_free(error);
    if (uri == nullptr) return "";
    std::string result = uri;
    g_free(uri);
    return result;
  }

  // Reads what the pipeline reported since the last call.
  void Poll() {
    if (pipeline_ == nullptr) return;
    GstBus* bus = gst_.element_get_bus(pipeline_);
    while (GstMessage* message = gst_.bus_pop(bus)) {
      switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
          // Fetches the length if it is still unknown, so that the position can end on it: a track
          // of 180000 ms finishes at 180000. Length calls Poll again, which empties the bus before
          // kEnded is set.
          Length();
          position_ = length_;
          state_ = MediaState::kEnded;
          break;
        case GST_MESSAGE_ERROR: {
          GError* error = nullptr;
          gst_.message_parse_error(message, &error, nullptr);
          LogError(LogArea::kMusic, web_ ? "web player" : "media player",
                   error != nullptr ? error->message : "playback failed");
          if (error != nullptr) g_error_free(error);
          state_ = MediaState::kStopped;
          break;
        }
        case GST_MESSAGE_STATE_CHANGED:
          // Every element inside playbin reports its own changes; only those of the whole pipeline
          // count. A change still queued after the end or an error must not turn the state back to
          // kPlaying.
          if (GST_MESSAGE_SRC(message) == GST_OBJECT_CAST(pipeline_) &&
              state_ != MediaState::kEnded && state_ != MediaState::kStopped) {
            GstState now = GST_STATE_NULL;
            gst_.message_parse_state_changed(message, nullptr, &now, nullptr);
            if (now == GST_STATE_PLAYING) state_ = MediaState::kPlaying;
          }
          break;
        default:
          break;
      }
      gst_.mini_object_unref(GST_MINI_OBJECT_CAST(message));
    }
    gst_.object_unref(bus);
  }

  const GstLibrary& gst_;
  std::string audio_sink_;
  bool web_;
  GstElement* pipeline_ = nullptr;
  MediaState state_ = MediaState::kStopped;
  std::int64_t position_ = 0;
  std::int64_t length_ = 0;
};

class GstAudioPlayers : public AudioPlayers {
 public:
  explicit GstAudioPlayers(std::string audio_sink) : audio_sink_(std::move(audio_sink)) {}
  std::unique_ptr<MediaTrackPlayer> CreateMediaPlayer() override { return Create(false); }
  std::unique_ptr<MediaTrackPlayer> CreateWebPlayer() override { return Create(true); }

 private:
  std::unique_ptr<MediaTrackPlayer> Create(bool web) {
    const GstLibrary* gst = GstReady();
    if (gst == nullptr) return nullptr;
    // Only probes for the plugin, hence the immediate unref; without it every Play would fail, so
    // no player is made.
    GstElementFactory* playbin = gst->element_factory_find("playbin");
    if (playbin == nullptr) return nullptr;
    gst->object_unref(playbin);
    return std::make_unique<GstTrackPlayer>(*gst, audio_sink_, web);
  }
  std::string audio_sink_;
};

}  // namespace

std::unique_ptr<AudioPlayers> CreateGstAudioPlayers(const std::string& audio_sink) {
  return std::make_unique<GstAudioPlayers>(audio_sink);
}

}  // namespace velora::platform::posix
