// velora render and velora sheet, run as a user would, on pictures of one colour each.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "support/process.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/posix/pictures/posix_pictures.h"
#include "tools/render_command.h"

namespace {

namespace fs = std::filesystem;
using velora::platform::DecodedPicture;

using velora::testing::Outcome;
using velora::testing::Quote;

// The arguments go in as one string, so callers must quote each path themselves, as P() does; the
// tool's own path is quoted here.
Outcome Tool(const std::string& arguments) {
  return velora::testing::RunCommand(Quote(VELORA_TOOL_PATH) + " " + arguments);
}

struct Rgb {
  int r, g, b;
  // ASSERT_EQ and EXPECT_NE on colours both need this; the comparison is exact in each channel,
  // with no tolerance for rounding.
  bool operator==(const Rgb&) const = default;
};
// GoogleTest finds this operator when it prints a failed comparison; without it a colour would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The two colours differ from each other in every channel, and red and blue differ within each, so
// swapped channels cannot pass as a match.
constexpr Rgb kOld{200, 30, 40};
constexpr Rgb kNew{20, 180, 90};
// With 160 columns the reveal edge at 25 and 50 percent falls on whole columns, 40 and 80. The
// 16:9 shape matches the 1280x720 default too.
constexpr int kW = 160, kH = 90;

class GalleryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs for every test, so each one works in its own randomly named directory and runs
    // side by side do not overwrite each other's pictures.
    root_ =
        fs::temp_directory_path() / ("velora-gallery-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
    // Pictures of the output's size, so that fitting them changes no pixel.
    WritePpm("old.ppm", kW, kH, kOld);
    WritePpm("new.ppm", kW, kH, kNew);
  }
  // This also runs after a failed assertion in the test body, so the output of a failing test is
  // gone afterwards.
  void TearDown() override { fs::remove_all(root_); }

  void WritePpm(const std::string& name, int w, int h, Rgb c) {
    // A binary PPM header is the magic number, the size and the largest channel value, then a
    // single whitespace byte; the pixel bytes must follow that newline directly.
    std::string bytes = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; ++i) {
      // A value above 127, such as 200, may not fit a signed char, but the conversion keeps its
      // low eight bits, which is the byte the file needs.
      bytes += static_cast<char>(c.r);
      bytes += static_cast<char>(c.g);
      bytes += static_cast<char>(c.b);
    }
    ASSERT_TRUE(velora::files::WriteFileAtomic((root_ / name).string(), bytes));
  }
  // Quoted for the command line only; code that opens or checks a file itself uses root_ / name,
  // since the quotes would become part of the name.
  std::string P(const std::string& name) const { return Quote((root_ / name).string()); }
  std::string Pictures() const { return "--from " + P("old.ppm") + " --to " + P("new.ppm"); }

  // The PNG file as the platform's decoder reads it.
  DecodedPicture Read(const std::string& name) {
    auto decoder = velora::platform::posix::CreatePosixPictureDecoder();
    const velora::platform::DecodeResult r = decoder->Decode((root_ / name).string(), {});
    // The ASSERT macros return without a value and so cannot be used in this function. After a
    // failed decode the test goes on with whatever picture the result holds, which is why callers
    // assert the size before they look at pixels.
    EXPECT_TRUE(r.ok) << name << ": " << r.error;
    EXPECT_EQ(r.picture.format, "png");
    return r.picture;
  }
  static Rgb At(const DecodedPicture& p, int x, int y) {
    // Rows are stride bytes apart, which may exceed 3 * width, so the row offset must not be
    // computed from the width. Pixel (2, 1) starts at byte stride + 6. Nothing checks the range: x
    // and y must lie inside the picture.
    const std::uint8_t* px = p.pixels.data() + static_cast<std::size_t>(y) * p.stride + 3 * x;
    // The decoder's pixels are stored blue, green, red, so the order is reversed here.
    return {px[2], px[1], px[0]};
  }
  // Every pixel of columns [x0, x1) of the picture is the colour.
  static void ExpectColumns(const DecodedPicture& p, int x0, int x1, Rgb c,
                            const std::string& what) {
    // The assertion leaves this helper at the first wrong pixel, giving one message instead of
    // thousands, but the calling test continues. An empty range, x0 == x1, checks nothing; the
    // cases at progress 0 and 100 rely on that.
    for (int y = 0; y < p.height; ++y)
      for (int x = x0; x < x1; ++x) ASSERT_EQ(At(p, x, y), c) << what << " at " << x << "," << y;
  }

  fs::path root_;
};

// Style 5 reveals the new picture from the left: at progress p its first W * p / 100
// columns show it, the rest still the old picture. Style 0 is no effect.
struct FrameCase {
  int style;
  int progress;
  // For style 5 at progress 25 this is 160 * 25 / 100 = 40, so columns 0 to 39 are new and 40 to
  // 159 old.
  int new_columns;  // columns from the left that show the new picture
};

class RenderFrameTest : public GalleryTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RenderFrameTest, ShowsTheNewPictureWhereTheEffectHasReached) {
  const FrameCase c = GetParam();
  const Outcome o = Tool("render --style " + std::to_string(c.style) + " --progress " +
                         std::to_string(c.progress) + " " + Pictures() + " --out " + P("f.png") +
                         " --size " + std::to_string(kW) + "x" + std::to_string(kH));
  ASSERT_EQ(o.exit_code, 0) << o.output;
  const DecodedPicture p = Read("f.png");
  // The size has to be fatal: the column checks below run up to kW whatever the picture's real
  // width is, and would read outside a smaller one.
  ASSERT_EQ(p.width, kW);
  ASSERT_EQ(p.height, kH);
  // The two ranges meet at new_columns and together cover the full width, so every pixel of the
  // frame is checked.
  ExpectColumns(p, 0, c.new_columns, kNew, "new");
  ExpectColumns(p, c.new_columns, kW, kOld, "old");
}

// Style 118 is tested only at its two ends, where the frame is wholly one picture. Style 0 shows
// the new picture in full even at progress 30.
INSTANTIATE_TEST_SUITE_P(Frames, RenderFrameTest,
                         ::testing::Values(FrameCase{5, 50, kW / 2}, FrameCase{5, 0, 0},
                                           FrameCase{5, 100, kW}, FrameCase{5, 25, kW / 4},
                                           FrameCase{118, 0, 0}, FrameCase{118, 100, kW},
                                           FrameCase{0, 30, kW}));

TEST_F(GalleryTest, RenderKeepsTheDefaultWindowSize) {
  const Outcome o = Tool("render --style 5 --progress 50 " + Pictures() + " --out " + P("d.png"));
  ASSERT_EQ(o.exit_code, 0) << o.output;
  const DecodedPicture p = Read("d.png");
  EXPECT_EQ(p.width, 1280);
  EXPECT_EQ(p.height, 720);
  // Both pictures are scaled up to fill the window; the reveal stands at its middle.
  EXPECT_EQ(At(p, 639, 360), kNew);
  // Half of 1280 is 640, so column 639 is the last new one and column 640 the first old one.
  EXPECT_EQ(At(p, 640, 360), kOld);
}

TEST_F(GalleryTest, FramesCoverTheWholeTransitionAtTheStep) {
  const Outcome o = Tool("render --style 5 " + Pictures() + " --frames " + P("frames") +
                         " --step 4 --size " + std::to_string(kW) + "x" + std::to_string(kH));
  ASSERT_EQ(o.exit_code, 0) << o.output;
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(root_ / "frames"))
    names.push_back(item.path().filename().string());
  // Directory iteration has no defined order. The frame numbers are padded to three digits, so
  // sorting by name gives frame order and names[k] is frame k.
  std::sort(names.begin(), names.end());
  // Progress 0 to 100 in steps of 4 gives 100 / 4 + 1 = 26 frames. This is fatal because names is
  // indexed up to 25 below.
  ASSERT_EQ(names.size(), 26u);
  EXPECT_EQ(names.front(), "frame-000.png");
  EXPECT_EQ(names.back(), "frame-025.png");
  // Frame k is progress 4k: the new picture covers W * 4k / 100 columns, rounded.
  for (int k : {0, 1, 12, 25}) {
    const DecodedPicture p = Read("frames/" + names[k]);
    // For k = 12 this is (7680 + 50) / 100 = 77, where plain truncation of 76.8 would give 76; for
    // k = 1, 6.4 becomes 6.
    const int edge = (kW * 4 * k + 50) / 100;  // to the nearest column
    ExpectColumns(p, 0, edge, kNew, names[k]);
    ExpectColumns(p, edge, kW, kOld, names[k]);
  }
}

TEST_F(GalleryTest, FramesEndAtOneHundredWhenTheStepDoesNotDivideIt) {
  const Outcome o =
      Tool("render --style 5 " + Pictures() + " --frames " + P("f") + " --step 30 --size 48x27");
  ASSERT_EQ(o.exit_code, 0) << o.output;
  // 0, 30, 60, 90 and 100.
  EXPECT_TRUE(fs::exists(root_ / "f" / "frame-004.png"));
  // The last step is shortened from 90 to 100 and nothing follows it, so five frames end at number
  // 004.
  EXPECT_FALSE(fs::exists(root_ / "f" / "frame-005.png"));
  ExpectColumns(Read("f/frame-004.png"), 0, 48, kNew, "last frame");
}

TEST_F(GalleryTest, SheetHasEveryStyleInItsCells) {
  // These must agree with the --cell, --columns and --progress values in the command below; n is
  // the number of progress values, one cell for each.
  const int cw = 48, ch = 27, columns = 8, n = 2;
  const Outcome o = Tool("sheet " + Pictures() + " --out " + P("sheet.png") +
                         " --progress 0,100 --cell 48x27 --columns 8");
  ASSERT_EQ(o.exit_code, 0) << o.output;
  using namespace velora::tools;
  const int tile_w = n * cw + (n - 1) * kSheetCellGap;
  // Rounded up: (172 + 7) / 8 = 22 rows, the last of them only half full with 4 styles.
  const int rows = (172 + columns - 1) / columns;
  const DecodedPicture p = Read("sheet.png");
  // One gap stands before the first tile and one after each tile. Vertically, the sheet has a
  // strip of its own at the top and each row adds another above its cells.
  ASSERT_EQ(p.width, kSheetGap + columns * (tile_w + kSheetGap));
  ASSERT_EQ(p.height, kSheetStrip + kSheetGap + rows * (kSheetStrip + ch + kSheetGap));
  // Every style's second cell is all the new picture (progress 100); its first (progress
  // 0) shows the old one in the middle (some styles copy edge strips at once).
  for (int style = 1; style <= 172; ++style) {
    // Styles count from 1, hence the style - 1: style 9 gives column 8 % 8 = 0 and row 8 / 8 = 1,
    // the start of the second row.
    const int left = kSheetGap + (style - 1) % columns * (tile_w + kSheetGap);
    // The final kSheetStrip skips the tile's own strip, so top is the first row of picture and top
    // - 1 still belongs to the strip.
    const int top = kSheetStrip + kSheetGap +
                    (style - 1) / columns * (kSheetStrip + ch + kSheetGap) + kSheetStrip;
    ASSERT_EQ(At(p, left + cw / 2, top + ch / 2), kOld) << "style " << style;
    for (int y : {top, top + ch / 2, top + ch - 1})
      for (int x : {left + cw + kSheetCellGap, left + 2 * cw + kSheetCellGap - 1})
        ASSERT_EQ(At(p, x, y), kNew) << "style " << style << " at " << x << "," << y;
    // The gap between the cells and the strip above them are not picture.
    EXPECT_NE(At(p, left + cw, top + ch / 2), kOld) << "style " << style;
    EXPECT_NE(At(p, left + cw / 2, top - 1), kOld) << "style " << style;
  }
}

// Bad input ends with a message and exit code 1, and writes nothing.
struct ErrorCase {
  // Used as the test's name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // The test body also replaces {DIR}, {MISSING}, {BROKEN} and {OLD}; a new placeholder needs its
  // own replace call there.
  std::string arguments;  // {P} stands for the pictures, {OUT} for the output
  // Matched as a substring anywhere in the tool's output, so a distinctive part of the message is
  // enough.
  const char* message;
};

class GalleryErrorTest : public GalleryTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(GalleryErrorTest, FailsWithAClearMessage) {
  WritePpm("short.ppm", 10, 10, kOld);
  std::string bytes = velora::files::ReadWholeFile((root_ / "short.ppm").string()).value();
  // The header takes 13 bytes, so 40 bytes leave 27 for pixels: 9 of the 100 it promises. The file
  // exists and starts correctly, which separates an unreadable picture from a missing one.
  ASSERT_TRUE(velora::files::WriteFileAtomic((root_ / "broken.ppm").string(), bytes.substr(0, 40)));
  std::string args = GetParam().arguments;
  auto replace = [&](const std::string& from, const std::string& to) {
    // Repeats until no occurrence is left, so a replacement must never contain its own placeholder
    // or the loop would not end.
    for (std::size_t at; (at = args.find(from)) != std::string::npos;)
      args.replace(at, from.size(), to);
  };
  replace("{P}", Pictures());
  replace("{OUT}", P("out.png"));
  replace("{DIR}", P("dir"));
  replace("{MISSING}", P("missing.ppm"));
  replace("{BROKEN}", P("broken.ppm"));
  replace("{OLD}", P("old.ppm"));
  const Outcome o = Tool(args);
  EXPECT_EQ(o.exit_code, 1) << o.output;
  EXPECT_NE(o.output.find(GetParam().message), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(root_ / "out.png"));
  // The frames directory must not appear either, so the tool has to check its input before
  // creating it.
  EXPECT_FALSE(fs::exists(root_ / "dir"));
}

// In value_missing the --progress option is absent as well, so that case also fixes which
// complaint comes first: the missing value of --out.
INSTANTIATE_TEST_SUITE_P(
    Errors, GalleryErrorTest,
    ::testing::Values(
        ErrorCase{"style_173", "render --style 173 --progress 50 {P} --out {OUT}", "bad style"},
        ErrorCase{"style_negative", "render --style -1 --progress 50 {P} --out {OUT}", "bad style"},
        ErrorCase{"style_text", "render --style five --progress 50 {P} --out {OUT}", "bad style"},
        ErrorCase{"progress_101", "render --style 5 --progress 101 {P} --out {OUT}",
                  "bad progress"},
        ErrorCase{"progress_negative", "render --style 5 --progress -1 {P} --out {OUT}",
                  "bad progress"},
        ErrorCase{"missing_picture",
                  "render --style 5 --progress 50 --from {MISSING} --to {OLD} --out {OUT}",
                  "does not exist"},
        ErrorCase{"unreadable_picture",
                  "render --style 5 --progress 50 --from {OLD} --to {BROKEN} --out {OUT}",
                  "cannot read picture"},
        ErrorCase{"missing_picture_frames",
                  "render --style 5 --from {MISSING} --to {OLD} --frames {DIR}", "does not exist"},
        ErrorCase{"bad_size", "render --style 5 --progress 50 {P} --out {OUT} --size 0x10",
                  "bad size"},
        ErrorCase{"size_without_height",
                  "render --style 5 --progress 50 {P} --out {OUT} --size 640", "bad size"},
        ErrorCase{"bad_step", "render --style 5 {P} --frames {DIR} --step 0", "bad step"},
        ErrorCase{"no_style", "render --progress 50 {P} --out {OUT}", "--style is required"},
        ErrorCase{"no_progress", "render --style 5 {P} --out {OUT}", "--out needs --progress"},
        ErrorCase{"no_to", "render --style 5 --progress 50 --from {OLD} --out {OUT}",
                  "--from and --to are required"},
        ErrorCase{"value_missing", "render --style 5 {P} --out", "--out needs a value"},
        ErrorCase{"unknown_option", "render --style 5 --progress 5 {P} --out {OUT} --fast",
                  "unknown argument '--fast'"},
        ErrorCase{"both_outputs", "render --style 5 --progress 5 {P} --out {OUT} --frames {DIR}",
                  "either --out"},
        ErrorCase{"sheet_no_out", "sheet {P}", "--out is required"},
        ErrorCase{"sheet_progress_101", "sheet {P} --out {OUT} --progress 25,101",
                  "bad progress list"},
        ErrorCase{"sheet_empty_progress", "sheet {P} --out {OUT} --progress 25,,75",
                  "bad progress list"},
        ErrorCase{"sheet_bad_cell", "sheet {P} --out {OUT} --cell 10x", "bad size"},
        ErrorCase{"sheet_missing_picture", "sheet --from {OLD} --to {MISSING} --out {OUT}",
                  "does not exist"},
        ErrorCase{"sheet_too_large", "sheet {P} --out {OUT} --cell 4000x4000",
                  "the sheet would be"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
