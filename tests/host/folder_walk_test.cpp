// Tests of the walk over a folder of pictures: its order, its sub-folders, what it passes
// over and why, links, and that it lists one folder per step.
#include "host/folder_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/files.h"

namespace velora::host {
namespace {

namespace fs = std::filesystem;

// Runs FolderWalk over small trees in the temporary folder and compares the paths it finds, passes
// over or cannot read with expected lists. The fixture makes a fresh root per test, Make fills it,
// and WalkAll steps a walk to its end with the same root and delimiter that P uses to write the
// expected paths. Tests that look between steps, at a missing root or at a stop flag drive the
// walk themselves. The stop flag and the passed-over list are set before the first Step.
struct NameCase {
  const char* name;
  bool picture;
};

class PictureNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PictureNameTest, ByTheExtensionInAnyCase) {
  EXPECT_EQ(IsPictureFileName(GetParam().name), GetParam().picture) << GetParam().name;
}

// The last dot decides: "photo.jpg.part" ends in ".part" and is refused, and "jpg" has no dot at
// all. ".jpg" must count, although std::filesystem::path::extension gives an empty extension for
// it.
INSTANTIATE_TEST_SUITE_P(Names, PictureNameTest,
                         ::testing::Values(NameCase{"a.jpg", true}, NameCase{"A.JPEG", true},
                                           NameCase{"b.Png", true}, NameCase{"c.webp", true},
                                           NameCase{"d.heic", true}, NameCase{"e.tiff", true},
                                           NameCase{"f.bmp", true}, NameCase{"g.ppm", true},
                                           NameCase{"h.tga", true}, NameCase{"notes.txt", false},
                                           NameCase{"movie.mp4", false}, NameCase{"jpg", false},
                                           NameCase{"photo.jpg.part", false},
                                           NameCase{"photo.", false}, NameCase{".jpg", true},
                                           NameCase{"archive.jpgxyz", false}));

// A tree in a temporary folder; names end in "/" for folders.
class FolderWalkTest : public ::testing::Test {
 protected:
  FolderWalkTest() {
    static std::atomic<int> serial{0};
    // The serial keeps fixtures of one process apart; the test's name does so for processes
    // running different tests at once, whose serials both start at 0. The name may remain from an
    // earlier run, so the folder is removed before it is made.
    root_ = fs::temp_directory_path() /
            ("velora-walk-test-" + std::to_string(serial++) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    prefix_ = files::PathToU8(root_) + kDelimiter;
  }
  ~FolderWalkTest() override {
    // The overload with an error code does not report a failed removal by throwing, which in a
    // destructor would end the test program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  static constexpr char kDelimiter = static_cast<char>(fs::path::preferred_separator);

  void Make(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const fs::path p = root_ / fs::path(name).make_preferred();
      if (std::string(name).back() == '/') {
        fs::create_directories(p);
      } else {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
      }
    }
  }
  // The path of a name under the root as the walk writes it.
  std::string P(const std::string& relative) {
    std::string r = relative;
    for (char& c : r)
      if (c == '/') c = kDelimiter;
    return prefix_ + r;
  }
  std::vector<std::string> WalkAll(bool subfolders, std::vector<PassedOver>* passed = nullptr) {
    FolderWalk walk(files::PathToU8(root_), subfolders, kDelimiter);
    walk.passed_over = passed;
    std::vector<std::string> found;
    // Step adds to found and answers false once nothing is left to list, so the loop needs no
    // body.
    while (walk.Step(found)) {
    }
    EXPECT_TRUE(walk.Done());
    return found;
  }

  fs::path root_;
  std::string prefix_;
};

TEST_F(FolderWalkTest, FilesSortedFirstThenEachSubFolderWhole) {
  Make({"b.jpg", "A.png", "a.jpg", "c.JPG", "z/", "sub/2.jpg", "sub/1.jpg", "sub/deep/x.gif",
        "Other/o.bmp", "sub/also/y.png"});
  // Letter case does not count in the order: "A.png" stands between "a.jpg" and "b.jpg", where a
  // byte comparison would put it first, and "Other" comes before "sub". The empty folder "z"
  // leaves no trace.
  EXPECT_EQ(WalkAll(true),
            (std::vector<std::string>{P("a.jpg"), P("A.png"), P("b.jpg"), P("c.JPG"),
                                      P("Other/o.bmp"), P("sub/1.jpg"), P("sub/2.jpg"),
                                      P("sub/also/y.png"), P("sub/deep/x.gif")}));
}

TEST_F(FolderWalkTest, WithoutSubFoldersOnlyTheFolderItself) {
  Make({"b.jpg", "a.jpg", "sub/1.jpg"});
  std::vector<PassedOver> passed;
  EXPECT_EQ(WalkAll(false, &passed), (std::vector<std::string>{P("a.jpg"), P("b.jpg")}));
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_EQ(passed[0].path, P("sub"));
  EXPECT_NE(passed[0].reason.find("sub-folder"), std::string::npos) << passed[0].reason;
}

TEST_F(FolderWalkTest, OtherFilesArePassedOverAndNamedWithWhy) {
  Make({"photo.jpg", "notes.txt", "sub/readme", "sub/p.png"});
  std::vector<PassedOver> passed;
  EXPECT_EQ(WalkAll(true, &passed), (std::vector<std::string>{P("photo.jpg"), P("sub/p.png")}));
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0].path, P("notes.txt"));
  EXPECT_EQ(passed[1].path, P("sub/readme"));
  for (const PassedOver& p : passed)
    EXPECT_NE(p.reason.find("not a picture"), std::string::npos) << p.reason;
}

// One step lists one folder: the first step knows the root's pictures and nothing of the
// sub-folders, however many they hold.
TEST_F(FolderWalkTest, EachStepListsOneFolder) {
  Make({"r.jpg", "a/1.jpg", "a/2.jpg", "b/3.jpg"});
  FolderWalk walk(files::PathToU8(root_), true, kDelimiter);
  std::vector<std::string> found;
  ASSERT_TRUE(walk.Step(found));
  EXPECT_TRUE(walk.RootRead());
  EXPECT_EQ(found, std::vector<std::string>{P("r.jpg")});
  EXPECT_FALSE(walk.Done());
  ASSERT_TRUE(walk.Step(found));
  // This step lists "a" with its two pictures, 1 + 2 = 3; the next lists "b", 3 + 1 = 4. Done
  // turns true with the last folder, without an extra empty step.
  EXPECT_EQ(found.size(), 3u);
  ASSERT_TRUE(walk.Step(found));
  EXPECT_EQ(found.size(), 4u);
  EXPECT_TRUE(walk.Done());
  EXPECT_FALSE(walk.Step(found));
}

TEST_F(FolderWalkTest, AMissingRootIsUnreadable) {
  FolderWalk walk(files::PathToU8(root_ / "gone"), true, kDelimiter);
  std::vector<std::string> found;
  // The failed attempt still counts as a step and answers true, so a caller tells a missing root
  // by RootRead and the unreadable list.
  EXPECT_TRUE(walk.Step(found));
  EXPECT_FALSE(walk.RootRead());
  EXPECT_TRUE(found.empty());
  ASSERT_EQ(walk.unreadable.size(), 1u);
  EXPECT_TRUE(walk.Done());
}

TEST_F(FolderWalkTest, AStopEndsTheWalk) {
  Make({"a.jpg", "b.jpg", "sub/c.jpg"});
  // Set before the first step, so not even the root's own two pictures may be found. The walk
  // holds the flag by pointer, so the flag is declared first and outlives it.
  std::atomic<bool> stop{true};
  FolderWalk walk(files::PathToU8(root_), true, kDelimiter);
  walk.stop = &stop;
  std::vector<std::string> found;
  walk.Step(found);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(walk.Done());
}

#ifndef _WIN32
// Links to folders are not followed, so a link back to the root ends no walk; a linked
// file is shown.
TEST_F(FolderWalkTest, LinksToFoldersAreNotFollowedLinkedFilesAre) {
  Make({"a.jpg", "sub/b.jpg", "outside/c.jpg"});
  fs::create_directory_symlink(root_, root_ / "sub" / "loop");
  fs::create_directory_symlink(root_ / "outside", root_ / "elsewhere");
  fs::create_symlink(root_ / "outside" / "c.jpg", root_ / "linked.jpg");
  fs::create_symlink(root_ / "missing.jpg", root_ / "dangling.jpg");
  std::vector<PassedOver> passed;
  // "outside/c.jpg" appears under its real folder and again as "linked.jpg", but not under
  // "elsewhere".
  EXPECT_EQ(WalkAll(true, &passed), (std::vector<std::string>{P("a.jpg"), P("linked.jpg"),
                                                              P("outside/c.jpg"), P("sub/b.jpg")}));
  std::vector<std::string> passed_paths;
  for (const PassedOver& p : passed) passed_paths.push_back(p.path);
  std::sort(passed_paths.begin(), passed_paths.end());
  EXPECT_EQ(passed_paths,
            (std::vector<std::string>{P("dangling.jpg"), P("elsewhere"), P("sub/loop")}))
      << ::testing::PrintToString(passed_paths);
}

// A tree deeper than the limit stops at the limit (what a loop the system does not show
// as a link would become).
TEST_F(FolderWalkTest, FoldersBeyondTheDepthLimitArePassedOver) {
  fs::path deep = root_;
  // Makes kMaxDepth + 3 nested folders with one picture in each. Were the limit 3, there would be
  // six: the pictures of folders 1 to 3 are found, the fourth folder is passed over, and the fifth
  // and sixth are not reached, which is why passed holds a single entry.
  for (int i = 0; i <= FolderWalk::kMaxDepth + 2; ++i) {
    deep /= "d";
    fs::create_directories(deep);
    std::ofstream(deep / "p.jpg") << "x";
  }
  std::vector<PassedOver> passed;
  EXPECT_EQ(WalkAll(true, &passed).size(), static_cast<std::size_t>(FolderWalk::kMaxDepth));
  ASSERT_EQ(passed.size(), 1u);
  EXPECT_NE(passed[0].reason.find("deeper"), std::string::npos);
}
#endif

}  // namespace
}  // namespace velora::host
