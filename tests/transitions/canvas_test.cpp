// Tests of the canvas and its clip region.
#include "transitions/canvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velora::transitions {
namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own 8 x 6 canvas
// and no clip or lock carries over.
class CanvasTest : public ::testing::Test {
 protected:
  CanvasTest() : canvas_(Bitmap(8, 6)) {}

  // Which pixels carry the colour, row by row.
  std::vector<std::string> Where(TColor c) const {
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < canvas_.Image().Height(); ++y) {
      std::string row;
      for (std::int32_t x = 0; x < canvas_.Image().Width(); ++x) {
        // The match is exact, so a pixel later painted in another colour turns back into a dot.
        row += canvas_.Image().PixelColor(x, y) == c ? '#' : '.';
      }
      rows.push_back(row);
    }
    return rows;
  }

  Canvas canvas_;
};

TEST_F(CanvasTest, FillAndDrawGoThroughTheClip) {
  // Right and bottom edges are exclusive: the first rectangle covers columns 1 to 3 of rows 1 and
  // 2. The second overhangs the image, leaving only columns 6 and 7 of rows 4 and 5.
  canvas_.SetClip(Region::FromRect({1, 1, 4, 3}) | Region::FromRect({6, 4, 20, 20}));
  canvas_.Fill(0x00ff0000);
  EXPECT_EQ(Where(0x00ff0000), (std::vector<std::string>{"........", ".###....", ".###....",
                                                         "........", "......##", "......##"}));
  Bitmap picture(8, 6);
  picture.Fill(0x0000ff00);
  // Cutting at x < 3 keeps columns 1 and 2 of the first rectangle and drops the second entirely.
  canvas_.IntersectClip(Region::FromRect({0, 0, 3, 8}));
  canvas_.Draw(0, 0, picture.View());
  EXPECT_EQ(Where(0x0000ff00), (std::vector<std::string>{"........", ".##.....", ".##.....",
                                                         "........", "........", "........"}));
  // Row 5 lies outside the remaining clip, so the stretch below would draw nothing if the clip
  // stayed.
  canvas_.ClearClip();
  EXPECT_EQ(canvas_.Clip(), nullptr);
  canvas_.StretchDraw({0, 5, 8, 6}, picture.View());
  EXPECT_EQ(Where(0x0000ff00)[5], "########");
}

TEST_F(CanvasTest, IntersectWithoutClipSetsIt) {
  // A canvas without a clip counts as unbounded, so the intersection is the given region, here the
  // single pixel (2, 2).
  canvas_.IntersectClip(Region::FromRect({2, 2, 3, 3}));
  ASSERT_NE(canvas_.Clip(), nullptr);
  canvas_.FillRect({0, 0, 8, 6}, 0x00000001);
  EXPECT_EQ(Where(0x00000001)[2], "..#.....");
  EXPECT_EQ(Where(0x00000001)[3], "........");
}

TEST_F(CanvasTest, CopyRectMirrorsThroughTheClip) {
  Bitmap picture(4, 1);
  // The first byte of a pixel is blue, which TColor holds in bits 16 to 23, so a byte of 4 reads
  // back as 0x00040000.
  for (std::int32_t x = 0; x < 4; ++x) picture.Row(0)[3 * x] = static_cast<std::uint8_t>(x + 1);
  canvas_.SetClip(Region::FromRect({0, 0, 3, 1}));
  // Left greater than right mirrors the copy: column x takes source column 3 - x, so column 0 gets
  // 4 and column 2 gets 2.
  canvas_.CopyRect({4, 0, 0, 1}, picture.View(), {0, 0, 4, 1});
  EXPECT_EQ(canvas_.Image().PixelColor(0, 0), 0x00040000u);
  EXPECT_EQ(canvas_.Image().PixelColor(2, 0), 0x00020000u);
  EXPECT_EQ(canvas_.Image().PixelColor(3, 0), 0u);  // clipped away
}

TEST_F(CanvasTest, TryLockFailsWhileAnotherThreadHoldsTheLock) {
  std::mutex m;
  std::unique_lock<Canvas> held(canvas_);
  // Starting from true means the later false must have been written by the thread.
  std::atomic<bool> got{true};
  // The attempt needs a second thread because the lock is recursive and would let its holder in
  // again.
  std::thread other([&] {
    std::unique_lock<Canvas> attempt(canvas_, std::try_to_lock);
    got = attempt.owns_lock();
  });
  other.join();
  EXPECT_FALSE(got);
  // The holder may take it again.
  EXPECT_TRUE(canvas_.try_lock());
  // Each successful acquisition needs its own unlock; the other thread can enter only after both
  // are released.
  canvas_.unlock();
  held.unlock();
  std::thread after([&] {
    std::unique_lock<Canvas> attempt(canvas_, std::try_to_lock);
    got = attempt.owns_lock();
  });
  after.join();
  EXPECT_TRUE(got);
}

TEST(Canvas, MovesWithItsBitmapAndClip) {
  Canvas a(Bitmap(3, 3));
  a.SetClip(Region::FromRect({0, 0, 1, 1}));
  // The clip travels along, so the fill of b reaches only pixel (0, 0).
  Canvas b = std::move(a);
  b.Fill(0x00ffffff);
  EXPECT_EQ(b.Image().PixelColor(0, 0), 0x00ffffffu);
  EXPECT_EQ(b.Image().PixelColor(1, 1), 0u);
  // The moved-to canvas must have a working lock; the guard is destroyed before b, so it releases
  // a live object.
  std::lock_guard<Canvas> lock(b);
}

}  // namespace
}  // namespace velora::transitions
