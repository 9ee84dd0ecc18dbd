// Tests of the Linux backend's system services and user store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/platform.h"
#include "platform/posix/user_store/file_user_store.h"
#include "platform/user_store_contract.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velora::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode hands over carriage returns and all other bytes unchanged, which the tests of the
// store's text rely on. A file that can't be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file or creates it, but makes no parent folders. A failed write is not
// reported here, so callers first make sure that the folder exists.
void WriteText(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Uses lstat so that a symbolic link is judged itself and not its target. The mask drops the file
// type but keeps the setuid, setgid and sticky bits, so a comparison with 0700 also demands that
// those are clear. If lstat fails, the zeroed struct makes the result 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A set, because directory iteration has no defined order. Comparing it with an expected set also
// proves that nothing else lies in the folder. A missing folder makes the iterator throw.
std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The effective user id as text; it becomes part of the fallback folder's name, so user 1000 gets
// velora-1000.
const std::string kUid = std::to_string(::geteuid());

// A temporary folder, and the environment as it was before the test.
class PosixFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before any variable is changed. An empty optional means the variable was unset, which
    // TearDown must tell apart from one set to an empty string.
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CONFIG_HOME", "HOME", "DISPLAY"}) {
      const char* v = std::getenv(name);
      saved_env_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    // The system's temporary folder is looked up before TMPDIR is pointed at the test's own
    // folder; the other way round, the new folder would be sought inside itself. mkdtemp replaces
    // the X characters in place, so templ holds the real name afterwards.
    std::string templ = fs::temp_directory_path().string() + "/velora-posix-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    // Runtime folders of the tests live below the temporary folder, never the user's.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    // Variables that were unset are removed again rather than set to an empty string, so that one
    // test's environment never reaches the next.
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    // With an error code, remove_all reports trouble without throwing, so a cleanup problem
    // doesn't turn into a test failure.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  // The folder the runtime folder falls back to under the test's TMPDIR.
  std::string FallbackFolder() const { return Path("velora-" + kUid); }

  static Platform MakePlatform() {
    // The arguments take the shape main receives: writable characters and a null pointer after the
    // last entry.
    char name[] = "posix_platform_test";
    char* argv[] = {name, nullptr};
    return CreateNativePlatform(1, argv);
  }

  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

// ---------------------------------------------------------------------------------------
// Single-instance lock

class InstanceLockTest : public PosixFixture {
 protected:
  // Runs `body` in a forked child and returns its exit code.
  static int InChild(const std::function<int()>& body) {
    // A real second process is needed to show that the lock holds between processes and not just
    // between objects of one program.
    const pid_t pid = ::fork();
    // _exit ends the child at once, without exit handlers and without flushing output buffers
    // copied from the parent, so the test report isn't written twice.
    if (pid == 0) ::_exit(body());
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal gives -1. That matches neither 0 nor 1, so a crash can't pass for
    // a refused or granted lock.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static int ChildTakesLock(const char* name) {
    return InChild([name] {
      Platform p = MakePlatform();
      // Gives 1 when the lock was granted and 0 when it was refused. The returned lock is a
      // temporary that dies at the end of this statement, so the child keeps nothing.
      return p.system->AcquireInstanceLock(name) ? 1 : 0;
    });
  }
};

TEST_F(InstanceLockTest, HeldLockRefusesOtherProcessesAndOtherHoldersUntilDropped) {
  Platform p = MakePlatform();
  auto lock = p.system->AcquireInstanceLock("quenmarkscreensaverimage");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(ChildTakesLock("quenmarkscreensaverimage"), 0);
  // The second request comes from the same process and the same platform object, and is refused
  // too: ownership goes with the returned object, not with the process.
  EXPECT_EQ(p.system->AcquireInstanceLock("quenmarkscreensaverimage"), nullptr);
  // Locks of different names don't affect each other, even while the first one is held.
  EXPECT_EQ(ChildTakesLock("another name"), 1);

  lock.reset();
  EXPECT_EQ(ChildTakesLock("quenmarkscreensaverimage"), 1);
}

TEST_F(InstanceLockTest, HolderKilledWithSigkillDoesNotBlockTheNextStart) {
  // The pipe tells the parent when the child has its lock, so the test needs no guessed delay.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    Platform p = MakePlatform();
    auto lock = p.system->AcquireInstanceLock("quenmarkscreensaverimage");
    const char answer = lock ? 'y' : 'n';
    // Reports only after the lock attempt, so the parent's next step can't overtake it.
    if (::write(pipe_fds[1], &answer, 1) != 1) ::_exit(2);
    // Keeps the lock object alive until the kill. pause returns after a handled signal, hence the
    // loop.
    for (;;) ::pause();
  }
  ::close(pipe_fds[1]);
  char answer = 0;
  // Blocks until the child answers. Because the parent has closed its own writing end, a child
  // that dies early makes read return 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(pipe_fds[0], &answer, 1), 1);
  ::close(pipe_fds[0]);
  ASSERT_EQ(answer, 'y');

  Platform p = MakePlatform();
  // First proves that the child's lock is in force; without this check, the success after the kill
  // would show nothing.
  EXPECT_EQ(p.system->AcquireInstanceLock("quenmarkscreensaverimage"), nullptr);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  // Waiting for the child makes sure it is fully gone, with its descriptors closed, before the
  // lock is requested again.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Confirms death by signal: the child had no chance to run destructors or tidy up, so its lock
  // had to lapse without its help.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_NE(p.system->AcquireInstanceLock("quenmarkscreensaverimage"), nullptr);
}

TEST_F(InstanceLockTest, LockFileNameKeepsOnlySafeCharacters) {
  Platform p = MakePlatform();
  // The backslash, the blank and the slash each turn into an underscore, while letters, digits,
  // dot and hyphen stay. With ".lock" added, the name is Global_Quen_mark_saver.1-x.lock.
  // Replacing both separators also keeps the file directly inside the runtime folder.
  auto lock = p.system->AcquireInstanceLock("Global\\Quen mark/saver.1-x");
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(fs::is_regular_file(FallbackFolder() + "/Global_Quen_mark_saver.1-x.lock"));
  EXPECT_EQ(FolderNames(FallbackFolder()),
            std::set<std::string>{"Global_Quen_mark_saver.1-x.lock"});
}

TEST_F(InstanceLockTest, UnusableRuntimeFolderDoesNotKeepTheProgramFromRunning) {
  ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0700), 0);
  // A symbolic link stands where the fallback folder should go. Its target is a private folder of
  // the same user, so the link itself is the sole ground for refusal.
  ASSERT_EQ(::symlink(Path("elsewhere").c_str(), FallbackFolder().c_str()), 0);
  Platform p = MakePlatform();
  auto first = p.system->AcquireInstanceLock("quenmarkscreensaverimage");
  auto second = p.system->AcquireInstanceLock("quenmarkscreensaverimage");
  EXPECT_NE(first, nullptr);
  // Granted although the first lock is still held. In this state a non-null result lets the
  // program start but does not prove that it is the single instance.
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(FolderNames(Path("elsewhere")).empty()) << "nothing is created through the link";
}

// ---------------------------------------------------------------------------------------
// The runtime folder

struct RuntimeCase {
  // Used as the last part of the generated test name, so it must be unique in the table and hold
  // just letters, digits or underscores.
  const char* name;
  // Prepares the test folder; returns the value of XDG_RUNTIME_DIR ("" leaves it unset).
  std::function<std::string(const std::string& root)> setup;
  bool runtime_dir_used;  // else the fallback folder under TMPDIR
};

class RuntimeFolderTest : public PosixFixture, public ::testing::WithParamInterface<RuntimeCase> {};

// mkdir's mode is cut down by the process's umask, so chmod sets it again exactly. Under umask
// 022, a requested 0777 would otherwise end up as 0755 and the test of a folder writable by others
// would test something else.
std::string MakeFolder(const std::string& path, mode_t mode) {
  EXPECT_EQ(::mkdir(path.c_str(), mode), 0);
  EXPECT_EQ(::chmod(path.c_str(), mode), 0);
  return path;
}

// One row is accepted: an absolute path to an existing real folder with mode 0700. Each other row
// breaks one of these conditions and must lead to the fallback folder under TMPDIR.
const RuntimeCase kRuntimeCases[] = {
    {"Unset", [](const std::string&) { return std::string(); }, false},
    {"PrivateFolder", [](const std::string& root) { return MakeFolder(root + "/run", 0700); },
     true},
    {"OpenToOthers", [](const std::string& root) { return MakeFolder(root + "/run", 0755); },
     false},
    {"Missing", [](const std::string& root) { return root + "/none"; }, false},
    {"SymbolicLink",
     [](const std::string& root) {
       // The target would be accepted under its own name, so this row fails on the link alone.
       MakeFolder(root + "/real", 0700);
       EXPECT_EQ(::symlink((root + "/real").c_str(), (root + "/run").c_str()), 0);
       return root + "/run";
     },
     false},
    {"Relative", [](const std::string&) { return std::string("run"); }, false},
};

TEST_P(RuntimeFolderTest, TempFolderIsAPrivateFolderOfTheUser) {
  const std::string runtime = GetParam().setup(root_);
  // SetUp has already removed the variable, so an empty result leaves it truly unset.
  if (!runtime.empty()) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Platform p = MakePlatform();
  const std::string temp = p.system->TempFolder();
  // For user 1000 and the row Unset, this is velora-1000 in the test's folder. The temporary
  // folder is then that path with a slash, and the system folder adds "system/" to it.
  const std::string expected = GetParam().runtime_dir_used ? runtime : FallbackFolder();
  EXPECT_EQ(temp, expected + "/");
  // symlink_status doesn't follow links, so a link to a folder would fail here.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(expected)));
  EXPECT_EQ(ModeOf(expected), 0700u);
  EXPECT_EQ(p.system->SystemFolder(), temp + "system/");

  // Shows that the lock file goes into the same folder that TempFolder reports, whichever of the
  // two was chosen.
  auto lock = p.system->AcquireInstanceLock("name");
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(fs::is_regular_file(expected + "/name.lock"));
}

INSTANTIATE_TEST_SUITE_P(Environment, RuntimeFolderTest, ::testing::ValuesIn(kRuntimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What may stand where the fallback folder goes, and whether it is taken.
struct PlantedCase {
  const char* name;
  // Receives the path where the fallback folder would go, and a private folder that a planted link
  // can point to.
  std::function<void(const std::string& folder, const std::string& elsewhere)> plant;
  // True when the planted folder itself must be taken; false when some other folder must be
  // chosen.
  bool used;
};

// The first and last rows differ just in mode. A folder of the user's own that others may read
// (0755) is taken and tightened to 0700, but one that others may write to (0777) is refused, since
// they could already have put something in it.
const PlantedCase kPlantedCases[] = {
    {"OwnFolderReadableByOthersIsClosed",
     [](const std::string& f, const std::string&) { MakeFolder(f, 0755); }, true},
    {"SymbolicLinkIsRefused",
     [](const std::string& f, const std::string& elsewhere) {
       EXPECT_EQ(::symlink(elsewhere.c_str(), f.c_str()), 0);
     },
     false},
    {"DanglingSymbolicLinkIsRefused",
     [](const std::string& f, const std::string& elsewhere) {
       // The target doesn't exist. Creating the folder through the link would make "gone" appear
       // in elsewhere, which the test's last check would notice.
       EXPECT_EQ(::symlink((elsewhere + "/gone").c_str(), f.c_str()), 0);
     },
     false},
    {"PlainFileIsRefused", [](const std::string& f, const std::string&) { WriteText(f, "x"); },
     false},
    {"FolderWritableByOthersIsRefused",
     [](const std::string& f, const std::string&) { MakeFolder(f, 0777); }, false},
};

class PlantedFallbackTest : public PosixFixture,
                            public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFallbackTest, FallbackFolderIsTakenOnlyWhenItIsOurs) {
  MakeFolder(Path("elsewhere"), 0700);
  GetParam().plant(FallbackFolder(), Path("elsewhere"));
  Platform p = MakePlatform();
  const std::string temp = p.system->TempFolder();
  ASSERT_FALSE(temp.empty());
  ASSERT_EQ(temp.back(), '/');
  // The final slash must go before lstat: with it, the system would follow a symbolic link and
  // describe the target.
  const std::string folder = temp.substr(0, temp.size() - 1);
  if (GetParam().used) {
    EXPECT_EQ(folder, FallbackFolder());
  } else {
    // A refusal must not leave the program without a temporary folder. The test doesn't fix the
    // substitute's name, just its properties, which are checked below.
    EXPECT_NE(folder, FallbackFolder());
  }
  // Whatever was chosen is a real folder of ours, closed to others.
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(p.system->TempFolder(), temp) << "the folder stays the same for the run";
  // Covers the two link rows: neither choosing the folder nor asking for it again may write to the
  // link's target.
  EXPECT_TRUE(FolderNames(Path("elsewhere")).empty());
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedFallbackTest, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixFixture, FallbackFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  // Mode 0700 is what an acceptable folder has, so after the change of owner the ownership is the
  // one thing wrong with it.
  MakeFolder(FallbackFolder(), 0700);
  ASSERT_EQ(::chown(FallbackFolder().c_str(), 54321, 54321), 0);
  Platform p = MakePlatform();
  EXPECT_NE(p.system->TempFolder(), FallbackFolder() + "/");
  auto lock = p.system->AcquireInstanceLock("name");
  // The lock is still granted, but the next check shows that its file was not put into the other
  // user's folder.
  EXPECT_NE(lock, nullptr);
  EXPECT_FALSE(fs::exists(FallbackFolder() + "/name.lock"));
}

// ---------------------------------------------------------------------------------------
// The user store

// The user store's contract, on the file store in a folder of the test's own. A value of
// another type is written into the file by hand, as an exported registry file holds it.
UserStoreUnderTest FileStore() {
  // The contract tests don't use PosixFixture, so this store brings its own folder, which the
  // clean function removes.
  std::string templ = fs::temp_directory_path().string() + "/velora-store-contract-XXXXXX";
  EXPECT_NE(::mkdtemp(templ.data()), nullptr);
  const std::string file = templ + "/userstore.reg";
  UserStoreUnderTest under;
  under.store = std::make_unique<posix::FileUserStore>(file);
  under.root = "Software\\VeloraTest";
  // Adds the value behind the store's back by parsing, changing and rewriting the file. The path
  // is captured by value because the local variable is gone when this runs.
  under.put_other = [file](std::string_view key, std::string_view name) {
    posix::FileUserStore::Document document = posix::FileUserStore::Parse(ReadText(file));
    for (posix::FileUserStore::Section& section : document.sections) {
      // An exact comparison, unlike the store's own lookup, which ignores case. The key must be
      // spelled as in the file; otherwise no entry is added.
      if (section.path != key) continue;
      posix::FileUserStore::Entry other;
      other.name = std::string(name);
      other.kind = ValueKind::kOther;
      // The text is the part after the equals sign. A hex value is neither a string nor a dword,
      // so it reads back as kOther.
      other.text = "hex:01,02";
      section.entries.push_back(other);
    }
    WriteText(file, posix::FileUserStore::Serialize(document));
  };
  under.clean = [templ] {
    std::error_code ec;
    fs::remove_all(templ, ec);
  };
  return under;
}

INSTANTIATE_TEST_SUITE_P(Posix, UserStoreContractTest,
                         ::testing::Values(UserStoreFactory{"File", FileStore}), StoreName);

// The leading backslash is deliberate input: the store drops it, and the section in the file reads
// [Software\Quenmark\Holiday.scr].
constexpr const char* kSaverKey = "\\Software\\Quenmark\\Holiday.scr";

class UserStoreTest : public PosixFixture {
 protected:
  // Follows from XDG_CONFIG_HOME, which SetUp points at the config folder below the test's root.
  std::string StoreFile() const { return Path("config/velora/userstore.reg"); }
  std::unique_ptr<UserStoreKey> Open(const char* key, bool create) {
    // A new platform each time, as a new run of the program would make.
    platform_ = MakePlatform();
    return platform_.user_store->OpenKey(key, create);
  }
  Platform platform_;
};

TEST_F(UserStoreTest, ValuesRoundTripThroughTheFile) {
  {
    // The block ends this key's life before the file is read and opened afresh, so the values
    // below can't come from the same object.
    auto key = Open(kSaverKey, true);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(fs::is_regular_file(StoreFile())) << "creating a key writes the file";
    EXPECT_TRUE(key->WriteDword("MouseMoveExit", 1));
    EXPECT_TRUE(key->WriteString("", "default value text"));
    EXPECT_TRUE(key->WriteString("Name", "Holiday"));
    EXPECT_TRUE(key->WriteString("Empty", ""));
    // The largest 32-bit value shows that nothing is treated as signed or cut short: it must
    // appear as ffffffff and read back unchanged.
    EXPECT_TRUE(key->WriteDword("ImageInterval", 0xFFFFFFFFu));
  }
  EXPECT_EQ(ModeOf(StoreFile()), 0600u);
  EXPECT_EQ(ModeOf(Path("config/velora")), 0700u);
  const std::string file = ReadText(StoreFile());
  EXPECT_NE(file.find("[Software\\Quenmark\\Holiday.scr]\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\n\"MouseMoveExit\"=dword:00000001\n"), std::string::npos) << file;
  // The value with the empty name is written as @, without quotes, as registry files do for a
  // key's default value.
  EXPECT_NE(file.find("\n@=\"default value text\"\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\n\"ImageInterval\"=dword:ffffffff\n"), std::string::npos) << file;
  // rfind with start position 0 can match just at the very beginning, so this tests the first
  // character.
  EXPECT_EQ(file.rfind(';', 0), 0u) << "the file starts with its comment";

  // Other case, no leading backslash and one at the end: all of these must still name the key
  // created above.
  auto key = Open("software\\QUENMARK\\holiday.SCR\\", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadDword("mousemoveexit"), 1u);
  EXPECT_EQ(key->ReadDword("IMAGEINTERVAL"), 0xFFFFFFFFu);
  EXPECT_EQ(key->ReadString(""), "default value text");
  EXPECT_EQ(key->ReadString("NAME"), "Holiday");
  // An empty string is a stored value and differs from a missing one, which would read as nullopt.
  EXPECT_EQ(key->ReadString("empty"), "");
  EXPECT_EQ(key->ValueType("Name"), ValueKind::kString);
  EXPECT_EQ(key->ReadDword("Name"), std::nullopt) << "a string is no dword";
  EXPECT_EQ(key->ReadString("MouseMoveExit"), std::nullopt);
  EXPECT_FALSE(key->ValueExists("Missing"));

  // A name written in another case replaces the value rather than adding one.
  EXPECT_TRUE(key->WriteDword("MOUSEMOVEEXIT", 0));
  const std::string again = ReadText(StoreFile());
  // The spelling of the first write stays in the file; a later write under another case changes
  // just the value.
  EXPECT_NE(again.find("\"MouseMoveExit\"=dword:00000000"), std::string::npos) << again;
  EXPECT_EQ(again.find("MOUSEMOVEEXIT"), std::string::npos) << again;
}

TEST_F(UserStoreTest, MissingKeyIsNotCreatedUnlessAsked) {
  EXPECT_EQ(Open(kSaverKey, false), nullptr);
  EXPECT_FALSE(fs::exists(StoreFile())) << "opening for reading writes nothing";
  ASSERT_NE(Open(kSaverKey, true), nullptr);
  // This key has no section of its own; it exists because a longer path runs through it. The match
  // must end at a backslash, which is why "Software\Quen" in the next check finds nothing.
  EXPECT_NE(Open("Software\\Quenmark", false), nullptr) << "a key with subkeys exists";
  EXPECT_EQ(Open("Software\\Quen", false), nullptr) << "part of a name is no key";
  EXPECT_EQ(Open("Control Panel\\desktop", false), nullptr);
}

TEST_F(UserStoreTest, HandEditsBetweenOpensAreSeen) {
  auto key = Open(kSaverKey, true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("UseFeed", 0));
  // Replaces the file while the first key is still open. The new platform has to read the file
  // again, so it sees 1 and not the 0 written before.
  WriteText(StoreFile(), "[Software\\Quenmark\\Holiday.scr]\n\"UseFeed\"=dword:00000001\n");
  EXPECT_EQ(Open(kSaverKey, false)->ReadDword("UseFeed"), 1u);
}

struct EscapeCase {
  const char* name;
  std::string value;
  std::string in_file;  // the quoted form in the file
};

class UserStoreEscapeTest : public UserStoreTest,
                            public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(UserStoreEscapeTest, ValueSurvivesTheFile) {
  ASSERT_TRUE(Open(kSaverKey, true)->WriteString("Caption", GetParam().value));
  ASSERT_TRUE(Open(kSaverKey, false)->WriteString(GetParam().value, "as a name"));
  const std::string file = ReadText(StoreFile());
  EXPECT_NE(file.find("\"Caption\"=" + GetParam().in_file + "\n"), std::string::npos) << file;
  // The line break in front demands that the quoted name starts its line, so a match inside
  // another value doesn't count.
  EXPECT_NE(file.find("\n" + GetParam().in_file + "=\"as a name\"\n"), std::string::npos) << file;
  auto key = Open(kSaverKey, false);
  EXPECT_EQ(key->ReadString("Caption"), GetParam().value);
  EXPECT_EQ(key->ReadString(GetParam().value), "as a name");
}

// In NonAscii the literals are split before the letter e because it is a hex digit and would be
// taken into the preceding escape; the UTF-8 bytes go into the file as they are. In LineBreaks a
// real carriage return and line feed become the visible \r\n, keeping the value on one line.
// SectionLookalike starts with a bracket, but the quotes keep it from being read as a section
// heading.
INSTANTIATE_TEST_SUITE_P(
    Texts, UserStoreEscapeTest,
    ::testing::Values(EscapeCase{"Quotes", "say \"cheese\"", R"("say \"cheese\"")"},
                      EscapeCase{"Backslashes", "C:\\Pictures\\", R"("C:\\Pictures\\")"},
                      EscapeCase{"NonAscii",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x9C\x93",
                                 "\"Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x9C\x93\""},
                      EscapeCase{"LineBreaks", "one\r\ntwo", R"("one\r\ntwo")"},
                      EscapeCase{"SectionLookalike", "[x]", R"("[x]")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserStoreTest, HandEditedFileKeepsWhatTheStoreDoesNotRead) {
  // The store makes its folders when it writes; here the file has to be there before the first
  // open, so the test makes them itself.
  ASSERT_EQ(::mkdir(Path("config").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(Path("config/velora").c_str(), 0700), 0);
  // The input mixes what an exported registry file has (a header, CRLF line ends, the
  // HKEY_CURRENT_USER prefix, a hex value continued after a backslash) with blanks around an
  // equals sign, a comment, a meaningless line and a dword of nine digits, which is too long.
  WriteText(StoreFile(),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Quenmark\\Holiday.scr]\r\n"
            "; my favourite settings\r\n"
            "\"PlayMusic\" = dword:00000001\r\n"
            "this line means nothing\r\n"
            "\"Blob\"=hex:01,02,\\\r\n"
            "  03,04\r\n"
            "\"Path\"=hex(2):43,00,00,00\r\n"
            "\"Bad\"=dword:123456789\r\n"
            "\r\n"
            "[Software\\Quenmark\\VelorPro]\r\n"
            "@=\"/opt/pro/\"\r\n");
  auto key = Open(kSaverKey, false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ReadDword("PlayMusic"), 1u);
  EXPECT_EQ(key->ValueType("Blob"), ValueKind::kOther);
  EXPECT_EQ(key->ValueType("Path"), ValueKind::kOther);
  EXPECT_EQ(key->ReadString("Blob"), std::nullopt);
  EXPECT_FALSE(key->ValueExists("Bad")) << "a value the parser cannot read is not there";
  EXPECT_EQ(Open("Software\\Quenmark\\VelorPro", false)->ReadString(""), "/opt/pro/");

  // Any write saves the whole document, so this one shows what happens to the parts the store
  // doesn't understand.
  ASSERT_TRUE(key->WriteDword("UseFeed", 1));
  const std::string file = ReadText(StoreFile());
  // The saved heading has lost the HKEY_CURRENT_USER prefix, and lines now end in a plain line
  // feed.
  const std::size_t saver = file.find("[Software\\Quenmark\\Holiday.scr]\n");
  const std::size_t pro = file.find("[Software\\Quenmark\\VelorPro]\n");
  ASSERT_NE(saver, std::string::npos) << file;
  ASSERT_NE(pro, std::string::npos) << file;
  EXPECT_NE(file.find("Windows Registry Editor Version 5.00\n"), std::string::npos) << file;
  // Every line the store does not read stays, in its own section.
  for (const char* kept : {"; my favourite settings\n", "this line means nothing\n",
                           "\"Blob\"=hex:01,02,\\\n  03,04\n", "\"Path\"=hex(2):43,00,00,00\n",
                           "\"Bad\"=dword:123456789\n"}) {
    // Comparing positions with the two headings proves that a line not only survived but stayed in
    // its section. The two lines of Blob are searched as one piece, so the continuation and its
    // indent must also be kept.
    const std::size_t at = file.find(kept);
    EXPECT_NE(at, std::string::npos) << kept << " in\n" << file;
    EXPECT_GT(at, saver) << kept;
    EXPECT_LT(at, pro) << kept;
  }
  auto reread = Open(kSaverKey, false);
  EXPECT_EQ(reread->ReadDword("UseFeed"), 1u);
  EXPECT_EQ(reread->ReadDword("PlayMusic"), 1u);
  EXPECT_EQ(reread->ValueType("Blob"), ValueKind::kOther);
}

struct LineCase {
  const char* name;
  const char* line;
  // Empty means that the line yields no value at all, as for a malformed one. At most one of the
  // two fields below is set; for kOther neither is.
  std::optional<ValueKind> kind;
  std::optional<std::uint32_t> dword;
  std::optional<std::string> text;
};

class UserStoreLineTest : public UserStoreTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(UserStoreLineTest, LineReadsAsExpected) {
  ASSERT_EQ(::mkdir(Path("config").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(Path("config/velora").c_str(), 0700), 0);
  // A line from the table may itself contain a line break and so stand for two lines, as
  // LaterLineWins does.
  WriteText(StoreFile(), std::string("[K]\n") + GetParam().line + "\n");
  auto key = Open("K", false);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->ValueType("V"), GetParam().kind);
  EXPECT_EQ(key->ReadDword("V"), GetParam().dword);
  EXPECT_EQ(key->ReadString("V"), GetParam().text);
}

// Dwords take one to eight hex digits here: 0000002a is 42 and 7 is 7, but 100000000 has nine and
// is rejected, as is 12g4. An equals sign inside quotes belongs to the text. An escape the parser
// doesn't know, such as \t in C:\temp, voids the value rather than being guessed at. Names are
// compared without case, so in LaterLineWins the second line replaces the dword of the first, type
// included.
INSTANTIATE_TEST_SUITE_P(
    Grammar, UserStoreLineTest,
    ::testing::Values(
        LineCase{"Dword", "\"V\"=dword:0000002a", ValueKind::kDword, 42u, std::nullopt},
        LineCase{"DwordUpperCase", "\"v\"=DWORD:FFFFFFFF", ValueKind::kDword, 0xFFFFFFFFu,
                 std::nullopt},
        LineCase{"DwordShort", "\"V\"=dword:7", ValueKind::kDword, 7u, std::nullopt},
        LineCase{"DwordTooLong", "\"V\"=dword:100000000", std::nullopt, std::nullopt, std::nullopt},
        LineCase{"DwordNotHex", "\"V\"=dword:12g4", std::nullopt, std::nullopt, std::nullopt},
        LineCase{"String", "\"V\"=\"a=b\"", ValueKind::kString, std::nullopt, "a=b"},
        LineCase{"BlanksAroundEquals", "  \"V\" =  \"x\"  ", ValueKind::kString, std::nullopt, "x"},
        LineCase{"UnknownEscape", "\"V\"=\"C:\\temp\"", std::nullopt, std::nullopt, std::nullopt},
        LineCase{"UnclosedQuote", "\"V\"=\"abc", std::nullopt, std::nullopt, std::nullopt},
        LineCase{"TextAfterQuote", "\"V\"=\"abc\" x", std::nullopt, std::nullopt, std::nullopt},
        LineCase{"Hex", "\"V\"=hex:00,ff", ValueKind::kOther, std::nullopt, std::nullopt},
        LineCase{"Deletion", "\"V\"=-", std::nullopt, std::nullopt, std::nullopt},
        LineCase{"LaterLineWins", "\"V\"=dword:1\n\"v\"=\"two\"", ValueKind::kString, std::nullopt,
                 "two"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserStoreTest, SavesLeaveNoTemporaryFilesBehind) {
  auto key = Open(kSaverKey, true);
  ASSERT_NE(key, nullptr);
  // Several saves in a row, so that a helper file left by any of them would show up in the folder
  // listing.
  for (std::uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(key->WriteDword("N" + std::to_string(i), i));
  EXPECT_EQ(FolderNames(Path("config/velora")), std::set<std::string>{"userstore.reg"});
  EXPECT_EQ(ModeOf(StoreFile()), 0600u);
}

TEST_F(UserStoreTest, WritesFailWhenTheFolderCannotBeMade) {
  // With a plain file named config, the folder config/velora can't be created. Creating a key
  // writes the file at once, so the failure shows up in OpenKey and not at the first value.
  WriteText(Path("config"), "a file where the folder should be");
  EXPECT_EQ(Open(kSaverKey, true), nullptr);
  ::setenv("XDG_CONFIG_HOME", Path("config2").c_str(), 1);
  auto key = Open(kSaverKey, true);
  ASSERT_NE(key, nullptr);
  // The folder goes away and a file takes its place: the write reports failure and the
  // key does not pretend to hold the value.
  fs::remove_all(Path("config2"));
  WriteText(Path("config2"), "x");
  EXPECT_FALSE(key->WriteDword("ImageSize", 3));
  // A failed write must also leave the key's view in memory unchanged, or the program would work
  // with a setting that is lost at the next start.
  EXPECT_FALSE(key->ValueExists("ImageSize"));
}

TEST_F(UserStoreTest, StoreFileFollowsHomeWhenConfigHomeIsUnset) {
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", Path("home").c_str(), 1);
  // The home folder doesn't exist yet, so the store has to create every missing folder on the way
  // to its file.
  ASSERT_NE(Open(kSaverKey, true), nullptr);
  EXPECT_TRUE(fs::is_regular_file(Path("home/.config/velora/userstore.reg")));
}

// ---------------------------------------------------------------------------------------
// Files and names

class FilesTest : public PosixFixture {
 protected:
  void SetUp() override {
    // The base class must run first: it sets up the environment in which the platform is then
    // created.
    PosixFixture::SetUp();
    platform_ = MakePlatform();
  }
  System& sys() { return *platform_.system; }
  Platform platform_;
};

// A file unpacked read-only is made deletable again: the owner's write bit, nothing more.
TEST_F(FilesTest, ClearReadOnlyGivesBackTheOwnersWriteBitOnly) {
  const std::string file = Path("picture.jpg");
  WriteText(file, "x");
  // From 0444, adding the owner's write bit (0200) gives 0644. Adding write permission for
  // everyone would give 0666 and fail the check below.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  ASSERT_TRUE(files::ClearReadOnly(file));
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_FALSE(files::ClearReadOnly(Path("missing")));
}

TEST_F(FilesTest, NamesAndCodePage) {
  EXPECT_EQ(sys().LongDisplayName(Path("a")), std::nullopt);
  // The byte 80 is the euro sign and E9 is e with an acute accent, as in Windows-1252; the next
  // check goes the same way back. The check mark in the last one has no place in that code page,
  // and the result is nullopt rather than a replacement character.
  EXPECT_EQ(sys().AnsiToUtf8("\x80 caf\xE9"), "\xE2\x82\xAC caf\xC3\xA9");
  EXPECT_EQ(sys().Utf8ToAnsi("\xE2\x82\xAC caf\xC3\xA9"), "\x80 caf\xE9");
  EXPECT_EQ(sys().Utf8ToAnsi("\xE2\x9C\x93"), std::nullopt);
}

TEST(PosixConventionsTest, TheNativePlatformFollowsLinuxRules) {
  // A platform can be made without any arguments; the conventions don't depend on them.
  const Platform p = CreateNativePlatform(0, nullptr);
  const Conventions linux_rules = LinuxConventions();
  EXPECT_EQ(p.conventions.path_delimiter, '/');
  EXPECT_EQ(p.conventions.line_end, "\n");
  EXPECT_EQ(p.conventions.daemon_window_switches, linux_rules.daemon_window_switches);
  EXPECT_EQ(p.conventions.stand_alone, StandAloneRule::kNotNamedScrUnlessConfigured);
  EXPECT_EQ(p.conventions.library_suffix, ".so");
}

// ---------------------------------------------------------------------------------------
// Program, clock, windows

TEST(PosixSystemTest, ArgumentZeroIsTheProgramFile) {
  char name[] = "posix_platform_test";
  char s[] = "/s";
  char spaced[] = "two words";
  char* argv[] = {name, s, spaced, nullptr};
  Platform p = CreateNativePlatform(3, argv);
  const std::vector<std::string> args = p.system->Arguments();
  ASSERT_EQ(args.size(), 3u);
  ASSERT_FALSE(args[0].empty());
  // The name passed in was a bare one, so an absolute path shows that the platform looked up the
  // program file itself.
  EXPECT_EQ(args[0].front(), '/');
  struct stat self {
  }, named{};
  ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
  ASSERT_EQ(::stat(args[0].c_str(), &named), 0) << args[0];
  // Device and inode together identify a file, so the check holds however the path is spelled or
  // linked.
  EXPECT_EQ(self.st_dev, named.st_dev);
  EXPECT_EQ(self.st_ino, named.st_ino);
  EXPECT_EQ(args[1], "/s");
  // The argument with a blank stays one entry; nothing is joined and split again.
  EXPECT_EQ(args[2], "two words");
}

// The one clock is the event loop's. It counts from the system's start, as Windows' tick
// count does, not from the program's: it seeds the shared random generator at start, and
// a count from the program's start would shuffle every run alike.
TEST(PosixSystemTest, TheLoopsClockCountsFromTheSystemsStart) {
  Platform p = CreateNativePlatform(0, nullptr);
  const auto since_boot_ms = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Calculated in 64 bits and then cut to 32, so that it wraps just as the tick count does,
    // after roughly 49.7 days.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
  };
  // Reading the clock before and after brackets the tick. The unsigned differences hold across the
  // wrap: with before at 0xFFFFFFFE, tick at 1 and after at 2 they are 3 and 4.
  const std::uint32_t before = since_boot_ms();
  const std::uint32_t tick = p.event_loop->TickCount();
  const std::uint32_t after = since_boot_ms();
  // The wrap-around differences: the count may pass 2^32 in between.
  EXPECT_LE(static_cast<std::uint32_t>(tick - before), static_cast<std::uint32_t>(after - before));
  const timespec pause{0, 30 * 1000 * 1000};
  ::nanosleep(&pause, nullptr);
  // Both counts are rounded down to whole milliseconds, yet two moments at least 30 ms apart still
  // differ by at least 30.
  EXPECT_GE(static_cast<std::uint32_t>(p.event_loop->TickCount() - tick), 30u);
}

TEST_F(PosixFixture, NoDisplayMeansNoForegroundWindow) {
  Platform p = MakePlatform();
  ::unsetenv("DISPLAY");
  EXPECT_EQ(p.system->ForegroundWindow(), 0);
  // There is no result to check; the call has to return quietly when there is no display to send
  // to.
  p.system->SetForegroundWindow(0x400001);
  // No server listens on this display: the answer is still 0.
  ::setenv("DISPLAY", ":4093", 1);
  EXPECT_EQ(p.system->ForegroundWindow(), 0);
  p.system->SetForegroundWindow(0x400001);
}

// A private X server for the test, when one is installed.
class X11Test : public PosixFixture {
 protected:
  void SetUp() override {
    PosixFixture::SetUp();
    // A skip or failure in SetUp still leads to TearDown, which is why the members start with
    // values that mean nothing was opened.
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    // Xvfb picks a free display number and writes it to this pipe through -displayfd, so tests
    // running side by side don't compete for a fixed number.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    server_ = ::fork();
    if (server_ == 0) {
      ::close(fds[0]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // The descriptor stays open across execl because pipe doesn't mark it close-on-exec; the
      // server just needs its number as text.
      const std::string fd = std::to_string(fds[1]);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
              "64x64x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // Collects digits up to the line break, so "57" gives display :57. If the server can't start,
    // its end of the pipe closes, the loop ends with nothing read and the test is skipped.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start";
    display_name_ = ":" + number;
    ::setenv("DISPLAY", display_name_.c_str(), 1);
    // The test's own connection, separate from any that the platform opens. That is why the test
    // has to sync with the server between its steps.
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    // Closed while the server still runs, because XCloseDisplay talks to it, and Xlib ends the
    // whole process when a connection breaks.
    if (display_) XCloseDisplay(display_);
    // The check matters: kill with -1 would signal every process the user is allowed to signal.
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      ::waitpid(server_, nullptr, 0);
    }
    PosixFixture::TearDown();
  }

  pid_t server_ = -1;
  std::string display_name_;
  Display* display_ = nullptr;
};

TEST_F(X11Test, ActiveWindowIsReadAndHandedBackThroughTheWindowManager) {
  const ::Window root = DefaultRootWindow(display_);
  const ::Window window = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
  // False as the last argument creates the atom if no client has used the name yet, as on this
  // fresh server.
  const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  Platform p = MakePlatform();
  EXPECT_EQ(p.system->ForegroundWindow(), 0) << "no window manager has set it yet";

  // What a window manager publishes.
  const unsigned long value = window;
  XChangeProperty(display_, root, active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&value), 1);
  // Waits until the server has handled the change; otherwise the platform's request could arrive
  // before the property is set.
  XSync(display_, False);
  EXPECT_EQ(p.system->ForegroundWindow(), static_cast<WindowHandle>(window));

  // The hand-back reaches a client that listens on the root as a window manager would.
  XSelectInput(display_, root, SubstructureNotifyMask);
  // The event selection must be in force before the message is sent, since the server doesn't
  // deliver earlier events afterwards.
  XSync(display_, False);
  p.system->SetForegroundWindow(static_cast<WindowHandle>(window));
  // The round trip brings events already sent to this connection into its queue; False keeps them
  // there instead of discarding them.
  XSync(display_, False);
  XEvent event{};
  // Takes a matching event from the queue without waiting, so a message that never came fails the
  // test instead of blocking it.
  ASSERT_TRUE(XCheckTypedEvent(display_, ClientMessage, &event));
  EXPECT_EQ(event.xclient.window, window);
  EXPECT_EQ(event.xclient.message_type, active);
  EXPECT_EQ(event.xclient.format, 32);
  EXPECT_EQ(event.xclient.data.l[0], 2) << "sent as a pager directed by the user";
}

}  // namespace
}  // namespace velora::platform
