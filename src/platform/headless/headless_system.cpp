// The System of the headless backend: locks, arguments, folders and the foreground, set by
// the caller; and the headless platform that holds it.
#include "platform/headless/headless_system.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/common/null_services.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_event_loop.h"
#include "platform/headless/headless_pictures.h"
#include "platform/headless/headless_text.h"
#include "platform/headless/headless_windows.h"
#include "platform/headless/memory_user_store.h"

namespace velora::platform::headless {
namespace {

// Instance locks of this process, by folded name.
std::mutex g_locks_mutex;
// Callers must hold g_locks_mutex while they use the set, as the acquiring method and the lock's
// destructor do.
std::set<std::string>& HeldNames() {
  static std::set<std::string> names;
  return names;
}

// Its lifetime is the lock: the name is already in the set when it is created, and destroying it
// takes the name out. It must hold the folded name, or the erase would miss the entry.
class HeadlessLock : public InstanceLock {
 public:
  explicit HeadlessLock(std::string name) : name_(std::move(name)) {}
  ~HeadlessLock() override {
    std::lock_guard lock(g_locks_mutex);
    HeldNames().erase(name_);
  }

 private:
  std::string name_;
};

}  // namespace

// The folder ends with the build's own path delimiter, whatever conventions the platform is given
// later. Both folders are the same until a setter changes one.
HeadlessSystem::HeadlessSystem() {
  const std::string tmp = files::PathToU8(std::filesystem::temp_directory_path());
  temp_folder_ = paths::IncludeTrailingDelimiter(tmp, BuildConventions().path_delimiter);
  system_folder_ = temp_folder_;
}

HeadlessSystem::~HeadlessSystem() = default;

std::unique_ptr<InstanceLock> HeadlessSystem::AcquireInstanceLock(std::string_view name) {
  std::string folded = text::FoldCase(name);
  std::lock_guard lock(g_locks_mutex);
  // The insert tests and claims the name in one step under the mutex, so of two threads asking for
  // it only one succeeds. A held name gives nullptr.
  if (!HeldNames().insert(folded).second) return nullptr;
  return std::make_unique<HeadlessLock>(std::move(folded));
}

// Records each request as well as applying it; set_foreground changes the window without a record.
void HeadlessSystem::SetForegroundWindow(WindowHandle window) {
  handbacks_.push_back(window);
  foreground_ = window;
}

// Knows only paths registered with set_long_name, compared exactly, case included.
std::optional<std::string> HeadlessSystem::LongDisplayName(std::string_view path) {
  const auto it = long_names_.find(std::string(path));
  if (it == long_names_.end()) return std::nullopt;
  return it->second;
}

void HeadlessSystem::set_long_name(std::string short_path, std::string long_path) {
  long_names_[std::move(short_path)] = std::move(long_path);
}

// Code page 1252 is used whatever the machine's own is, so results do not vary between machines.
std::string HeadlessSystem::AnsiToUtf8(std::string_view bytes) {
  return text::Cp1252ToUtf8(bytes);
}

std::optional<std::string> HeadlessSystem::Utf8ToAnsi(std::string_view utf8) {
  return text::Utf8ToCp1252(utf8);
}

Conventions BuildConventions() {
#ifdef _WIN32
  return WindowsConventions();
#else
  return LinuxConventions();
#endif
}

Platform CreateHeadlessPlatform() {
  return CreateHeadlessPlatform(BuildConventions());
}

Platform CreateHeadlessPlatform(Conventions conventions) {
  Platform p;
  auto system = std::make_unique<HeadlessSystem>();
  // Must be read before the system is moved into the platform. It is a copy, so a later
  // set_temp_folder does not change the programs folder.
  conventions.programs_folder = system->TempFolder();
  p.conventions = std::move(conventions);
  p.system = std::move(system);
  p.user_store = std::make_unique<MemoryUserStore>();
  p.pictures = CreateHeadlessPictureDecoder();
  p.text = CreateHeadlessTextRenderer();
  p.event_loop = std::make_unique<HeadlessEventLoop>();
  p.windows = std::make_unique<HeadlessWindowSystem>();
  p.passwords = std::make_unique<HeadlessPasswordServices>();
  p.dialog = std::make_unique<HeadlessDialogView>();
  // What a system without a screen has none of.
  p.libraries = CreateNoLibraries();
  p.audio = CreateNoAudioPlayers();
  p.network = CreateNoNetwork();
  p.html = CreateNoHtmlPages();
  return p;
}

}  // namespace velora::platform::headless
