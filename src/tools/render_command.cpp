// `velora render` and `velora sheet`: effect frames composed into PNG files.
#include "tools/render_command.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/files.h"
#include "common/text.h"
#include "slideshow/picture_loader.h"
#include "slideshow/png_writer.h"
#include "transitions/blit.h"
#include "transitions/effect_catalog.h"
#include "transitions/velorscreen.h"

namespace velora::tools {

namespace {

using transitions::Bitmap;
using transitions::Rect;
using transitions::TShowStyle;
using Args = std::vector<std::string>;

constexpr TColor kStripColor = MakeColor(0x20, 0x20, 0x20);
constexpr TColor kSheetBackground = MakeColor(0x40, 0x40, 0x40);
constexpr TColor kTextColor = MakeColor(0xFF, 0xFF, 0xFF);
// Drawn into strips kSheetStrip (20) rows high; DrawLabel cuts off what does not fit, so a larger
// font would lose its top and bottom rows.
constexpr std::int32_t kLabelPixels = 13;
// Bounds the memory of one frame: 16384 x 16384 pixels at 3 bytes each are 805,306,368 bytes.
constexpr std::int32_t kMaxSide = 16384;

// Returns the exit status 1, so a caller can report and leave in one statement: return Fail(...).
// The message may hold a second line with the usage text.
int Fail(const std::string& message) {
  std::fprintf(stderr, "velora: %s\n", message.c_str());
  return 1;
}

struct Size {
  std::int32_t w = 0;
  std::int32_t h = 0;
};

// "WxH" with both sides in 1..kMaxSide.
std::optional<Size> ParseSize(std::string_view s) {
  const std::size_t x = s.find_first_of("xX");
  // Must come before the split: npos + 1 wraps to 0, so a text without an x would be read whole as
  // the height.
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = text::ParseDecimalInt32(s.substr(0, x));
  const auto h = text::ParseDecimalInt32(s.substr(x + 1));
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide) return std::nullopt;
  return Size{*w, *h};
}

// Both ends are allowed. Blanks around the number are trimmed, so a list such as "25, 50" can be
// read entry by entry.
std::optional<std::int32_t> ParseInRange(std::string_view s, std::int32_t lo, std::int32_t hi) {
  const auto v = text::ParseDecimalInt32(text::Trim(s));
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

// Options of the form --name VALUE, and flags without a value; an unknown option or a
// missing value is an error.
struct Options {
  // Keyed by the option as typed, dashes included: "--step" maps to "4".
  std::map<std::string, std::string> values;

  bool Has(const std::string& name) const { return values.count(name) != 0; }
  // Throws std::out_of_range for an option that was not given, so ask Has first.
  const std::string& Get(const std::string& name) const { return values.at(name); }
};

// Takes the arguments in pairs: a name from `known`, then whatever follows it as the value, even a
// text that begins with dashes. `error` is set only when the result is nullopt; the callers add
// their usage text to it.
std::optional<Options> ParseOptions(const Args& args, const std::vector<std::string>& known,
                                    std::string& error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (std::find(known.begin(), known.end(), a) == known.end()) {
      error = "unknown argument '" + a + "'";
      return std::nullopt;
    }
    if (i + 1 >= args.size()) {
      error = a + " needs a value";
      return std::nullopt;
    }
    // Checked before the store below, which would otherwise let the second value silently replace
    // the first.
    if (o.Has(a)) {
      error = a + " is given twice";
      return std::nullopt;
    }
    // The increment steps over the value, so the loop's own increment lands on the next name.
    o.values[a] = args[++i];
  }
  return o;
}

// What the control needs of a window: nothing is shown, the frame is read from the
// control's paint buffer, which holds exactly what the window would show.
class GalleryHost : public transitions::ControlHost {
 public:
  // The clock stands still: Scene::Frame sets the progress by number, not by elapsed time.
  std::uint32_t TickCount() override { return 0; }
  void ProcessMessages(std::uint32_t) override {}
  // Runs the task at once on the calling thread. There is no message loop here and ProcessMessages
  // does nothing, so a task put in a queue would stay there.
  void PostToMainThread(std::function<void()> task) override { task(); }
  void InvalidateRect(const Rect&) override {}
  void Update() override {}
  // An empty view, as there is no window to draw on; Scene::Frame reads the control's paint buffer
  // instead.
  transitions::BitmapView Surface() override { return {}; }
  // The frames are composed without the animation thread, so nothing is swallowed; were
  // it, the maker of the saver reads why.
  void ReportError(std::string_view what, std::string_view reason) override {
    // A string_view need not end in a zero byte, so the lengths are passed along; the precision of
    // %.*s must be an int.
    std::fprintf(stderr, "velora: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(reason.size()), reason.data());
  }
};

// One control the size of a window, set up as the show sets up its control, with the old
// and the new picture prepared for it.
class Scene {
 public:
  // Without its thread the control composes on the calling thread, when Frame asks for it. It
  // neither takes its size from the picture nor stretches it: the bounds are the window, and the
  // loader in Prepare does the scaling to fit.
  Scene(Size size, std::int32_t step) {
    control_.Color = clBlack;
    control_.SetThreaded(false);
    control_.SetAutoSize(false);
    control_.SetBgMode(transitions::TBackgroundMode::bmNone);
    control_.SetCenter(true);
    control_.SetStretch(false);
    control_.SetStretchFine(false);
    control_.SetBounds(0, 0, size.w, size.h);
    control_.SetStep(step);
    control_.SetReverse(false);
  }

  // Prepares both pictures as the show does, one after the other (the new one may get a
  // margin that covers the old one).
  void Prepare(platform::PictureDecoder* decoder, platform::TextRenderer* text,
               const std::string& old_path, const std::string& new_path) {
    slideshow::PictureLoader loader(control_, decoder, text);
    loader.FitMode = slideshow::PictureFit::kScaleToFit;
    loader.LoadPictureFile(old_path);
    // The second load uses the same control picture, so the old one is copied out first. Clone is
    // the only way to copy a Bitmap.
    old_ = control_.Picture().Clone();
    loader.LoadPictureFile(new_path);
    new_ = control_.Picture().Clone();
  }
  // To be asked after Prepare and before Begin, which needs both pictures.
  bool Ready() const { return !old_.Empty() && !new_.Empty(); }

  // Puts the old picture on screen and starts the transition to the new one, stepped by
  // hand.
  void Begin(TShowStyle style) {
    // Runs in two halves. With style 0, which is no effect, and manual mode off, the old picture
    // is executed and painted as the starting content. Then manual mode goes on before the second
    // Execute, so the new transition waits for the progress values that Frame sets. Stop and the
    // first half also clear away what an earlier style left, which lets Sheet call this once per
    // style on the same scene.
    control_.Stop();
    control_.SetManual(false);
    control_.SetStyle(0);
    control_.SetPicture(old_);
    control_.Execute();
    control_.HandlePaint();
    control_.SetManual(true);
    control_.SetStyle(style);
    control_.SetPicture(new_);
    control_.Execute();
  }

  // The window's content at the progress. The control composes only on a change, so a
  // value it already holds is reached through a neighbour.
  const Bitmap& Frame(std::int32_t progress) {
    // If the control stands at 50, asking for 50 goes through 51 and back. At 100 the neighbour is
    // 99, since 101 would leave the range 0..100.
    if (control_.Progress() == progress) control_.SetProgress(progress == 100 ? 99 : progress + 1);
    control_.SetProgress(progress);
    control_.HandlePaint();
    // This is the control's own buffer and not a copy: write or draw it before the next call to
    // Frame or Begin, which paint into it again.
    return control_.PaintBuffer();
  }

  void End() { control_.Stop(); }

 private:
  // Declared before control_, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the host outlives the control.
  GalleryHost host_;
  transitions::TVelorscreen control_{host_};
  Bitmap old_;
  Bitmap new_;
};

// Checks that a picture file exists and decodes; the message says what is wrong.
bool CheckPicture(platform::PictureDecoder* decoder, const std::string& path, std::string& error) {
  if (files::DirectoryExists(path)) {
    error = "'" + path + "' is a folder, not a picture";
    return false;
  }
  if (!files::FileExists(path)) {
    error = "picture '" + path + "' does not exist";
    return false;
  }
  // The decoded picture is dropped and Prepare loads the file again. The extra decoding buys an
  // error text that names the file and the reason, before a folder is made or a sheet is
  // allocated.
  const slideshow::LoadedPicture p = slideshow::LoadPictureByExtension(decoder, path, 0);
  if (!p.ok) {
    error = "cannot read picture '" + path + "': " + p.error;
    return false;
  }
  return true;
}

// `error` is left alone on success and receives the writer's reason on failure.
bool WriteFrame(const std::string& path, const Bitmap& frame, std::string& error) {
  std::string why;
  if (slideshow::WritePng(path, frame.View(), &why)) return true;
  error = why;
  return false;
}

constexpr std::string_view kRenderUsage =
    "usage: velora render --style N (--progress P --out FRAME.png | --frames DIR) --from OLD "
    "--to NEW [--size WxH] [--step K]";
constexpr std::string_view kSheetUsage =
    "usage: velora sheet --from OLD --to NEW --out SHEET.png [--progress 25,50,75] "
    "[--cell WxH] [--columns C] [--step K]";

// Reads --from, --to, --step and a size option shared by both commands.
struct Common {
  std::string from, to;
  Size size;
  // Stays at 4 when --step is not given; ReadCommon only replaces it with a value from 1 to 100.
  std::int32_t step = 4;
};

// The size option has another name and default in each command: --size with 1280x720 for render,
// --cell with 192x108 for sheet. On false `c` may be partly filled and `error` holds the message.
bool ReadCommon(const Options& o, const char* size_option, Size default_size, Common& c,
                std::string& error) {
  if (!o.Has("--from") || !o.Has("--to")) {
    error = "--from and --to are required";
    return false;
  }
  c.from = o.Get("--from");
  c.to = o.Get("--to");
  c.size = default_size;
  if (o.Has(size_option)) {
    const auto s = ParseSize(o.Get(size_option));
    if (!s) {
      error = "bad size '" + o.Get(size_option) + "' for " + size_option +
              ": expected WxH, each side 1 to " + std::to_string(kMaxSide);
      return false;
    }
    c.size = *s;
  }
  if (o.Has("--step")) {
    const auto k = ParseInRange(o.Get("--step"), 1, 100);
    if (!k) {
      error = "bad step '" + o.Get("--step") + "': expected 1 to 100";
      return false;
    }
    c.step = *k;
  }
  return true;
}

// Draws text in white, clipped to the rectangle, vertically centred in it.
void DrawLabel(Bitmap& dst, platform::TextRenderer& text, const std::string& label, const Rect& r) {
  // The renderer gives a mask with one coverage byte per pixel, and the white text is blended
  // through it over what `dst` already holds. The rectangle must lie inside `dst`: the clipping
  // below is against the rectangle only, and Row checks nothing.
  platform::FontRequest font;
  font.name = "Arial";
  font.pixel_size = kLabelPixels;
  font.bold = true;
  const std::optional<platform::TextMask> mask = text.Render(label, font);
  // A label that cannot be rendered, or has no pixels, is left out and the sheet is still made.
  if (!mask || mask->width <= 0 || mask->height <= 0) return;
  const std::int32_t left = r.left + 4;
  // A mask 15 high in a strip of 20 starts (20 - 15) / 2 = 2 rows down. One 24 high gives -2 and
  // starts above the strip, which is why y0 and y1 are clipped.
  const std::int32_t top = r.top + (r.bottom - r.top - mask->height) / 2;
  const std::int32_t x0 = std::max(left, r.left), x1 = std::min(left + mask->width, r.right);
  const std::int32_t y0 = std::max(top, r.top), y1 = std::min(top + mask->height, r.bottom);
  const int cb = BlueOf(kTextColor);
  const int cg = GreenOf(kTextColor);
  const int cr = RedOf(kTextColor);
  for (std::int32_t y = y0; y < y1; ++y) {
    // Rows and columns of the mask count from its unclipped corner (left, top), so a clipped label
    // loses its edge instead of shifting.
    const std::uint8_t* m = mask->coverage.data() + static_cast<std::size_t>(y - top) * mask->width;
    std::uint8_t* d = dst.Row(y);
    for (std::int32_t x = x0; x < x1; ++x) {
      const int c = m[x - left];
      if (c == 0) continue;
      std::uint8_t* p = d + 3 * static_cast<std::ptrdiff_t>(x);
      const int nc = 255 - c;
      // Weighted mean of the old and the text colour; adding 127 rounds to nearest. White at
      // coverage 128 over 0x20 gives (32 * 127 + 255 * 128 + 127) / 255 = 144. Coverage 255 gives
      // the text colour itself, and the result stays within 0..255.
      p[0] = static_cast<std::uint8_t>((p[0] * nc + cb * c + 127) / 255);
      p[1] = static_cast<std::uint8_t>((p[1] * nc + cg * c + 127) / 255);
      p[2] = static_cast<std::uint8_t>((p[2] * nc + cr * c + 127) / 255);
    }
  }
}

// Checks the options first, then the pictures, and only then makes the folder and composes, so a
// mistyped command leaves nothing on disk.
int Render(platform::Platform& platform, const Args& args) {
  std::string error;
  const auto options = ParseOptions(
      args, {"--style", "--progress", "--from", "--to", "--out", "--frames", "--size", "--step"},
      error);
  if (!options) return Fail(error + "\n" + std::string(kRenderUsage));
  const Options& o = *options;
  if (!o.Has("--style")) return Fail("--style is required\n" + std::string(kRenderUsage));
  const auto style = ParseInRange(o.Get("--style"), 0, transitions::kStyleCount);
  if (!style)
    return Fail("bad style '" + o.Get("--style") + "': expected 0 (no effect) to " +
                std::to_string(transitions::kStyleCount));
  const bool single = o.Has("--out"), frames = o.Has("--frames");
  // Equal means both or neither were given. From here on exactly one of the two forms is in use,
  // and `single` alone tells which.
  if (single == frames)
    return Fail("give either --out with --progress, or --frames\n" + std::string(kRenderUsage));
  // --progress must be present with --out and absent with --frames, where the values come from the
  // step.
  if (single != o.Has("--progress"))
    return Fail(std::string(single ? "--out needs --progress" : "--progress goes with --out") +
                "\n" + std::string(kRenderUsage));
  std::int32_t progress = 0;
  if (single) {
    const auto p = ParseInRange(o.Get("--progress"), 0, 100);
    if (!p) return Fail("bad progress '" + o.Get("--progress") + "': expected 0 to 100");
    progress = *p;
  }
  Common c;
  if (!ReadCommon(o, "--size", Size{1280, 720}, c, error))
    return Fail(error + "\n" + std::string(kRenderUsage));

  platform::PictureDecoder* decoder = platform.pictures.get();
  if (!CheckPicture(decoder, c.from, error) || !CheckPicture(decoder, c.to, error))
    return Fail(error);

  std::string folder;
  if (frames) {
    folder = o.Get("--frames");
    std::error_code ec;
    // The error code overload does not throw, and its result is not looked at: what counts is
    // whether the folder is there afterwards, be it new or old.
    std::filesystem::create_directories(files::U8Path(folder), ec);
    if (!files::DirectoryExists(folder)) return Fail("cannot make the folder '" + folder + "'");
  }

  Scene scene(c.size, c.step);
  scene.Prepare(decoder, platform.text.get(), c.from, c.to);
  if (!scene.Ready()) return Fail("cannot prepare the pictures");
  scene.Begin(*style);
  if (single) {
    if (!WriteFrame(o.Get("--out"), scene.Frame(progress), error)) return Fail(error);
  } else {
    std::int32_t index = 0;
    // Writes before testing for the end, so 100 is included. The step is cut at 100: K = 30 gives
    // 0, 30, 60, 90, 100 as frame-000 to frame-004. K = 1 gives 101 files, the last being
    // frame-100, so three digits are enough.
    for (std::int32_t p = 0;; p = std::min(p + c.step, 100), ++index) {
      char name[32];
      std::snprintf(name, sizeof name, "frame-%03d.png", index);
      const std::string path = files::PathToU8(files::U8Path(folder) / name);
      if (!WriteFrame(path, scene.Frame(p), error)) return Fail(error);
      if (p == 100) break;
    }
  }
  scene.End();
  return 0;
}

// Settles the whole layout in numbers before a picture is read, then lets one scene play the
// styles in turn and copies their frames into a single bitmap, written at the end.
int Sheet(platform::Platform& platform, const Args& args) {
  std::string error;
  const auto options = ParseOptions(
      args, {"--from", "--to", "--out", "--progress", "--cell", "--columns", "--step"}, error);
  if (!options) return Fail(error + "\n" + std::string(kSheetUsage));
  const Options& o = *options;
  if (!o.Has("--out")) return Fail("--out is required\n" + std::string(kSheetUsage));
  Common c;
  if (!ReadCommon(o, "--cell", Size{192, 108}, c, error))
    return Fail(error + "\n" + std::string(kSheetUsage));

  std::vector<std::int32_t> progress{25, 50, 75};
  if (o.Has("--progress")) {
    progress.clear();
    std::string_view list = o.Get("--progress");
    // Cuts one entry per round from the front of the view; without a further comma, substr(0,
    // npos) takes the rest and the loop ends. Order and duplicates are kept, and at least one
    // value results, so `n` below is 1 or more.
    while (true) {
      const std::size_t comma = list.find(',');
      const auto p = ParseInRange(list.substr(0, comma), 0, 100);
      if (!p)
        return Fail("bad progress list '" + o.Get("--progress") +
                    "': expected values 0 to 100 separated by commas");
      progress.push_back(*p);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    if (progress.size() > 10) return Fail("at most 10 progress values");
  }
  std::int32_t columns = 4;
  if (o.Has("--columns")) {
    const auto k = ParseInRange(o.Get("--columns"), 1, transitions::kStyleCount);
    if (!k)
      return Fail("bad column count '" + o.Get("--columns") + "': expected 1 to " +
                  std::to_string(transitions::kStyleCount));
    columns = *k;
  }

  const auto n = static_cast<std::int32_t>(progress.size());
  // With the defaults a tile is 3 * 192 + 2 * 2 = 580 wide, and the sheet 8 + 4 * 588 = 2360.
  const std::int64_t tile_w = std::int64_t{n} * c.size.w + (n - 1) * kSheetCellGap;
  // Division rounded up, so a last row that is only partly filled still counts: 172 styles in 5
  // columns need (172 + 4) / 5 = 35 rows.
  const std::int32_t rows = (transitions::kStyleCount + columns - 1) / columns;
  const std::int64_t width = kSheetGap + columns * (tile_w + kSheetGap);
  const std::int64_t height =
      kSheetStrip + kSheetGap + std::int64_t{rows} * (kSheetStrip + c.size.h + kSheetGap);
  // The sides are 64-bit because even two sides of 65535 multiply to 4,294,836,225, more than a
  // signed 32-bit integer holds. Once past this check both sides can be cast to int32, and the
  // pixels take about 1.2 billion bytes at most.
  if (width > 65535 || height > 65535 || width * height > std::int64_t{400} * 1000 * 1000)
    return Fail("the sheet would be " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels: choose smaller cells or another column count");

  platform::PictureDecoder* decoder = platform.pictures.get();
  if (!CheckPicture(decoder, c.from, error) || !CheckPicture(decoder, c.to, error))
    return Fail(error);

  // The pictures are prepared once, at the cell size, and serve for every style.
  Scene scene(c.size, c.step);
  scene.Prepare(decoder, platform.text.get(), c.from, c.to);
  if (!scene.Ready()) return Fail("cannot prepare the pictures");

  Bitmap sheet(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  // The gaps between tiles and cells are not drawn later; they are this colour showing through.
  sheet.Fill(kSheetBackground);
  const Rect title{0, 0, static_cast<std::int32_t>(width), kSheetStrip};
  transitions::FillRect(sheet.View(), title, kStripColor);
  std::string caption = "Effects 1 to " + std::to_string(transitions::kStyleCount) + " at progress";
  for (std::int32_t i = 0; i < n; ++i) caption += (i ? ", " : " ") + std::to_string(progress[i]);
  DrawLabel(sheet, *platform.text, caption + " (left to right)", title);

  for (TShowStyle style = 1; style <= transitions::kStyleCount; ++style) {
    // Styles count from 1, places from 0. With 4 columns and default cells, style 6 is in column 1
    // of row 1: left = 8 + 588 = 596, top = 28 + 136 = 164.
    const std::int32_t col = (style - 1) % columns, row = (style - 1) / columns;
    const auto left = static_cast<std::int32_t>(kSheetGap + col * (tile_w + kSheetGap));
    const std::int32_t top = kSheetStrip + kSheetGap + row * (kSheetStrip + c.size.h + kSheetGap);
    const Rect strip{left, top, left + static_cast<std::int32_t>(tile_w), top + kSheetStrip};
    transitions::FillRect(sheet.View(), strip, kStripColor);
    DrawLabel(sheet, *platform.text,
              std::to_string(style) + "  " + std::string(transitions::EffectOf(style).name), strip);
    scene.Begin(style);
    for (std::int32_t i = 0; i < n; ++i) {
      // Copied into the sheet within the same round, because the next Frame call reuses the buffer
      // behind this reference.
      const Bitmap& frame = scene.Frame(progress[i]);
      // Cells are one width plus the cell gap apart: at the default size the third starts 2 * 194
      // = 388 pixels right of the tile's edge.
      const std::int32_t x = left + i * (c.size.w + kSheetCellGap);
      transitions::Draw(sheet.View(), x, top + kSheetStrip, frame.View());
    }
    scene.End();
  }
  if (!WriteFrame(o.Get("--out"), sheet, error)) return Fail(error);
  return 0;
}

// The commands report what went wrong instead of letting an exception end the program.
int Guarded(const std::function<int()>& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace

// Capturing by reference is enough, as Guarded runs the lambda before it returns.
int RenderCommand(platform::Platform& platform, const Args& args) {
  return Guarded([&] { return Render(platform, args); });
}

int SheetCommand(platform::Platform& platform, const Args& args) {
  return Guarded([&] { return Sheet(platform, args); });
}

}  // namespace velora::tools
