// The System of the headless backend: locks, arguments, folders and a virtual clock.
#include "platform/headless/headless_system.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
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
// The set is created on first use. Callers must hold g_locks_mutex for as long as they use the
// reference.
std::set<std::string>& HeldNames() {
  static std::set<std::string> names;
  return names;
}

// Owns one entry in HeldNames and gives it back on destruction. The constructor does not insert
// anything: AcquireInstanceLock has already done so, and name_ must be the same folded text or the
// erase would miss it.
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

// Only builds path strings; no folder is created here. The system folder starts out equal to the
// temporary one, and the setters can replace each of them later.
HeadlessSystem::HeadlessSystem() {
  const std::string tmp = files::PathToU8(std::filesystem::temp_directory_path());
  temp_folder_ = paths::IncludeTrailingDelimiter(tmp);
  system_folder_ = temp_folder_;
  install_pro_ = paths::IncludeTrailingDelimiter(temp_folder_ + "velora-install-pro");
  install_std_ = paths::IncludeTrailingDelimiter(temp_folder_ + "velora-install");
}

HeadlessSystem::~HeadlessSystem() = default;

// Two spellings that fold to the same text compete for one lock. The test and the insertion are a
// single step under the mutex, so two threads cannot both obtain a name. The result is null while
// another lock holds it, and destroying that lock frees it again.
std::unique_ptr<InstanceLock> HeadlessSystem::AcquireInstanceLock(std::string_view name) {
  std::string folded = text::FoldCase(name);
  std::lock_guard lock(g_locks_mutex);
  if (!HeldNames().insert(folded).second) return nullptr;
  // The set keeps its own copy of the name, so the local one can be moved into the lock.
  return std::make_unique<HeadlessLock>(std::move(folded));
}

// Logs each request, repeated ones included. set_foreground changes the current window without
// adding to this log.
void HeadlessSystem::SetForegroundWindow(WindowHandle window) {
  handbacks_.push_back(window);
  foreground_ = window;
}

std::string HeadlessSystem::DefaultInstallFolder(bool professional) {
  return professional ? install_pro_ : install_std_;
}

void HeadlessSystem::set_install_folders(std::string professional, std::string standard) {
  install_pro_ = std::move(professional);
  install_std_ = std::move(standard);
}

bool HeadlessSystem::FileExists(std::string_view path) {
  return files::FileExists(path);
}

bool HeadlessSystem::DirectoryExists(std::string_view path) {
  return files::DirectoryExists(path);
}

// The error code is ignored on purpose: the answer is whether the folder exists afterwards, so a
// folder that was already there counts as success.
bool HeadlessSystem::ForceDirectories(std::string_view path) {
  std::error_code ec;
  std::filesystem::create_directories(files::U8Path(path), ec);
  return files::DirectoryExists(path);
}

// Reports exactly one attribute. A directory is reported as such even if it is write-protected;
// otherwise a missing owner write bit means read-only. A path that is absent or cannot be queried
// gives no value.
std::optional<std::uint32_t> HeadlessSystem::FileAttributes(std::string_view path) {
  std::error_code ec;
  const auto status = std::filesystem::status(files::U8Path(path), ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  if (std::filesystem::is_directory(status)) return kAttrDirectory;
  const auto write_bits = std::filesystem::perms::owner_write;
  return (status.permissions() & write_bits) == std::filesystem::perms::none
             ? std::uint32_t{kAttrReadOnly}
             : std::uint32_t{kAttrNormal};
}

// Translates only the read-only flag, by removing or adding the owner's write permission and
// leaving the other permissions alone. Further attribute bits have no effect on the result.
bool HeadlessSystem::SetFileAttributes(std::string_view path, std::uint32_t attributes) {
  std::error_code ec;
  const auto p = files::U8Path(path);
  if (!std::filesystem::exists(p, ec)) return false;
  std::filesystem::permissions(p, std::filesystem::perms::owner_write,
                               (attributes & kAttrReadOnly) ? std::filesystem::perm_options::remove
                                                            : std::filesystem::perm_options::add,
                               ec);
  return !ec;
}

// Finds only names registered through set_long_name, and the spelling must match exactly, without
// case folding.
std::optional<std::string> HeadlessSystem::LongDisplayName(std::string_view path) {
  const auto it = long_names_.find(std::string(path));
  if (it == long_names_.end()) return std::nullopt;
  return it->second;
}

void HeadlessSystem::set_long_name(std::string short_path, std::string long_path) {
  // Registering the same short path again replaces the earlier long name.
  long_names_[std::move(short_path)] = std::move(long_path);
}

// The ANSI code page is fixed to Windows-1252 here, whatever the host uses, so conversions give
// the same result on each machine.
std::string HeadlessSystem::AnsiToUtf8(std::string_view bytes) {
  return text::Cp1252ToUtf8(bytes);
}

std::optional<std::string> HeadlessSystem::Utf8ToAnsi(std::string_view utf8) {
  return text::Utf8ToCp1252(utf8);
}

// Builds new service objects on each call, but the held lock names belong to the process: two
// platforms created here still compete for the same instance locks.
Platform CreateHeadlessPlatform() {
  Platform p;
  p.system = std::make_unique<HeadlessSystem>();
  p.user_store = std::make_unique<MemoryUserStore>();
  p.pictures = CreateHeadlessPictureDecoder();
  p.text = CreateHeadlessTextRenderer();
  p.event_loop = std::make_unique<HeadlessEventLoop>();
  p.windows = std::make_unique<HeadlessWindowSystem>();
  p.passwords = std::make_unique<HeadlessPasswordServices>();
  p.dialog = std::make_unique<HeadlessDialogView>();
  return p;
}

}  // namespace velora::platform::headless
