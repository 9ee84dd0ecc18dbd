// The real saver meeting faults of the machine it runs on, on a private X server: its
// picture folder vanishing mid-show, its temporary folder full or read-only, the X server
// going away, SIGTERM while it starts. Each time it keeps showing or ends soon with a
// reason, never races, and leaves the settings file and the user's store as they were.
#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"
#include "support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velora::testing::PrivateXServer;
using velora::testing::Running;
using velora::testing::ScreenPixel;
using velora::testing::WaitFor;
using velora::testing::WaitForScreenPixel;

constexpr unsigned long kRed = 0xDC1E1E, kBlue = 0x1E1EDC;

void WritePpm(const fs::path& file, int w, int h, unsigned long rgb) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << w << " " << h << "\n255\n";
  for (int i = 0; i < w * h; ++i)
    out.put(static_cast<char>(rgb >> 16))
        .put(static_cast<char>(rgb >> 8))
        .put(static_cast<char>(rgb));
}

// A PNG of noise, which takes a while to decode (no reduced-scale decode for PNG).
void WriteNoisePng(const fs::path& file, std::uint32_t w, std::uint32_t h) {
  std::mt19937 random(11);
  std::string row(w * 3, '\0');
  for (char& c : row) c = static_cast<char>(random());
  std::string raw;
  raw.reserve(static_cast<std::size_t>(w * 3 + 1) * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    raw += '\0';  // no filter
    const std::size_t shift = (y * 7) % 97;
    raw.append(row, shift, std::string::npos).append(row, 0, shift);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 1);
  packed.resize(packed_size);
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::ofstream out(file, std::ios::binary);
  const auto chunk = [&](const char* kind, const std::string& data) {
    const std::string body = kind + data;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    out << be32(static_cast<std::uint32_t>(data.size())) << body
        << be32(static_cast<std::uint32_t>(crc));
  };
  out << "\x89PNG\r\n\x1a\n";
  chunk("IHDR", be32(w) + be32(h) + std::string{8, 2, 0, 0, 0});
  chunk("IDAT", packed);
  chunk("IEND", "");
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Processor time a process has used, in clock ticks (user and system).
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  for (int i = 1; in >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stol(field);
  return ticks;
}

// Files left in a folder and its subfolders.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) found.push_back(it->path().string());
  return found;
}

// The saver started with its output into a pipe (a file would take the size limit too),
// and optionally a limit on the size of the files it writes, as a full file system
// refuses more; the signal such a write raises is ignored, so the write fails as on a
// full disk.
struct Child {
  pid_t pid = -1;
  int output_fd = -1;
  std::string output;

  // What the saver has written so far.
  const std::string& Output() {
    char buffer[4096];
    ssize_t n;
    while (output_fd >= 0 && (n = ::read(output_fd, buffer, sizeof buffer)) > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    return output;
  }
};

Child StartSaver(const fs::path& program, long file_size_limit = -1) {
  Child c;
  int fds[2];
  if (pipe(fds) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit {
        static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)
      };
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execl(program.c_str(), program.c_str(), "/s", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  c.output_fd = fds[0];
  return c;
}

class FaultsOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    root_ =
        fs::temp_directory_path() / ("velora-faults-e2e-" + std::to_string(std::random_device{}()));
    runtime_ = root_ / "runtime";
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "pictures");
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    unsetenv("VELORA_LOG");
    x_ = std::make_unique<PrivateXServer>(320, 240);
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", x_->display().c_str(), 1);
    dpy_ = XOpenDisplay(x_->display().c_str());
    ASSERT_NE(dpy_, nullptr);
    WritePpm(root_ / "pictures" / "red.ppm", 320, 240, kRed);
    WritePpm(root_ / "pictures" / "blue.ppm", 320, 240, kBlue);
    settings_ =
        "[Set]\nImageInterval=1\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
        "PlayMusic=0\nMouseMove=0\nMousePress=0\nKeyboardPress=1\nOnlyEscKeyExit=1\n"
        "[Pictures]\n" +
        (root_ / "pictures" / "red.ppm").string() + "=1\n" +
        (root_ / "pictures" / "blue.ppm").string() + "=1\n";
  }

  void TearDown() override {
    if (child_.pid > 0 && Running(child_.pid)) {
      kill(child_.pid, SIGKILL);
      waitpid(child_.pid, nullptr, 0);
    }
    if (child_.output_fd >= 0) close(child_.output_fd);
    if (dpy_) XCloseDisplay(dpy_);
    x_.reset();
    if (mounted_) umount2(runtime_.c_str(), MNT_DETACH);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A saver without a package: the program beside its settings file.
  fs::path Unpacked() {
    const fs::path program = root_ / "faults.scr";
    fs::copy_file(VELORA_SAVER_PATH, program);
    fs::permissions(program, fs::perms::owner_all);
    std::ofstream(root_ / "faults.002") << settings_;
    settings_file_ = root_ / "faults.002";
    return program;
  }
  // A packed saver: pictures and settings in its package, unpacked into the temporary
  // folder as the show needs them.
  fs::path Packed() {
    std::ofstream(root_ / "faults.ini") << settings_;
    settings_file_ = root_ / "faults.ini";
    const fs::path program = root_ / "packed.scr";
    const std::string pack = std::string(VELORA_TOOL_PATH) + " pack --template '" +
                             VELORA_SAVER_PATH + "' --settings '" + settings_file_.string() +
                             "' --out '" + program.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(system(pack.c_str()), 0);
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }

  bool WaitForPicture(std::chrono::milliseconds limit) {
    return WaitForScreenPixel(dpy_, 160, 120, {kRed, kBlue}, limit);
  }

  void ExpectSettingsAndStoreUntouched() {
    EXPECT_EQ(ReadFile(settings_file_), settings_);
    EXPECT_TRUE(FilesIn(root_ / "config").empty());
  }
  // The saver's own folder in the temporary folder is empty again (the instance lock
  // and the log stay beside it by design).
  void ExpectTemporaryFolderEmptied() {
    const std::vector<std::string> left = FilesIn(runtime_ / "Velora");
    EXPECT_TRUE(left.empty()) << left.size() << " files left, first " << left.front();
  }

  // The packed saver ends with 1 and says that its package cannot be unpacked.
  void ExpectEndSayingItCannotUnpack() {
    EXPECT_EQ(WaitFor(child_.pid, 20s), 1);
    const std::string& output = child_.Output();
    EXPECT_NE(output.find("cannot be unpacked into " + (runtime_ / "Velora").string()),
              std::string::npos)
        << output;
    ExpectSettingsAndStoreUntouched();
  }

  // Over `span`, the saver uses less processor time than half of it: it waits, it does
  // not race. (A generous bound: a busy loop uses all of it.)
  void ExpectQuietFor(std::chrono::milliseconds span) {
    const long before = CpuTicks(child_.pid);
    std::this_thread::sleep_for(span);
    const long used_ms = (CpuTicks(child_.pid) - before) * 1000 / sysconf(_SC_CLK_TCK);
    EXPECT_LT(used_ms, span.count() / 2);
  }

  fs::path root_, runtime_, settings_file_;
  std::string settings_;
  std::unique_ptr<PrivateXServer> x_;
  Display* dpy_ = nullptr;
  Child child_;
  bool mounted_ = false;
};

TEST_F(FaultsOnXvfb, PictureFolderVanishingKeepsTheShowOnItsLastPicture) {
  child_ = StartSaver(Unpacked());
  ASSERT_TRUE(WaitForPicture(15s)) << child_.Output();
  fs::remove_all(root_ / "pictures");
  ExpectQuietFor(3s);
  ASSERT_TRUE(Running(child_.pid)) << child_.Output();
  const unsigned long shown = ScreenPixel(dpy_, 160, 120);
  EXPECT_TRUE(shown == kRed || shown == kBlue) << std::hex << shown;
  kill(child_.pid, SIGTERM);
  EXPECT_EQ(WaitFor(child_.pid, 10s), 0) << child_.Output();
  ExpectSettingsAndStoreUntouched();
  ExpectTemporaryFolderEmptied();
}

// No room for even the settings: the packed saver says why and ends.
TEST_F(FaultsOnXvfb, FullTemporaryFolderEndsWithAReason) {
  child_ = StartSaver(Packed(), 0);
  ExpectEndSayingItCannotUnpack();
}

// Room for the settings but not for the pictures: the show runs with nothing to show,
// quietly, and ends in order.
TEST_F(FaultsOnXvfb, TemporaryFolderFillingUpKeepsAQuietShow) {
  child_ = StartSaver(Packed(), 4096);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(Running(child_.pid)) << child_.Output();
  ExpectQuietFor(3s);
  kill(child_.pid, SIGTERM);
  EXPECT_EQ(WaitFor(child_.pid, 10s), 0) << child_.Output();
  ExpectSettingsAndStoreUntouched();
  ExpectTemporaryFolderEmptied();
}

TEST_F(FaultsOnXvfb, ReadOnlyTemporaryFolderEndsWithAReason) {
  // Tests run as root, for whom permissions do not stop a write: a read-only file system
  // does.
  if (mount("tmpfs", runtime_.c_str(), "tmpfs", MS_RDONLY, "mode=0700,size=64k") != 0)
    GTEST_SKIP() << "cannot mount a read-only folder here";
  mounted_ = true;
  child_ = StartSaver(Packed());
  ExpectEndSayingItCannotUnpack();
}

TEST_F(FaultsOnXvfb, XServerGoingAwayEndsTheShowSoon) {
  child_ = StartSaver(Packed());
  ASSERT_TRUE(WaitForPicture(15s)) << child_.Output();
  XCloseDisplay(dpy_);
  dpy_ = nullptr;
  x_.reset();  // the server ends
  const int code = WaitFor(child_.pid, 10s);
  EXPECT_GE(code, 0) << "still running, or killed by a signal";
  EXPECT_NE(child_.Output().find("X server"), std::string::npos) << child_.Output();
  ExpectSettingsAndStoreUntouched();
  ExpectTemporaryFolderEmptied();
}

// SIGTERM while the saver starts: as soon as it made its package folder, while it unpacks
// a large piece of its package (a support file unpacked at start-up), while it decodes its
// first picture (a large one). Each time the saver ends in order, as when SIGTERM comes during
// the show: exit 0, its temporary folder emptied, settings and store untouched.
struct StartupMoment {
  const char* label;
  // Whether the saver has reached the moment, given its package folder.
  bool (*reached)(pid_t pid, const fs::path& package_folder);
};

class StopWhileStarting : public FaultsOnXvfb,
                          public ::testing::WithParamInterface<StartupMoment> {};

TEST_P(StopWhileStarting, EndsInOrder) {
  WriteNoisePng(root_ / "pictures" / "large.png", 4000, 3000);
  {
    std::ofstream support(root_ / "pictures" / "support.bin", std::ios::binary);
    std::mt19937 random(5);
    std::string block(1 << 20, '\0');
    for (char& c : block) c = static_cast<char>(random());
    for (int i = 0; i < 24; ++i) support << block;
  }
  settings_ =
      "[Set]\nImageInterval=1\nEffectSpeed2=1\nImageSequence=0\nuseeffects=5,\n"
      "PlayMusic=0\nMouseMove=0\nMousePress=0\nKeyboardPress=1\nOnlyEscKeyExit=1\n"
      "[Pictures]\n" +
      (root_ / "pictures" / "large.png").string() + "=1\n" +
      (root_ / "pictures" / "red.ppm").string() + "=1\n[Web]\n(Resource) " +
      (root_ / "pictures" / "support.bin").string() + "=1\n";
  const fs::path program = Packed();
  child_ = StartSaver(program);
  // The run's own package folder, named after its process.
  const fs::path package_folder = runtime_ / "Velora" / std::to_string(child_.pid);
  const auto end = std::chrono::steady_clock::now() + 30s;
  bool reached = false;
  while (!reached && std::chrono::steady_clock::now() < end && Running(child_.pid)) {
    reached = GetParam().reached(child_.pid, package_folder);
    if (!reached) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(reached) << child_.Output();
  ASSERT_NE(ScreenPixel(dpy_, 160, 120), kRed) << "the show had already started";
  kill(child_.pid, SIGTERM);
  EXPECT_EQ(WaitFor(child_.pid, 10s), 0) << child_.Output();
  ExpectSettingsAndStoreUntouched();
  ExpectTemporaryFolderEmptied();
}

INSTANTIATE_TEST_SUITE_P(Faults, StopWhileStarting,
                         ::testing::Values(StartupMoment{"BeforeThePackageUnpacks",
                                                         [](pid_t, const fs::path& folder) {
                                                           return fs::exists(folder / "tmp");
                                                         }},
                                           StartupMoment{"WhileAPieceUnpacks",
                                                         [](pid_t, const fs::path& folder) {
                                                           return fs::exists(folder /
                                                                             "support.bin~");
                                                         }},
                                           StartupMoment{"WhileTheFirstPictureDecodes",
                                                         [](pid_t, const fs::path& folder) {
                                                           return fs::exists(folder / "large.png");
                                                         }}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
