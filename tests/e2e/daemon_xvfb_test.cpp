// Savers under Debian's own XScreenSaver daemon on a private X server whose screen is split
// into two monitors: the daemon starts one copy per monitor, each shows its picture, and
// every copy ends when the daemon deactivates. The daemon runs its programs only for a
// user other than root, so a test run as root runs it as "nobody". With VELORA_PACKAGE
// naming the Debian package (scripts/package.sh), the same for the package's files,
// unpacked into a private root: its demo saver registered by its own tool, its saver
// finding its MP3 decoder library in its library folder.
#include <gtest/gtest.h>

// After the test framework: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/spawn.h"
#include "support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using velora::testing::PrivateXServer;
using velora::testing::ScreenPixel;
using velora::testing::WaitFor;

constexpr unsigned long kRed = 0xDC1E1E;
constexpr unsigned long kBlue = 0x1E1EDC;
// The user the daemon runs as when the test runs as root.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// Two monitors side by side on one 1280 x 480 screen.
struct MonitorRect {
  int x, y, width, height;
};
constexpr MonitorRect kMonitors[] = {{0, 0, 640, 480}, {640, 0, 640, 480}};

bool Exists(const char* program) {
  return ::access(program, X_OK) == 0;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The processes running the program file `program` (by /proc/PID/exe).
std::vector<pid_t> CopiesOf(const fs::path& program) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator("/proc", ec)) {
    const std::string name = item.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    const fs::path exe = fs::read_symlink(item.path() / "exe", link_ec);
    if (!link_ec && exe == program) pids.push_back(std::stoi(name));
  }
  return pids;
}

// The children of a process (by /proc/PID/stat's parent field).
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator("/proc", ec)) {
    const std::string name = item.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(item.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) pids.push_back(std::stoi(name));
  }
  return pids;
}

// A picture whose left half is red and right half blue, 800 x 600 (4:3, as each monitor).
void WriteHalves(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n800 600\n255\n";
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      const unsigned long c = x < 400 ? kRed : kBlue;
      out.put(static_cast<char>(c >> 16)).put(static_cast<char>(c >> 8)).put(static_cast<char>(c));
    }
}

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"/usr/bin/Xvfb", "/usr/bin/xscreensaver",
                                "/usr/bin/xscreensaver-command", "/usr/bin/xdotool"}) {
      if (!Exists(program))
        GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
    }
    as_root_ = ::geteuid() == 0;
    if (as_root_ && !Exists("/usr/bin/setpriv"))
      GTEST_SKIP() << "running as root without setpriv: the daemon cannot run as another user";
    char templ[] = "/tmp/velora-daemon-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    for (const char* sub : {"home", "runtime", "savers", "bin"})
      fs::create_directories(root_ / sub);
    // The daemon's user reaches the folder and owns its home and runtime folders.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    if (as_root_) {
      for (const char* sub : {"home", "runtime", "savers", "bin"})
        ASSERT_EQ(::chown((root_ / sub).c_str(), kNobody, kNogroup), 0);
    }
    server_ = std::make_unique<PrivateXServer>(1280, 480);
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    for (int i = 0; i < 100 && !dpy_; ++i) {
      dpy_ = XOpenDisplay(server_->display().c_str());
      if (!dpy_) std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(dpy_, nullptr);
    SplitIntoMonitors();
  }

  void TearDown() override {
    StopDaemon();
    for (const fs::path& program : programs_)
      for (const pid_t pid : CopiesOf(program)) ::kill(pid, SIGKILL);
    if (dpy_) XCloseDisplay(dpy_);
    server_.reset();
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  // Two RandR monitors on the screen's one output; the connection stays open, so they
  // last the whole test.
  void SplitIntoMonitors() {
    const Window root = DefaultRootWindow(dpy_);
    XRRScreenResources* resources = XRRGetScreenResources(dpy_, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    RROutput output = resources->outputs[0];
    for (std::size_t i = 0; i < std::size(kMonitors); ++i) {
      XRRMonitorInfo m{};
      m.name = XInternAtom(dpy_, ("velora-" + std::to_string(i)).c_str(), False);
      m.primary = i == 0;
      m.x = kMonitors[i].x;
      m.y = kMonitors[i].y;
      m.width = kMonitors[i].width;
      m.height = kMonitors[i].height;
      m.mwidth = m.width / 4;
      m.mheight = m.height / 4;
      m.noutput = i == 0 ? 1 : 0;
      m.outputs = i == 0 ? &output : nullptr;
      XRRSetMonitor(dpy_, root, &m);
    }
    XRRFreeScreenResources(resources);
    XSync(dpy_, False);
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(dpy_, root, True, &count);
    XRRFreeMonitors(list);
    ASSERT_EQ(count, 2);
  }

  // The command line that runs `argv` as the daemon's user with the session's
  // environment and nothing else.
  std::vector<std::string> AsUser(const std::vector<std::string>& argv) const {
    std::vector<std::string> full;
    if (as_root_) {
      full = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
              "--regid=" + std::to_string(kNogroup), "--clear-groups"};
    }
    full.insert(full.end(), {"/usr/bin/env", "-i", "DISPLAY=" + server_->display(),
                             "HOME=" + (root_ / "home").string(),
                             "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
                             "PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy"});
    for (const char* kept : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(kept)) full.push_back(std::string(kept) + "=" + value);
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

  // Runs a command to its end (at most 30 s) with its output in `output`; its exit code.
  int Run(const std::vector<std::string>& argv, std::string* output = nullptr) {
    const fs::path out = root_ / "command.out";
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    const int code = WaitFor(pid, 30s);
    if (output) *output = ReadFile(out);
    return code;
  }

  // A copy of a program where the daemon's user may run it.
  fs::path Reachable(const fs::path& program) {
    const fs::path copy = root_ / "bin" / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy;
  }

  // Registers the saver with the daemon through `tool` (velora install-saver, as its user
  // would) and sets the daemon to run the first program of its list, never on its own.
  void Register(const fs::path& tool, const fs::path& saver) {
    programs_.push_back(saver);
    std::string said;
    ASSERT_EQ(Run(AsUser({tool.string(), "install-saver", saver.string(), "--user"}), &said), 0)
        << said;
    EXPECT_NE(said.find("XScreenSaver: added"), std::string::npos) << said;
    std::ofstream(root_ / "home" / ".xscreensaver", std::ios::app)
        << "mode:\t\tone\nselected:\t0\ntimeout:\t1:00:00\nlock:\t\tFalse\nfade:\t\tFalse\n"
           "unfade:\t\tFalse\nsplash:\t\tFalse\ndpmsEnabled:\tFalse\n";
  }

  void StartDaemon() {
    std::vector<std::string> argv = AsUser({"/usr/bin/xscreensaver", "-no-splash", "-verbose"});
    daemon_ = ::fork();
    if (daemon_ == 0) {
      const int fd =
          ::open((root_ / "xscreensaver.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    // Ready when it answers.
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && Run(AsUser({"/usr/bin/xscreensaver-command", "-version"})) != 0)
      std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Run(AsUser({"/usr/bin/xscreensaver-command", "-version"})), 0) << DaemonLog();
  }

  void StopDaemon() {
    if (daemon_ <= 0) return;
    Run(AsUser({"/usr/bin/xscreensaver-command", "-exit"}));
    const std::vector<pid_t> children = ChildrenOf(daemon_);
    if (WaitFor(daemon_, 5s) < 0) {
      for (const pid_t child : children) ::kill(child, SIGKILL);
    }
    daemon_ = -1;
  }

  std::string DaemonLog() { return ReadFile(root_ / "xscreensaver.log"); }

  // Activates the daemon and waits until `shows(monitor)` holds for each monitor; the
  // time from the activation to each, in milliseconds (-1 when it never held in 20 s).
  std::vector<long long> Activate(const std::function<bool(const MonitorRect&)>& shows) {
    const auto t0 = Clock::now();
    EXPECT_EQ(Run(AsUser({"/usr/bin/xscreensaver-command", "-activate"})), 0);
    std::vector<long long> took(std::size(kMonitors), -1);
    const auto end = t0 + 20s;
    for (bool all = false; !all && Clock::now() < end;) {
      all = true;
      for (std::size_t i = 0; i < std::size(kMonitors); ++i) {
        if (took[i] >= 0) continue;
        if (shows(kMonitors[i])) {
          took[i] =
              std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        } else {
          all = false;
        }
      }
      if (!all) std::this_thread::sleep_for(10ms);
    }
    for (std::size_t i = 0; i < took.size(); ++i)
      std::printf("activation to a picture on monitor %zu: %lld ms\n", i, took[i]);
    return took;
  }

  // Deactivates the daemon; true when every copy of `saver` ended within 5 s.
  bool DeactivateEndsEveryCopy(const fs::path& saver) {
    EXPECT_EQ(Run(AsUser({"/usr/bin/xscreensaver-command", "-deactivate"})), 0);
    const auto end = Clock::now() + 5s;
    while (Clock::now() < end && !CopiesOf(saver).empty()) std::this_thread::sleep_for(20ms);
    return CopiesOf(saver).empty();
  }

  // The package folders of the runs in the runtime folder.
  std::vector<std::string> RunFolders() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(root_ / "runtime" / "Velora", ec))
      names.push_back(item.path().filename().string());
    return names;
  }

  bool ShowsHalves(const MonitorRect& m) {
    const int cy = m.y + m.height / 2;
    return ScreenPixel(dpy_, m.x + m.width / 4, cy) == kRed &&
           ScreenPixel(dpy_, m.x + 3 * m.width / 4, cy) == kBlue;
  }

  // Anything but the daemon's black blank at the monitor's centre and two more points.
  bool ShowsAPicture(const MonitorRect& m) {
    int lit = 0;
    for (const auto& [fx, fy] : {std::pair{0.5, 0.5}, std::pair{0.3, 0.4}, std::pair{0.7, 0.6}})
      if (ScreenPixel(dpy_, m.x + static_cast<int>(m.width * fx),
                      m.y + static_cast<int>(m.height * fy)) != 0)
        ++lit;
    return lit >= 2;
  }

  bool as_root_ = false;
  fs::path root_;
  std::unique_ptr<PrivateXServer> server_;
  Display* dpy_ = nullptr;
  pid_t daemon_ = -1;
  std::vector<fs::path> programs_;
};

// One copy per monitor, each with its picture and a package folder of its own; all of them
// end on deactivation and leave nothing behind.
TEST_F(DaemonTest, ShowsAPictureOnEveryMonitorAndEndsEveryCopy) {
  WriteHalves(root_ / "halves.ppm");
  std::ofstream(root_ / "halves.002")
      << "[Set]\nImageInterval=60\nEffectSpeed2=1\nImageSequence=0\nuseeffects=0,\nPlayMusic=0\n"
      << "[Pictures]\n"
      << (root_ / "halves.ppm").string() << "=1\n";
  const fs::path saver = root_ / "savers" / "halves.scr";
  std::string said;
  ASSERT_EQ(Run({VELORA_TOOL_PATH, "pack", "--template", VELORA_SAVER_PATH, "--settings",
                 (root_ / "halves.002").string(), "--out", saver.string()},
                &said),
            0)
      << said;
  fs::permissions(saver, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  Register(Reachable(VELORA_TOOL_PATH), saver);
  StartDaemon();
  if (HasFatalFailure()) return;

  const std::vector<long long> took =
      Activate([this](const MonitorRect& m) { return ShowsHalves(m); });
  for (std::size_t i = 0; i < took.size(); ++i)
    EXPECT_GE(took[i], 0) << "monitor " << i << " shows no picture\n" << DaemonLog();
  EXPECT_EQ(CopiesOf(saver).size(), 2u) << DaemonLog();
  EXPECT_EQ(RunFolders().size(), 2u);

  EXPECT_TRUE(DeactivateEndsEveryCopy(saver)) << DaemonLog();
  EXPECT_TRUE(RunFolders().empty());
  // The daemon saw no copy end before it was asked to.
  EXPECT_EQ(DaemonLog().find("exited abnormally"), std::string::npos) << DaemonLog();

  // Taken out of the list again, and only that.
  const std::string before = ReadFile(root_ / "home" / ".xscreensaver");
  ASSERT_EQ(Run(AsUser({(root_ / "bin" / "velora").string(), "install-saver", saver.string(),
                        "--user", "--remove"}),
                &said),
            0)
      << said;
  const std::size_t at = before.find(saver.string());
  ASSERT_NE(at, std::string::npos);
  const std::size_t line = before.rfind('\n', at) + 1;
  const std::size_t next = before.find('\n', at) + 1;
  EXPECT_EQ(ReadFile(root_ / "home" / ".xscreensaver"),
            before.substr(0, line) + before.substr(next));
}

// The Debian package, unpacked into a private root: its programs answer, its demo saver
// is registered by its own tool and runs on both monitors, and its saver finds the MP3
// decoder library in the package's library folder.
TEST_F(DaemonTest, ThePackagesDemoSaverRunsUnderTheDaemon) {
  const char* package = std::getenv("VELORA_PACKAGE");
  if (!package || !*package)
    GTEST_SKIP() << "VELORA_PACKAGE names no Debian package (scripts/test.sh builds one with "
                    "scripts/package.sh and names it)";
  ASSERT_TRUE(Exists("/usr/bin/dpkg-deb"));
  const fs::path unpacked = root_ / "package";
  std::string said;
  ASSERT_EQ(Run({"/usr/bin/dpkg-deb", "-x", package, unpacked.string()}, &said), 0) << said;
  const fs::path usr = unpacked / "usr";
  for (const char* file :
       {"bin/velora", "bin/velora-saver", "lib/velora/mpegdll.so", "lib/velora/velora-demo.scr",
        "share/man/man1/velora.1.gz", "share/man/man1/velora-saver.1.gz",
        "share/doc/velora/README.md", "share/doc/velora/linux-desktop.md"})
    EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
  EXPECT_NE(ReadFile(usr / "share/applications/screensavers/velora-demo.desktop")
                .find("Exec=/usr/lib/velora/velora-demo.scr -root"),
            std::string::npos);
  for (const char* program : {"velora", "velora-saver"}) {
    ASSERT_EQ(Run({(usr / "bin" / program).string(), "--version"}, &said), 0);
    EXPECT_EQ(said.rfind(std::string(program) + " ", 0), 0u) << said;
  }
  // The private root must be reachable by the daemon's user.
  fs::permissions(unpacked, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);

  const fs::path demo = usr / "lib/velora/velora-demo.scr";
  Register(usr / "bin/velora", demo);
  StartDaemon();
  if (HasFatalFailure()) return;
  const std::vector<long long> took =
      Activate([this](const MonitorRect& m) { return ShowsAPicture(m); });
  for (std::size_t i = 0; i < took.size(); ++i)
    EXPECT_GE(took[i], 0) << "monitor " << i << " shows no picture\n" << DaemonLog();
  EXPECT_EQ(CopiesOf(demo).size(), 2u) << DaemonLog();
  EXPECT_TRUE(DeactivateEndsEveryCopy(demo)) << DaemonLog();
  StopDaemon();

  // The installed saver without content reads velora-saver.002 beside it and loads the
  // decoder for its MP3 track from <root>/usr/lib/velora/.
  WriteHalves(root_ / "halves.ppm");
  std::ofstream(usr / "bin" / "velora-saver.002")
      << "[Set]\nImageInterval=60\nEffectSpeed2=1\nuseeffects=0,\nPlayMusic=1\nLoopMusic=1\n"
      << "[Pictures]\n"
      << (root_ / "halves.ppm").string() << "=1\n"
      << "[Music]\n"
      << VELORA_MUSIC_FIXTURES "/stereo-44100-cbr.mp3=1\n";
  const Window window = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(dpy_, window);
  XSync(dpy_, False);
  programs_.push_back(usr / "bin/velora-saver");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // A runtime folder of the test's own user.
  fs::create_directories(root_ / "runtime-own");
  fs::permissions(root_ / "runtime-own", fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", (root_ / "runtime-own").c_str(), 1);
  setenv("DISPLAY", server_->display().c_str(), 1);
  const pid_t saver = velora::testing::Spawn(
      {(usr / "bin/velora-saver").string(), "-window-id", std::to_string(window)});
  const std::string library = fs::weakly_canonical(usr / "lib/velora/mpegdll.so").string();
  bool loaded = false;
  for (const auto end = Clock::now() + 15s; !loaded && Clock::now() < end;) {
    loaded =
        ReadFile("/proc/" + std::to_string(saver) + "/maps").find(library) != std::string::npos;
    if (!loaded) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(loaded) << library << " is not mapped by the installed saver";
  ::kill(saver, SIGTERM);
  EXPECT_EQ(WaitFor(saver, 5s), 0);

  // The package's tool finds the decoder for a saver with music in the same folder.
  const fs::path with_music = root_ / "savers" / "music.scr";
  ASSERT_EQ(
      Run({(usr / "bin/velora").string(), "pack", "--template", (usr / "bin/velora-saver").string(),
           "--settings", (usr / "bin" / "velora-saver.002").string(), "--out", with_music.string()},
          &said),
      0)
      << said;
  const fs::path pieces = root_ / "pieces";
  ASSERT_EQ(
      Run({(usr / "bin/velora").string(), "unpack", with_music.string(), pieces.string()}, &said),
      0)
      << said;
  EXPECT_EQ(ReadFile(pieces / "MPEGDLL.DLL"), ReadFile(usr / "lib/velora/mpegdll.so"));
}

}  // namespace
