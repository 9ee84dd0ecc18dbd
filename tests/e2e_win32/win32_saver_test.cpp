// The packed x86_64 saver under wine64 on a private X server: /s covers the screen with
// its picture, as the authoring tool renders it, writing nothing outside its temporary
// folder; a key ends it, a second start ends at once, /a ends without harm, broken
// pictures in the package are skipped, and /p lives inside a window made here. With a
// feed from a loopback server the news overlay shows its headlines and article over the
// picture.
#include <windows.h>
// After windows.h.
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/win32_pictures.h"
#include "support/file_snapshot.h"
#include "support/http_server.h"
#include "support/music_fixtures.h"
#include "support/win32_process.h"

namespace {

namespace fs = std::filesystem;
using velora::testing::ChildOptions;
using velora::testing::ChildProcess;
using velora::testing::FilesUnder;
using velora::testing::Quoted;

// The screen's pixels: blue, green, red, rows `width * 3` bytes apart, top row first.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgr;
};

Frame CaptureScreen() {
  Frame f;
  f.width = GetSystemMetrics(SM_CXSCREEN);
  f.height = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = f.width;
  info.bmiHeader.biHeight = -f.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, f.width, f.height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const std::uint8_t*>(bits);
    f.bgr.resize(static_cast<std::size_t>(f.width) * f.height * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(f.width) * f.height; i < n; ++i)
      std::copy_n(p + 4 * i, 3, f.bgr.data() + 3 * i);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return f;
}

// A picture file decoded by the system's codecs, as a frame.
Frame ReadPicture(const fs::path& path) {
  Frame f;
  auto decoder = velora::platform::win32::CreateWicPictureDecoder();
  const std::u8string name = path.u8string();
  const velora::platform::DecodeResult r =
      decoder->Decode(std::string(name.begin(), name.end()), {});
  if (!r.ok) return f;
  f.width = r.picture.width;
  f.height = r.picture.height;
  f.bgr.resize(static_cast<std::size_t>(f.width) * f.height * 3);
  for (int y = 0; y < f.height; ++y)
    std::copy_n(r.picture.pixels.data() + static_cast<std::size_t>(y) * r.picture.stride,
                static_cast<std::size_t>(f.width) * 3,
                f.bgr.data() + static_cast<std::size_t>(y) * f.width * 3);
  return f;
}

// How far two frames of one size are apart: the largest channel difference, and the
// share of pixels with some channel more than `tolerance` apart.
struct FrameDifference {
  int largest = 255;
  double share_beyond = 1.0;
};

FrameDifference Compare(const Frame& a, const Frame& b, int tolerance) {
  FrameDifference d;
  if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size()) return d;
  d.largest = 0;
  std::size_t beyond = 0;
  for (std::size_t i = 0; i < a.bgr.size(); i += 3) {
    int worst = 0;
    for (std::size_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(a.bgr[i + c] - b.bgr[i + c]));
    d.largest = std::max(d.largest, worst);
    if (worst > tolerance) ++beyond;
  }
  d.share_beyond = static_cast<double>(beyond) / static_cast<double>(a.bgr.size() / 3);
  return d;
}

COLORREF ScreenPixel(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

bool Near(COLORREF c, int r, int g, int b) {
  return std::abs(GetRValue(c) - r) < 24 && std::abs(GetGValue(c) - g) < 24 &&
         std::abs(GetBValue(c) - b) < 24;
}

// Presses and releases a key once.
void PressKey(WORD key) {
  INPUT inputs[2] = {};
  inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
  inputs[0].ki.wVk = inputs[1].ki.wVk = key;
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, inputs, sizeof(INPUT));
}

void PressEscape() {
  PressKey(VK_ESCAPE);
}

// Presses Esc (again each second, as a press may come before the show watches for it)
// until the program ends; its exit code, or -1 when it did not end in ten seconds.
long PressEscapeUntilEnded(ChildProcess& show) {
  long code = -1;
  for (int i = 0; i < 10 && code == -1; ++i) {
    PressEscape();
    code = show.WaitExit(1000);
  }
  return code;
}

// Where the saver may write: its temporary folder (TMP) only. Watched: the user's
// application data and the test's folder (the saver's own folder and the one it starts
// in). The profile's other folders lead into the Unix home under wine.
std::map<fs::path, velora::testing::FileState> WatchedFiles(const fs::path& test_folder) {
  wchar_t profile[MAX_PATH] = {};
  EXPECT_GT(GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH), 0u);
  auto files = FilesUnder(fs::path(profile) / "AppData");
  files.merge(FilesUnder(test_folder));
  return files;
}

// Every file that changed since `before` lies in the saver's own temporary folder.
void ExpectWrittenOnlyIn(const fs::path& own, const fs::path& test_folder,
                         const std::map<fs::path, velora::testing::FileState>& before) {
  const auto after = WatchedFiles(test_folder);
  for (const fs::path& changed : velora::testing::ChangedFiles(before, after)) {
    const auto [end, unused_end] =
        std::mismatch(own.begin(), own.end(), changed.begin(), changed.end());
    EXPECT_EQ(end, own.end()) << "written outside the saver's temporary folder: " << changed;
  }
}

// The saver's temporary folder set to `folder`.
ChildOptions WithTemporaryFolder(const fs::path& folder) {
  ChildOptions options;
  options.environment = {{L"TMP", folder.wstring()}, {L"TEMP", folder.wstring()}};
  return options;
}

class Win32SaverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velora-e2e-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "pictures");
    // The broken pictures sort first and are packed all the same: the show must skip
    // them (text named .jpg, bytes of no format, headers that claim 65535 x 65535) and
    // show the good one.
    std::ofstream(dir_ / "pictures" / "a-broken.jpg", std::ios::binary) << "not a picture";
    for (const char* broken : {"garbage.jpg", "huge.jpg", "huge.gif"})
      fs::copy_file(fs::path(VELORA_PICTURE_FIXTURES) / broken,
                    dir_ / "pictures" / (std::string("a-") + broken));
    fs::copy_file(fs::path(VELORA_PICTURE_FIXTURES) / "quad.png", dir_ / "pictures" / "b.png");
    saver_ = dir_ / "show.scr";
    ChildProcess pack(Quoted(VELORA_TOOL_PATH) + L" pack --keep-unshowable --template " +
                      Quoted(VELORA_SAVER_PATH) + L" --pictures " + Quoted(dir_ / "pictures") +
                      L" --out " + Quoted(saver_));
    ASSERT_TRUE(pack.Started());
    ASSERT_EQ(pack.WaitExit(60000), 0);
    ASSERT_TRUE(fs::exists(saver_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  fs::path saver_;
};

TEST_F(Win32SaverTest, ShowCoversTheScreenWithItsPictureAndAKeyEndsIt) {
  const int cx = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int cy = GetSystemMetrics(SM_CYSCREEN) / 2;
  ChildProcess show(Quoted(saver_) + L" /s");
  ASSERT_TRUE(show.Started());
  // The 32 x 16 picture at its own size, centred on black: red top left, green top
  // right, blue bottom left (the bottom right is half transparent over black).
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    // The picture comes in through an effect: it is there once all three show.
    shown = Near(ScreenPixel(cx - 8, cy - 4), 255, 0, 0) &&
            Near(ScreenPixel(cx - 8, cy + 4), 0, 0, 255) &&
            Near(ScreenPixel(cx + 8, cy - 4), 0, 255, 0);
    if (!shown) Sleep(50);
  }
  EXPECT_TRUE(shown);
  Sleep(500);
  EXPECT_TRUE(Near(ScreenPixel(cx - 17, cy), 0, 0, 0));
  EXPECT_TRUE(Near(ScreenPixel(cx, cy - 9), 0, 0, 0));
  EXPECT_TRUE(Near(ScreenPixel(5, 5), 0, 0, 0));
  EXPECT_TRUE(Near(ScreenPixel(cx * 2 - 5, cy * 2 - 5), 0, 0, 0));

  // A second start, in any mode, ends at once while the show runs.
  ChildProcess second(Quoted(saver_) + L" /s");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitExit(20000), 0);
  EXPECT_EQ(show.WaitExit(0), -1);

  // A key ends the show.
  EXPECT_EQ(PressEscapeUntilEnded(show), 0);
}

// A photograph larger than the screen: once its effect has run, the screen is the frame
// `velora render --style 0 --progress 100` composes of it at the screen's size. Both decode
// through the system's JPEG codec, but the show may decode at a reduced scale and fit from
// there: channels may differ by a few steps (at most 1 pixel in 1000 by more than 8). While
// the show runs and after it, nothing is written outside the saver's temporary folder.
TEST_F(Win32SaverTest, TheFirstFrameIsTheRenderedPictureAndNothingIsWrittenOutside) {
  fs::create_directories(dir_ / "photos");
  fs::create_directories(dir_ / "tmp");
  fs::create_directories(dir_ / "cwd");
  const fs::path photo = dir_ / "photos" / "photo.jpg";
  fs::copy_file(fs::path(VELORA_PICTURE_FIXTURES) / "photo.jpg", photo);
  const fs::path saver = dir_ / "photo.scr";
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  {
    ChildProcess pack(Quoted(VELORA_TOOL_PATH) + L" pack --template " + Quoted(VELORA_SAVER_PATH) +
                      L" --pictures " + Quoted(dir_ / "photos") + L" --out " + Quoted(saver));
    ASSERT_EQ(pack.WaitExit(60000), 0);
    ChildProcess render(Quoted(VELORA_TOOL_PATH) + L" render --style 0 --progress 100 --from " +
                        Quoted(photo) + L" --to " + Quoted(photo) + L" --size " +
                        std::to_wstring(width) + L"x" + std::to_wstring(height) + L" --out " +
                        Quoted(dir_ / "expected.png"));
    ASSERT_EQ(render.WaitExit(60000), 0);
  }
  const Frame expected = ReadPicture(dir_ / "expected.png");
  ASSERT_EQ(expected.width, width);
  ASSERT_EQ(expected.height, height);

  const auto before = WatchedFiles(dir_);
  ChildOptions options = WithTemporaryFolder(dir_ / "tmp");
  options.folder = dir_ / "cwd";
  ChildProcess show(Quoted(saver) + L" /s", options);
  ASSERT_TRUE(show.Started());
  constexpr int kTolerance = 8;
  FrameDifference difference;
  // The first capture that passes both checks counts: a capture has been seen with a
  // spot of a few hundred pixels that were not yet the picture's.
  for (int i = 0; i < 100; ++i) {
    difference = Compare(CaptureScreen(), expected, kTolerance);
    if (difference.share_beyond <= 0.001 && difference.largest <= 32) break;
    Sleep(100);
  }
  std::printf(
      "first frame against the render: largest channel difference %d, %.4f %% of "
      "pixels beyond %d\n",
      difference.largest, 100.0 * difference.share_beyond, kTolerance);
  EXPECT_LE(difference.share_beyond, 0.001) << "largest difference " << difference.largest;
  EXPECT_LE(difference.largest, 32);
  // The picture stays as it was while it waits.
  Sleep(500);
  const FrameDifference later = Compare(CaptureScreen(), expected, kTolerance);
  EXPECT_LE(later.share_beyond, 0.001);

  EXPECT_EQ(PressEscapeUntilEnded(show), 0);

  ExpectWrittenOnlyIn(dir_ / "tmp", dir_, before);
  // Its own folder is emptied at the end.
  EXPECT_TRUE(FilesUnder(dir_ / "tmp").empty());
  EXPECT_TRUE(fs::is_empty(dir_ / "cwd"));
}

TEST_F(Win32SaverTest, PasswordChangeAndABadPreviewHandleEndWithoutHarm) {
  for (const wchar_t* arguments : {L" /a 1234", L" /a abc", L" /p 123456789"}) {
    SCOPED_TRACE(fs::path(arguments).string());
    ChildProcess run(Quoted(saver_) + arguments);
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.WaitExit(30000), 0);
  }
}

// Handles this thread's window messages until `done` answers true or `ms` have passed.
// The preview's child window lives in another process: making and destroying it sends
// messages to the parent's thread, which must keep answering them.
bool PumpUntil(const std::function<bool()>& done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// The settings window's part: a top-level window whose client area is the preview area,
// painted dark grey.
class PreviewAreaWindow {
 public:
  PreviewAreaWindow(int left, int top, int width, int height) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    wc.lpszClassName = L"VeloraTestPreviewArea";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, left,
                            top, width, height, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~PreviewAreaWindow() {
    if (hwnd_ != nullptr && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  }
  PreviewAreaWindow(const PreviewAreaWindow&) = delete;
  PreviewAreaWindow& operator=(const PreviewAreaWindow&) = delete;

  HWND Handle() const { return hwnd_; }
  void Destroy() {
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }

 private:
  HWND hwnd_ = nullptr;
};

struct TopWindowSearch {
  DWORD process;
  std::vector<HWND> found;
};

BOOL CALLBACK AddVisibleTopWindow(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<TopWindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == search.process && IsWindowVisible(hwnd)) search.found.push_back(hwnd);
  return TRUE;
}

// The windows of a process that are visible and have no parent.
std::vector<HWND> VisibleTopWindowsOf(DWORD process) {
  TopWindowSearch search{process, {}};
  EnumWindows(AddVisibleTopWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// /p with the handle of a window made here: the live preview makes its window as a child
// of that window, covering its client area, shows nothing of its own elsewhere on the
// screen, keeps running while the window lives, and ends when it is destroyed.
// Wine 8 gives a child of another process's window no X drawable (its drawing there is
// dropped), so the picture inside cannot be read back here; the Linux desktop test checks
// the same preview's pixels inside an X window.
TEST_F(Win32SaverTest, PreviewLivesInAChildOfTheGivenWindowAndEndsWithIt) {
  constexpr int kLeft = 100, kTop = 80, kWidth = 320, kHeight = 240;
  PreviewAreaWindow area(kLeft, kTop, kWidth, kHeight);
  ASSERT_NE(area.Handle(), nullptr);
  ASSERT_TRUE(
      PumpUntil([&] { return Near(ScreenPixel(kLeft + 160, kTop + 120), 64, 64, 64); }, 10000));
  // Outside the area: the desktop's own pixels, which must stay as they are.
  const std::vector<POINT> outside{{50, 50},
                                   {kLeft - 1, kTop + 120},
                                   {kLeft + kWidth, kTop + 120},
                                   {kLeft + 160, kTop + kHeight},
                                   {kLeft + kWidth + 10, kTop + kHeight + 10},
                                   {700, 500}};
  std::vector<COLORREF> before;
  for (const POINT& p : outside) before.push_back(ScreenPixel(p.x, p.y));

  const auto handle = reinterpret_cast<std::uintptr_t>(area.Handle());
  ChildProcess preview(Quoted(saver_) + L" /p " + std::to_wstring(handle));
  ASSERT_TRUE(preview.Started());
  const DWORD saver_process = GetProcessId(preview.Handle());
  HWND child = nullptr;
  const auto made = [&] {
    child = GetWindow(area.Handle(), GW_CHILD);
    DWORD owner = 0;
    if (child != nullptr) GetWindowThreadProcessId(child, &owner);
    return child != nullptr && owner == saver_process && IsWindowVisible(child);
  };
  ASSERT_TRUE(PumpUntil(made, 30000));
  // The child covers the whole area from its top left corner.
  RECT r{};
  ASSERT_TRUE(GetWindowRect(child, &r));
  EXPECT_EQ(r.left, kLeft);
  EXPECT_EQ(r.top, kTop);
  EXPECT_GE(r.right, kLeft + kWidth);
  EXPECT_GE(r.bottom, kTop + kHeight);
  EXPECT_EQ(GetAncestor(child, GA_ROOT), area.Handle());

  // A while later it still runs, inside the area only.
  PumpUntil([] { return false; }, 2000);
  EXPECT_EQ(preview.WaitExit(0), -1);
  EXPECT_TRUE(VisibleTopWindowsOf(saver_process).empty());
  for (std::size_t i = 0; i < outside.size(); ++i)
    EXPECT_EQ(ScreenPixel(outside[i].x, outside[i].y), before[i])
        << outside[i].x << "," << outside[i].y;

  // The area goes away: the preview ends by itself.
  area.Destroy();
  long code = -1;
  EXPECT_TRUE(PumpUntil([&] { return (code = preview.WaitExit(0)) != -1; }, 10000));
  EXPECT_EQ(code, 0);
}

// The desktop changing under the show and the session ending: a display change that
// leaves a monitor keeps the show running; the session's end (first asked, then told)
// ends the saver with 0 and its temporary folder emptied, nothing written outside it.
// Wine cannot take the last monitor away: the show's end on a display change without
// monitors is not shown here.
TEST_F(Win32SaverTest, TheSessionEndingEndsTheShowAndEmptiesItsTemporaryFolder) {
  fs::create_directories(dir_ / "tmp");
  const auto before = WatchedFiles(dir_);
  ChildProcess show(Quoted(saver_) + L" /s", WithTemporaryFolder(dir_ / "tmp"));
  ASSERT_TRUE(show.Started());
  const DWORD process = GetProcessId(show.Handle());
  // Once its picture is on the screen (the red quarter at its place), no decode holds a
  // file of the temporary folder open: Windows cannot delete such a file until the decode
  // has finished.
  const int cx = GetSystemMetrics(SM_CXSCREEN) / 2, cy = GetSystemMetrics(SM_CYSCREEN) / 2;
  HWND window = nullptr;
  for (int i = 0; i < 300 && window == nullptr; ++i) {
    const std::vector<HWND> windows = VisibleTopWindowsOf(process);
    if (!windows.empty() && Near(ScreenPixel(cx - 8, cy - 4), 255, 0, 0)) window = windows.front();
    if (window == nullptr) Sleep(50);
  }
  ASSERT_NE(window, nullptr) << "no show window with its picture";
  ASSERT_FALSE(FilesUnder(dir_ / "tmp").empty());

  const auto send = [&](UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR* result) {
    return SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, result);
  };
  DWORD_PTR answer = 0;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  EXPECT_NE(send(WM_DISPLAYCHANGE, 24, MAKELPARAM(width, height), &answer), 0);
  Sleep(1000);
  EXPECT_EQ(show.WaitExit(0), -1) << "a display change with a monitor left ended the show";

  EXPECT_NE(send(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, &answer), 0);
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE)) << "the saver held the session up";
  send(WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, &answer);
  EXPECT_EQ(show.WaitExit(10000), 0);
  for (const auto& [left, unused] : FilesUnder(dir_ / "tmp"))
    ADD_FAILURE() << "left in the temporary folder: " << left;
  ExpectWrittenOnlyIn(dir_ / "tmp", dir_, before);
}

// ---- The news overlay in a packed saver, its feed from a loopback server ------------

// A grey picture as large as the screen (24-bit BMP, bottom-up rows).
void WriteBitmap(const fs::path& file, int width, int height, int red, int green, int blue) {
  const int stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER header{};
  BITMAPINFOHEADER info{};
  header.bfType = 0x4D42;  // "BM"
  header.bfOffBits = sizeof(header) + sizeof(info);
  header.bfSize = header.bfOffBits + static_cast<DWORD>(stride) * height;
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof(header));
  out.write(reinterpret_cast<const char*>(&info), sizeof(info));
  std::string row(static_cast<std::size_t>(stride), '\0');
  for (int x = 0; x < width; ++x) {
    row[static_cast<std::size_t>(x) * 3] = static_cast<char>(blue);
    row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(green);
    row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(red);
  }
  for (int y = 0; y < height; ++y) out.write(row.data(), stride);
}

void WriteGreyBitmap(const fs::path& file, int width, int height) {
  WriteBitmap(file, width, height, 0x80, 0x80, 0x80);
}

// A box of the screen found by a colour.
struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Found() const { return right > left && bottom > top; }
};

int Channel(const Frame& f, int x, int y, int c) {
  return f.bgr[(static_cast<std::size_t>(y) * f.width + x) * 3 + c];
}

bool PixelNear(const Frame& f, int x, int y, int r, int g, int b, int tolerance) {
  return std::abs(Channel(f, x, y, 2) - r) <= tolerance &&
         std::abs(Channel(f, x, y, 1) - g) <= tolerance &&
         std::abs(Channel(f, x, y, 0) - b) <= tolerance;
}

// The bounding box of the pixels of one colour between columns `from` and `to`.
Box FindColour(const Frame& f, int from, int to, int r, int g, int b) {
  Box box;
  for (int y = 0; y < f.height; ++y)
    for (int x = from; x < std::min(to, f.width); ++x) {
      if (!PixelNear(f, x, y, r, g, b, 2)) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  return box;
}

// Pixels inside the box whose channels all lie within [low, high].
int CountInside(const Frame& f, const Box& box, int low, int high) {
  int count = 0;
  for (int y = std::max(0, box.top); y < std::min(box.bottom, f.height); ++y)
    for (int x = std::max(0, box.left); x < std::min(box.right, f.width); ++x) {
      bool inside = true;
      for (int c = 0; c < 3; ++c)
        inside = inside && Channel(f, x, y, c) >= low && Channel(f, x, y, c) <= high;
      if (inside) ++count;
    }
  return count;
}

class Win32NewsTest : public ::testing::Test {
 protected:
  // Over the grey picture: the news window's black at 190 of 255, and the article page's
  // light blue (C3 DA F9) at 210 of 255.
  static constexpr int kGrey = 0x80;
  static constexpr int kNewsBlack = 0x21;
  static constexpr int kArticleRed = 0xB7, kArticleGreen = 0xCA, kArticleBlue = 0xE3;

  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velora-news-e2e-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    width_ = GetSystemMetrics(SM_CXSCREEN);
    height_ = GetSystemMetrics(SM_CYSCREEN);
    WriteGreyBitmap(dir_ / "grey.bmp", width_, height_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Packs a saver whose one picture is grey, with the news overlay on and one feed.
  void PackNewsSaver(const std::string& feed_url) {
    {
      std::ofstream out(dir_ / "news.ini");
      out << "[Set]\nImageInterval=600\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
             "PlayMusic=0\nOnlyEscKeyExit=1\nUseFeed=1\nRandomFeed=0\nBlogInterval=600\n"
             "[Pictures]\n"
          << (dir_ / "grey.bmp").string() << "=1\n[feeds]\nNews=" << feed_url << "\n";
    }
    saver_ = dir_ / "news.scr";
    ChildProcess pack(Quoted(VELORA_TOOL_PATH) + L" pack --template " + Quoted(VELORA_SAVER_PATH) +
                      L" --settings " + Quoted(dir_ / "news.ini") + L" --out " + Quoted(saver_));
    ASSERT_TRUE(pack.Started());
    ASSERT_EQ(pack.WaitExit(60000), 0);
    ASSERT_TRUE(fs::exists(saver_));
  }

  bool WaitForGrey() {
    for (int i = 0; i < 300; ++i) {
      if (Near(ScreenPixel(width_ / 2, height_ / 2), kGrey, kGrey, kGrey)) return true;
      Sleep(50);
    }
    return false;
  }

  fs::path dir_;
  fs::path saver_;
  int width_ = 0;
  int height_ = 0;
  velora::testing::HttpServer server_;
};

TEST_F(Win32NewsTest, TheHeadlinesAndTheArticlesTextShowOverThePicture) {
  velora::testing::HttpReply feed;
  feed.body =
      "<rss version=\"2.0\"><channel><title>Loopback news</title>"
      "<item><title>WWWWWWWWWW first headline</title><link>https://a.example/</link>"
      "<description>&lt;p&gt;The &lt;b&gt;first&lt;/b&gt; article's text, in a "
      "paragraph.&lt;/p&gt;&lt;script&gt;document.body.bgColor='red'&lt;/script&gt;"
      "</description></item>"
      "<item><title>Second headline</title><link>https://b.example/</link>"
      "<description><![CDATA[<p>The second article.</p>]]></description></item>"
      "</channel></rss>";
  server_.Serve("/feed.xml", feed);
  PackNewsSaver(server_.Url("/feed.xml"));
  ChildProcess show(Quoted(saver_) + L" /s");
  ASSERT_TRUE(show.Started());
  ASSERT_TRUE(WaitForGrey());

  // The first feed comes 2 s after the start, and fades in within a second: the news
  // window is the screen's width / 3.4 wide, 60 + 24 per item high, 10 to 19 pixels
  // from the left edge; the article stands at least 10 pixels to its right.
  const int news_width = static_cast<int>(width_ / 3.4);
  Frame frame;
  Box news, article;
  for (int i = 0; i < 150; ++i) {
    frame = CaptureScreen();
    news = FindColour(frame, 0, 20 + news_width, kNewsBlack, kNewsBlack, kNewsBlack);
    article = FindColour(frame, news.Found() ? news.right : 0, width_, kArticleRed, kArticleGreen,
                         kArticleBlue);
    if (news.Width() == news_width && news.Height() == 60 + 24 * 2 && article.Found() &&
        CountInside(frame, article, 0, 0x40) > 50)
      break;
    Sleep(100);
  }
  EXPECT_EQ(news.Width(), news_width);
  EXPECT_EQ(news.Height(), 108);
  EXPECT_GE(news.left, 10);
  EXPECT_LT(news.left, 20);
  // The picture around it, the headlines' light text inside it.
  EXPECT_TRUE(PixelNear(frame, news.right, news.top, kGrey, kGrey, kGrey, 2));
  EXPECT_TRUE(PixelNear(frame, news.left - 1, news.bottom - 1, kGrey, kGrey, kGrey, 2));
  EXPECT_GT(CountInside(frame, news, 0xC0, 0xFF), 100);

  // The article: the page's light blue right of the news window with the item's dark
  // text in it (the system's HTML engine, or its text where there is none); the page's
  // script did not turn it red.
  ASSERT_TRUE(article.Found());
  EXPECT_GE(article.left, news.right + 10);
  EXPECT_GT(article.Width(), 40);
  EXPECT_GT(article.Height(), 20);
  EXPECT_GT(CountInside(frame, article, 0, 0x40), 50);
  EXPECT_TRUE(
      PixelNear(frame, article.left, article.top, kArticleRed, kArticleGreen, kArticleBlue, 2));

  EXPECT_EQ(show.WaitExit(0), -1);
  EXPECT_EQ(PressEscapeUntilEnded(show), 0);
}

TEST_F(Win32NewsTest, EscEndsTheShowWhileADownloadHangs) {
  velora::testing::HttpReply silent;
  silent.kind = velora::testing::HttpReply::Kind::kNeverAnswer;
  server_.Serve("/hang.xml", silent);
  PackNewsSaver(server_.Url("/hang.xml"));
  ChildProcess show(Quoted(saver_) + L" /s");
  ASSERT_TRUE(show.Started());
  ASSERT_TRUE(WaitForGrey());
  // The download starts 2 s after the show and never ends.
  for (int i = 0; i < 100 && server_.requests().empty(); ++i) Sleep(100);
  EXPECT_FALSE(server_.requests().empty());
  EXPECT_EQ(show.WaitExit(0), -1);
  const ULONGLONG start = GetTickCount64();
  PressEscape();
  EXPECT_EQ(show.WaitExit(3000), 0);
  std::printf("Esc to exit with a download hanging: %llu ms\n", GetTickCount64() - start);
  EXPECT_EQ(PressEscapeUntilEnded(show), 0);
}

// ---- Music in a packed saver ---------------------------------------------------------

// The files of the modules loaded in a process.
std::vector<fs::path> LoadedModules(HANDLE process) {
  std::vector<HMODULE> modules(512);
  DWORD needed = 0;
  if (!EnumProcessModules(process, modules.data(),
                          static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &needed))
    return {};
  modules.resize(std::min<std::size_t>(modules.size(), needed / sizeof(HMODULE)));
  std::vector<fs::path> files;
  for (HMODULE m : modules) {
    wchar_t name[MAX_PATH] = {};
    if (GetModuleFileNameExW(process, m, name, MAX_PATH) > 0) files.emplace_back(name);
  }
  return files;
}

// The samples the tests' sound card was sent (see tests/support/alsa_capture.conf).
std::vector<std::int16_t> Heard() {
  const char* file = std::getenv("VELORA_SOUND_CAPTURE");
  return file == nullptr ? std::vector<std::int16_t>{}
                         : velora::testing::Samples(velora::testing::ReadBytes(file));
}

// A packed saver plays its MP3 through the decoder library it carries: the library comes
// out of the package into the saver's temporary folder (no scratch copy beside it) and is
// loaded from there, the sound card is sent the track's samples (the reference decode's,
// within 1), the show goes on after the track, and Esc ends it at once.
TEST(Win32MusicTest, APackedSaverPlaysItsMusicThroughTheDecoderItCarries) {
  ASSERT_NE(std::getenv("VELORA_SOUND_CAPTURE"), nullptr) << "run through ctest";
  const fs::path dir =
      fs::temp_directory_path() / ("velora-music-e2e-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  WriteGreyBitmap(dir / "grey.bmp", width, height);
  const velora::testing::MusicFixture& f = velora::testing::kMusicFixtures[0];
  fs::copy_file(velora::testing::MusicFixturePath(std::string(f.name) + ".mp3"), dir / "track.mp3");
  {
    std::ofstream out(dir / "music.ini");
    out << "[Set]\nImageInterval=600\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
           "OnlyEscKeyExit=1\nPlayMusic=1\nLoopMusic=0\n[Pictures]\n"
        << (dir / "grey.bmp").string() << "=1\n[Music]\n"
        << (dir / "track.mp3").string() << "=1\n";
  }
  const fs::path saver = dir / "music.scr";
  {
    ChildProcess pack(Quoted(VELORA_TOOL_PATH) + L" pack --template " + Quoted(VELORA_SAVER_PATH) +
                      L" --settings " + Quoted(dir / "music.ini") + L" --out " + Quoted(saver));
    ASSERT_TRUE(pack.Started());
    ASSERT_EQ(pack.WaitExit(60000), 0);
  }
  // Only the package holds the track and the library from here on.
  fs::remove(dir / "track.mp3");
  ASSERT_FALSE(fs::exists(dir / "mpegdll.dll"));
  if (const char* capture = std::getenv("VELORA_SOUND_CAPTURE")) fs::remove(capture);

  ChildOptions options;
  options.environment = {{L"TMP", (dir / "tmp").wstring()}, {L"TEMP", (dir / "tmp").wstring()}};
  ChildProcess show(Quoted(saver) + L" /s", options);
  ASSERT_TRUE(show.Started());
  bool grey = false;
  for (int i = 0; i < 300 && !grey; ++i) {
    grey = Near(ScreenPixel(width / 2, height / 2), 0x80, 0x80, 0x80);
    if (!grey) Sleep(50);
  }
  EXPECT_TRUE(grey);

  std::vector<std::int16_t> heard;
  std::vector<std::int16_t> expected;
  fs::path library;
  for (int i = 0; i < 200; ++i) {
    for (const fs::path& module : LoadedModules(show.Handle())) {
      std::wstring name = module.filename().wstring();
      for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
      if (name == L"mpegdll.dll") library = module;
    }
    heard = Heard();
    if (velora::testing::LineUpCapture(f, heard, expected) && !library.empty()) break;
    Sleep(100);
  }
  // The library was loaded from inside the saver's temporary folder.
  const fs::path own = fs::weakly_canonical(dir / "tmp");
  const fs::path loaded = fs::weakly_canonical(library);
  EXPECT_EQ(std::mismatch(own.begin(), own.end(), loaded.begin(), loaded.end()).first, own.end())
      << "loaded from " << library;
  EXPECT_FALSE(fs::exists(library.wstring() + L"~"));
  ASSERT_EQ(heard.size(), expected.size()) << "too little was heard";
  EXPECT_LE(velora::testing::MaxDifference(heard, expected), 1);

  // The track has ended (no loop); the show goes on with its picture.
  Sleep(1500);
  EXPECT_EQ(show.WaitExit(0), -1);
  EXPECT_TRUE(Near(ScreenPixel(width / 2, height / 2), 0x80, 0x80, 0x80));
  const ULONGLONG start = GetTickCount64();
  PressEscape();
  EXPECT_EQ(show.WaitExit(3000), 0);
  std::printf("Esc to exit after the music: %llu ms\n", GetTickCount64() - start);
  EXPECT_EQ(PressEscapeUntilEnded(show), 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A saver without a package whose settings name a folder shows the pictures in it and in
// its sub-folder; with the navigation keys Space holds the picture over several
// intervals, Right shows the next one and Left the one before, and Esc ends the show.
TEST(Win32FolderTest, AFolderWithTheNavigationKeys) {
  const fs::path dir =
      fs::temp_directory_path() / ("velora-folder-e2e-" + std::to_string(GetCurrentProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir / "pics" / "sub");
  fs::create_directories(dir / "tmp");
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  WriteBitmap(dir / "pics" / "a-red.bmp", width, height, 220, 30, 30);
  WriteBitmap(dir / "pics" / "sub" / "b-blue.bmp", width, height, 30, 30, 220);
  WriteBitmap(dir / "pics" / "notes.txt", width, height, 30, 220, 30);  // no picture by its name
  fs::copy_file(VELORA_SAVER_PATH, dir / "folder.scr");
  {
    std::ofstream out(dir / "folder.002");
    out << "[Set]\nImageInterval=2\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
           "PlayMusic=0\nMouseMove=0\nMousePress=1\nKeyboardPress=1\nOnlyEscKeyExit=0\n"
           "NavigationKeys=1\n[Pictures]\n"
        << (dir / "pics").string() << "\\=1\n";
  }
  const auto shows = [&](int r, int g, int b, int limit_ms) {
    for (int waited = 0;; waited += 20) {
      if (Near(ScreenPixel(width / 2, height / 2), r, g, b)) return true;
      if (waited >= limit_ms) return false;
      Sleep(20);
    }
  };
  ChildProcess show(Quoted(dir / "folder.scr") + L" /s", WithTemporaryFolder(dir / "tmp"));
  ASSERT_TRUE(show.Started());
  ASSERT_TRUE(shows(220, 30, 30, 15000));
  PressKey(VK_SPACE);
  // Paused: the red picture stays for more than two intervals.
  for (int i = 0; i < 45; ++i) {
    ASSERT_TRUE(Near(ScreenPixel(width / 2, height / 2), 220, 30, 30)) << i;
    Sleep(100);
  }
  // Right: the sub-folder's blue picture; the pause goes on.
  PressKey(VK_RIGHT);
  EXPECT_TRUE(shows(30, 30, 220, 3000));
  Sleep(1500);
  EXPECT_TRUE(Near(ScreenPixel(width / 2, height / 2), 30, 30, 220));
  // Left: the red one again.
  PressKey(VK_LEFT);
  EXPECT_TRUE(shows(220, 30, 30, 3000));
  // Resumed, the show goes on by itself; the text file never shows.
  PressKey(VK_SPACE);
  EXPECT_TRUE(shows(30, 30, 220, 8000));
  EXPECT_TRUE(shows(220, 30, 30, 8000));
  EXPECT_EQ(show.WaitExit(0), -1);
  EXPECT_EQ(PressEscapeUntilEnded(show), 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
