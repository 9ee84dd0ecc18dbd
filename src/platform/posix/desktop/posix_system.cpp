// The System of a Linux process: file locks, arguments, the foreground window and folders.
#include "platform/posix/desktop/posix_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/text.h"
#include "platform/posix/desktop/x11_foreground.h"

namespace velora::platform::posix {
namespace {

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An existing folder of this user that group and others cannot enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// ${TMPDIR:-/tmp}, without its trailing "/"; /tmp when $TMPDIR names no folder (a
// missing one must not send the saver's files elsewhere).
std::string TempBase() {
  std::string base = StripTrailingSlashes(Getenv("TMPDIR"));
  struct stat st;
  if (base.empty() || base.front() != '/' || ::stat(base.c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    base = "/tmp";
  }
  return base;
}

// Opens a folder of ours without following a symbolic link in its place and closes it
// to group and others. False when it is no such folder or others could have written
// into it.
bool ClaimPrivateFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 022) == 0;
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

// Windows mutex names may hold any character; a file name takes only the safe ones.
std::string LockFileName(std::string_view name) {
  std::string r;
  for (char c : name) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    r += safe ? c : '_';
  }
  return r + ".lock";
}

// Holds the flock of a lock file and removes the file when released. The file is
// unlinked while still locked, so a process that opened it meanwhile finds, once it
// gets the lock, that its file is no longer the one at the path, and tries again.
class FlockLock : public InstanceLock {
 public:
  FlockLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~FlockLock() override {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);  // closing the last descriptor releases the lock
  }
  FlockLock(const FlockLock&) = delete;
  FlockLock& operator=(const FlockLock&) = delete;
  bool Holds() const override { return fd_ >= 0; }

 private:
  int fd_;
  std::string path_;
};

// Whether the open file is still the one at `path` (not unlinked by its last holder).
bool StillAtPath(int fd, const std::string& path) {
  struct stat open_file, at_path;
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &at_path) == 0 &&
         open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino;
}

std::string ProgramPath(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  std::string name = argv0 ? argv0 : "";
  if (name.empty()) return name;
  namespace fs = std::filesystem;
  std::error_code ec;
  if (name.find('/') == std::string::npos) {
    // A bare name was found on the PATH by whoever started us.
    const std::string path = Getenv("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      const std::string dir = end > start ? path.substr(start, end - start) : std::string(".");
      const std::string candidate = dir + "/" + name;
      struct stat st;
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        name = candidate;
        break;
      }
      start = end + 1;
    }
  }
  const fs::path absolute = fs::absolute(fs::path(name), ec);
  return ec ? name : absolute.lexically_normal().string();
}

}  // namespace

std::optional<std::string> UserRuntimeFolder() {
  const std::string runtime = StripTrailingSlashes(Getenv("XDG_RUNTIME_DIR"));
  if (!runtime.empty() && runtime.front() == '/' && IsPrivateFolder(runtime)) return runtime;

  const std::string folder = TempBase() + "/velora-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!ClaimPrivateFolder(folder)) return std::nullopt;
  return folder;
}

PosixSystem::PosixSystem(int argc, char** argv) {
  arguments_.push_back(ProgramPath(argc > 0 && argv ? argv[0] : nullptr));
  for (int i = 1; i < argc && argv; ++i) arguments_.emplace_back(argv[i] ? argv[i] : "");
}

PosixSystem::~PosixSystem() {
  // A folder made for this run alone goes with it.
  if (!own_temp_folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(own_temp_folder_, ec);
  }
}

std::unique_ptr<InstanceLock> PosixSystem::AcquireInstanceLock(std::string_view name) {
  const std::optional<std::string> folder = UserRuntimeFolder();
  if (!folder) return std::make_unique<FlockLock>(-1, std::string());
  const std::string file = *folder + "/" + LockFileName(name);
  // A few rounds: each lost one means a holder released the lock (and removed its file)
  // between our open and our flock.
  for (int round = 0; round < 8; ++round) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::make_unique<FlockLock>(-1, std::string());
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const bool held_elsewhere = errno == EWOULDBLOCK;
      ::close(fd);
      if (held_elsewhere) return nullptr;
      return std::make_unique<FlockLock>(-1, std::string());  // a file system without locks
    }
    if (StillAtPath(fd, file)) return std::make_unique<FlockLock>(fd, file);
    ::close(fd);
  }
  return nullptr;
}

std::uint32_t PosixSystem::ProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

WindowHandle PosixSystem::ForegroundWindow() {
  return X11ActiveWindow();
}

void PosixSystem::SetForegroundWindow(WindowHandle window) {
  X11ActivateWindow(window);
}

std::string PosixSystem::TempFolder() {
  if (!temp_folder_) {
    if (std::optional<std::string> runtime = UserRuntimeFolder()) {
      temp_folder_ = *runtime + "/";
    } else {
      // The shared folder is taken by something we cannot trust: make a fresh one for
      // this run, removed when it ends.
      std::string templ = TempBase() + "/velora-" + std::to_string(::geteuid()) + "-XXXXXX";
      if (::mkdtemp(templ.data())) {
        own_temp_folder_ = templ;
        temp_folder_ = templ + "/";
      } else {
        temp_folder_ = std::string();
      }
    }
  }
  return *temp_folder_;
}

std::string PosixSystem::SystemFolder() {
  const std::string temp = TempFolder();
  return temp.empty() ? temp : temp + "system/";
}

std::optional<std::string> PosixSystem::LongDisplayName(std::string_view) {
  return std::nullopt;
}

std::string PosixSystem::AnsiToUtf8(std::string_view bytes) {
  return text::Cp1252ToUtf8(bytes);
}

std::optional<std::string> PosixSystem::Utf8ToAnsi(std::string_view utf8) {
  return text::Utf8ToCp1252(utf8);
}

}  // namespace velora::platform::posix
