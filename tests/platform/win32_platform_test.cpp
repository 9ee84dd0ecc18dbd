// The win32 backend against the real system calls (run under wine64 in CI).

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"
#include "platform/platform.h"
#include "platform/platform_services.h"
#include "platform/user_store_contract.h"
#include "platform/win32/registry_user_store.h"

namespace velora::platform {
namespace {

// Converts in two calls: the first has no output buffer and returns the length in UTF-16 units,
// the second fills a string of that size. The source length is passed explicitly, so no terminator
// is counted. MB_ERR_INVALID_CHARS makes malformed UTF-8 fail with 0, which gives an empty string,
// as empty input does.
std::wstring Wide(const std::string& utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), size);
  return wide;
}

// The same two calls in the other direction, with sizes in bytes: the single unit U+20AC needs
// three. The last two arguments have to be null, since the call rejects a default character for
// CP_UTF8.
std::string Narrow(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

// Mutexes, registry keys and the temporary folder are shared with other processes, so a number
// from 0 to 999999999 in the name keeps test runs at the same time out of each other's way.
std::string RandomSuffix() {
  std::random_device device;
  return std::to_string(device() % 1000000000u);
}

// Takes both strings by value because it lowers them in place. In the C locale only ASCII letters
// fold, so the bytes of a non-ASCII character have to match exactly.
bool EndsWithNoCase(std::string text, std::string suffix) {
  // Guards the subtraction below, which would wrap around for a text shorter than the suffix.
  if (text.size() < suffix.size()) return false;
  text = text.substr(text.size() - suffix.size());
  // tolower is undefined for negative values, and bytes from 0x80 up are negative where char is
  // signed, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text == suffix;
}

// Google Test builds a new fixture object for each test, so a test starts with a Platform of its
// own.
class Win32SystemTest : public ::testing::Test {
 protected:
  Platform platform_ = CreateNativePlatform(0, nullptr);
  // Refers to the object that platform_ holds, so platform_ has to be declared first: members are
  // initialised in the order of declaration.
  System& system_ = *platform_.system;
};

TEST_F(Win32SystemTest, ThePlatformHoldsEveryService) {
  testing::ExpectEveryService(platform_);
  EXPECT_TRUE(platform_.network->Available());
  EXPECT_TRUE(platform_.dialog->Available());
}

// --- Single-instance mutex ----------------------------------------------------------

TEST_F(Win32SystemTest, InstanceLockIsExclusiveUntilDropped) {
  const std::string name = "velora_test_lock_" + RandomSuffix();
  std::unique_ptr<InstanceLock> first = system_.AcquireInstanceLock(name);
  ASSERT_NE(first, nullptr);
  // The named kernel object exists while the lock is held.
  HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  ASSERT_NE(seen, nullptr);
  // This handle has to be closed before the lock is dropped. A named mutex lives until its last
  // handle goes, so the check after reset() would otherwise still find it.
  CloseHandle(seen);

  // Asked from the thread that already holds the lock. A mutex lets its owner in again, so a wait
  // on it alone would not refuse this request.
  EXPECT_EQ(system_.AcquireInstanceLock(name), nullptr);

  first.reset();
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str()), nullptr)
      << "dropping the lock must close the last handle of the mutex";
  // The lock returned here is a temporary that dies at the end of the statement, so the name is
  // free again after the test.
  EXPECT_NE(system_.AcquireInstanceLock(name), nullptr);
}

// Both locks are held at the same moment; if they came down to one kernel name, the second would
// be null.
TEST_F(Win32SystemTest, InstanceLockNamesAreDistinct) {
  const std::string suffix = RandomSuffix();
  auto a = system_.AcquireInstanceLock("velora_test_a_" + suffix);
  auto b = system_.AcquireInstanceLock("velora_test_b_" + suffix);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
}

// A null result stands for another running instance. A failed creation therefore has to give a
// lock object all the same, or the caller could not tell the two cases apart.
TEST_F(Win32SystemTest, MutexThatCannotBeCreatedDoesNotBlock) {
  // An event holds the name, so CreateMutexW fails (ERROR_INVALID_HANDLE); a name in
  // a namespace that does not exist fails too (ERROR_PATH_NOT_FOUND). Neither is
  // another instance running.
  const std::string event_name = "velora_test_event_" + RandomSuffix();
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, Wide(event_name).c_str());
  ASSERT_NE(event, nullptr);
  // Events and mutexes share one set of names, so the event has to stay open until this call is
  // done; closing it earlier would free the name and the mutex could be created.
  EXPECT_NE(system_.AcquireInstanceLock(event_name), nullptr);
  CloseHandle(event);

  // A backslash in a kernel object name ends a namespace prefix, and the random number makes a
  // prefix that nobody has created.
  EXPECT_NE(system_.AcquireInstanceLock("NoSuchNamespace" + RandomSuffix() + "\\lock"), nullptr);
}

// --- Arguments, windows, clock ---------------------------------------------------------

TEST_F(Win32SystemTest, ArgumentZeroIsTheFullProgramPath) {
  const std::vector<std::string> arguments = system_.Arguments();
  ASSERT_FALSE(arguments.empty());
  const std::string& program = arguments[0];
  // Makes the reads of program[1] and program[2] below valid.
  ASSERT_GE(program.size(), 3u);
  // A drive path ("C:\...") or a share ("\\server\...").
  EXPECT_TRUE((program[1] == ':' && program[2] == '\\') || program.rfind("\\\\", 0) == 0)
      << program;
  // Ties the test to the name of its own executable: a renamed build target has to be renamed here
  // too.
  EXPECT_TRUE(EndsWithNoCase(program, "\\platform_native_test.exe")) << program;
  EXPECT_TRUE(files::FileExists(program));
  // The C runtime splits the same command line into as many arguments.
  EXPECT_EQ(arguments.size(), static_cast<std::size_t>(__argc));
}

TEST_F(Win32SystemTest, ForegroundWindowIsARealWindowHandle) {
  const WindowHandle foreground = system_.ForegroundWindow();
  // Handle 0 means that no window has the foreground, which happens in a session without a desktop
  // in use; there is nothing to check then.
  if (foreground == 0) GTEST_SKIP() << "no foreground window in this session";
  EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(static_cast<std::intptr_t>(foreground))));
  // Handing the foreground back to the window that has it keeps it there.
  system_.SetForegroundWindow(foreground);
  EXPECT_EQ(system_.ForegroundWindow(), foreground);
}

// The one clock is the event loop's: the system's tick count, which seeds the shared
// random generator at start.
TEST_F(Win32SystemTest, TheLoopsClockIsTheTickCount) {
  // The loop's tick is read between two reads of the system's count and has to fall between them.
  // With before = 0xFFFFFFF0 and tick = 5 the unsigned difference is 21, although tick is the
  // smaller number.
  const DWORD before = GetTickCount();
  const std::uint32_t tick = platform_.event_loop->TickCount();
  const DWORD after = GetTickCount();
  // Unsigned differences: correct across the 49-day wrap too.
  EXPECT_LE(static_cast<std::uint32_t>(tick - before), static_cast<std::uint32_t>(after - before));
  // The tick count moves in steps of roughly 10 to 16 ms, so a sleep of 20 ms spans at least one
  // step.
  Sleep(20);
  EXPECT_GT(static_cast<std::uint32_t>(platform_.event_loop->TickCount() - tick), 0u);
}

TEST_F(Win32SystemTest, TheNativePlatformFollowsWindowsRules) {
  const Conventions& c = platform_.conventions;
  EXPECT_EQ(c.path_delimiter, '\\');
  EXPECT_EQ(c.line_end, "\r\n");
  EXPECT_TRUE(c.daemon_window_switches.empty());
  EXPECT_EQ(c.window_ids, WindowIdSyntax::kSignedDecimal);
  EXPECT_EQ(c.stand_alone, StandAloneRule::kNamedExe);
  EXPECT_EQ(c.library_suffix, ".dll");
  EXPECT_EQ(c.programs_folder, "C:\\Program Files\\");
}

// --- Folders ------------------------------------------------------------------------------

TEST_F(Win32SystemTest, TempFolderEndsWithDelimiterAndExists) {
  const std::string temp = system_.TempFolder();
  // back() on an empty string is undefined, so an empty answer has to end the test here.
  ASSERT_FALSE(temp.empty());
  // Win32FilesTest::SetUp relies on this delimiter: it appends the name of its scratch folder
  // directly.
  EXPECT_EQ(temp.back(), '\\');
  const DWORD attributes = GetFileAttributesW(Wide(temp).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test below, so a failed
  // call has to be ruled out first.
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << temp;
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(Win32SystemTest, SystemFolderHoldsTheKernel) {
  const std::string folder = system_.SystemFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(files::DirectoryExists(folder));
  EXPECT_TRUE(files::FileExists(folder + "kernel32.dll")) << folder;
}

// --- Files in a scratch folder with a non-ASCII name, through common/files.h ---------

class Win32FilesTest : public Win32SystemTest {
 protected:
  // Gives each test a folder of its own. root_ is UTF-8 and ends with a backslash, so tests append
  // names directly. The two bytes C3 A4 are one non-ASCII letter, so a function that took its path
  // for ANSI text would look for a different folder.
  void SetUp() override {
    root_ = system_.TempFolder() + "velora-t\xC3\xA4st-" + RandomSuffix() + "\\";
    ASSERT_TRUE(CreateDirectoryW(Wide(root_).c_str(), nullptr));
  }
  // Runs after a failed assertion in the test body too, so what a broken test left behind is
  // removed as well.
  void TearDown() override {
    // Clear read-only marks so the folder can go.
    std::error_code error;
    // Built from the wide form, so the non-ASCII name does not depend on how the library reads
    // narrow paths.
    const std::filesystem::path root(Wide(root_));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      // FILE_ATTRIBUTE_NORMAL stands for no other attribute, so setting it drops the read-only
      // mark.
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::filesystem::remove_all(root, error);
  }

  // Creates a file with the Win32 call; its full path.
  std::string MakeFile(const std::string& name) {
    const std::string path = root_ + name;
    // CREATE_NEW fails when the name exists already, so a name used twice in one test is reported
    // instead of opening the older file.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // EXPECT rather than ASSERT: the fatal macros return without a value and do not compile in a
    // function that returns a string. The path is returned even when the creation failed.
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return path;
  }

  // Asks the system by really opening the file. OPEN_EXISTING creates nothing, so a missing file
  // gives false, and so does one that is open elsewhere, because the share mode is 0.
  static bool CanOpenForWriting(const std::string& path) {
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }

  std::string root_;
};

// Each function is asked about its own kind, the other kind and a missing name, so a check for
// mere existence would fail here.
TEST_F(Win32FilesTest, FileAndDirectoryExistTellKindsApart) {
  const std::string file = MakeFile("plain.txt");
  EXPECT_TRUE(files::FileExists(file));
  EXPECT_FALSE(files::DirectoryExists(file));
  EXPECT_TRUE(files::DirectoryExists(root_));
  EXPECT_FALSE(files::FileExists(root_));
  EXPECT_FALSE(files::FileExists(root_ + "missing.txt"));
  EXPECT_FALSE(files::DirectoryExists(root_ + "missing"));
}

// A read-only file, as a package piece may unpack, is made deletable again.
TEST_F(Win32FilesTest, ClearReadOnlyClearsTheAttribute) {
  const std::string file = MakeFile("r\xC3\xA9sum\xC3\xA9.txt");
  ASSERT_TRUE(SetFileAttributesW(Wide(file).c_str(), FILE_ATTRIBUTE_READONLY));
  // The system itself honours the mark: a read-only file cannot be deleted. (Opening it
  // for writing would do too on Windows, but wine lets root write it.)
  EXPECT_FALSE(DeleteFileW(Wide(file).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  ASSERT_TRUE(files::ClearReadOnly(file));
  // A failed call would return all bits set, the read-only bit among them, so this check cannot
  // pass by accident.
  EXPECT_EQ(GetFileAttributesW(Wide(file).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(CanOpenForWriting(file));
  // Besides proving that the file can be deleted, this sets up the missing file for the last
  // check.
  EXPECT_TRUE(DeleteFileW(Wide(file).c_str()));
  EXPECT_FALSE(files::ClearReadOnly(file)) << "a missing file";
}

TEST_F(Win32FilesTest, ForceDirectoriesCreatesEveryMissingLevel) {
  // Backslashes, a trailing delimiter and forward slashes, each three levels deep.
  const struct {
    // Appended to root_ as it stands, so the delimiters under test reach the function unchanged.
    const char* path;
    // The folders that have to exist afterwards, outermost first, in backslash form without a
    // trailing delimiter.
    const char* levels[3];
  } cases[] = {
      {"a\\b\\c", {"a", "a\\b", "a\\b\\c"}},
      {"d\\\xC3\xA9t\xC3\xA9\\f\\", {"d", "d\\\xC3\xA9t\xC3\xA9", "d\\\xC3\xA9t\xC3\xA9\\f"}},
      {"g/h/i", {"g", "g\\h", "g\\h\\i"}},
  };
  // The cases begin with different letters (a, d, g), so none of them finds a level that an
  // earlier one made.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(files::ForceDirectories(root_ + c.path));
    for (const char* level : c.levels) {
      const DWORD attributes = GetFileAttributesW(Wide(root_ + level).c_str());
      EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
          << level;
    }
    // Existing already: still true.
    EXPECT_TRUE(files::ForceDirectories(root_ + c.path));
  }
}

TEST_F(Win32FilesTest, ForceDirectoriesFailsBelowAFile) {
  const std::string file = MakeFile("blocker.txt");
  // A file cannot hold a folder. The second check asks for the file's own path: something exists
  // there, but it is not a directory, so "exists already" must not count as success.
  EXPECT_FALSE(files::ForceDirectories(file + "\\sub"));
  EXPECT_FALSE(files::ForceDirectories(file));
}

TEST_F(Win32FilesTest, LongDisplayNameReplacesShortNames) {
  const std::string long_name = "a picture with a long name.jpeg";
  const std::string file = MakeFile(long_name);
  wchar_t buffer[32768];
  // Returns the length without the terminator on success, 0 on failure, and the needed size with
  // the terminator when the buffer is too small. Lengths from 1 to 32767 therefore mean a complete
  // path, which the two assertions check.
  const DWORD length = GetShortPathNameW(Wide(file).c_str(), buffer, 32768);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, 32768u);
  const std::wstring short_path(buffer, length);
  // Without short names the call returns the long name itself. Otherwise the last part is
  // something like APICTU~1.JPE, the long name is not found, and there is something to translate.
  if (short_path.find(Wide(long_name)) != std::wstring::npos) {
    GTEST_SKIP() << "the file system gives this file no short name";
  }

  const std::optional<std::string> shown = system_.LongDisplayName(Narrow(short_path));
  ASSERT_TRUE(shown.has_value());
  // The scratch folder's and the file's long names, whatever form the temporary
  // folder above them takes.
  const std::string scratch = root_.substr(system_.TempFolder().size());
  EXPECT_TRUE(EndsWithNoCase(*shown, "\\" + scratch + long_name)) << *shown;
  // A tilde marks a shortened part, so this covers the folders above the scratch folder too, which
  // the suffix check leaves out.
  EXPECT_EQ(shown->find('~'), std::string::npos) << *shown;
  EXPECT_TRUE(files::FileExists(*shown));
}

TEST_F(Win32FilesTest, LongDisplayNameOfMissingFileIsNone) {
  EXPECT_EQ(system_.LongDisplayName(root_ + "missing.txt"), std::nullopt);
}

// --- ANSI code page -----------------------------------------------------------------------

TEST_F(Win32SystemTest, AnsiAsciiRoundTripInAnyCodePage) {
  EXPECT_EQ(system_.AnsiToUtf8("Slides 42"), "Slides 42");
  EXPECT_EQ(system_.Utf8ToAnsi("Slides 42"), "Slides 42");
  // The byte 0xFF occurs nowhere in valid UTF-8. The whole text is refused rather than converted
  // with a replacement character.
  EXPECT_EQ(system_.Utf8ToAnsi("bad \xFF utf-8"), std::nullopt);
}

TEST_F(Win32SystemTest, AnsiWindows1252) {
  if (GetACP() != 1252) {
    GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", these cases are for 1252";
  }
  // Bytes of Windows-1252 and their characters, both ways.
  const struct {
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"Caf\xE9", "Caf\xC3\xA9"},
      {"\x80 5", "\xE2\x82\xAC 5"},                          // euro sign
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},  // curly quotes
      {"\xDF\xFF", "\xC3\x9F\xC3\xBF"},
  };
  // One row serves both directions: the byte 0x80 has to become E2 82 AC, and those three bytes
  // have to come back as the single byte 0x80.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(system_.AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(system_.Utf8ToAnsi(c.utf8), c.ansi);
  }
  // No form in 1252: CJK, and U+0100 which a best-fit conversion would turn into "A".
  EXPECT_EQ(system_.Utf8ToAnsi("\xE6\x97\xA5\xE6\x9C\xAC"), std::nullopt);
  EXPECT_EQ(system_.Utf8ToAnsi("\xC4\x80"), std::nullopt);
}

// --- Registry -------------------------------------------------------------------------------

// The user store's contract, on the registry below a key of the test's own. A value of
// another type is a binary one.
UserStoreUnderTest RegistryStore() {
  UserStoreUnderTest under;
  under.store = win32::CreateRegistryUserStore();
  // Each call draws a new root, so two stores made by this function do not see each other's
  // values.
  under.root = "Software\\VeloraTest\\Contract" + RandomSuffix();
  under.put_other = [](std::string_view key, std::string_view name) {
    const unsigned char bytes[2] = {1, 2};
    // A string_view need not end in a NUL, which the registry call requires; the copy into a
    // string and Wide's c_str() provide it.
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, Wide(std::string(key)).c_str(),
                              Wide(std::string(name)).c_str(), REG_BINARY, bytes, sizeof(bytes)),
              ERROR_SUCCESS);
  };
  // Captures a copy of the root: a reference to the local variable would dangle once this function
  // has returned.
  under.clean = [root = under.root] {
    RegDeleteTreeW(HKEY_CURRENT_USER, Wide(root).c_str());
    // Only goes when no other run left a key beside ours.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VeloraTest");
  };
  return under;
}

// Hands over the function itself, not a finished store, so stores are made when the contract's
// tests call it.
INSTANTIATE_TEST_SUITE_P(Win32, UserStoreContractTest,
                         ::testing::Values(UserStoreFactory{"Registry", RegistryStore}), StoreName);

// These tests use two routes to the same key: one side goes through store_, the other through raw
// Win32 calls. A mistake made alike in writing and reading would cancel out in a round trip
// through the store alone.
class RegistryTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use store_ without a
  // check of their own.
  void SetUp() override { ASSERT_NE(store_, nullptr); }
  // The results are ignored because a test may have created no key at all, as the one for the
  // missing key does.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, Wide(path_).c_str());
    // Only goes when no other run left a key beside ours.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VeloraTest");
  }

  // Opens the test key with the Win32 call, to check what the store wrote.
  HKEY RawKey() {
    // Stays null when the opening fails. On success the caller owns the handle and has to close it
    // with RegCloseKey.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path_).c_str(), 0, KEY_READ | KEY_WRITE, &key),
              ERROR_SUCCESS);
    return key;
  }

  // Stores exactly the given number of bytes, with or without a terminator, so tests can write
  // values the store would not. The key has to exist already, because RawKey opens and does not
  // create; tests call OpenKey(path_, true) first.
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = RawKey();
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  Platform platform_ = CreateNativePlatform(0, nullptr);
  // Points into platform_, which has to be declared before it and owns the store.
  UserStore* store_ = platform_.user_store.get();
  const std::string path_ = "Software\\VeloraTest\\Run" + RandomSuffix();
};

TEST_F(RegistryTest, MissingKeyWithoutCreateIsNull) {
  EXPECT_EQ(store_->OpenKey(path_, false), nullptr);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Wide(path_).c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND)
      << "opening without create must not make the key";
}

TEST_F(RegistryTest, CreatedKeyOpensWithAndWithoutLeadingDelimiter) {
  // The returned object is dropped at once, but the registry keeps the key, so the openings
  // without create below find it.
  ASSERT_NE(store_->OpenKey(path_, true), nullptr);
  HKEY key = RawKey();
  ASSERT_NE(key, nullptr);
  RegCloseKey(key);
  EXPECT_NE(store_->OpenKey(path_, false), nullptr);
  // Delimiters at either end do not count: these spellings name the key created above.
  EXPECT_NE(store_->OpenKey("\\" + path_, false), nullptr);
  EXPECT_NE(store_->OpenKey("\\" + path_ + "\\", false), nullptr);
}

TEST_F(RegistryTest, DwordRoundTrip) {
  auto key = store_->OpenKey(path_, true);
  ASSERT_NE(key, nullptr);
  // The value lies above the signed 32-bit range (it would be -2), so a detour through a signed or
  // clamped number would show.
  ASSERT_TRUE(key->WriteDword("Interval", 0xFFFFFFFEu));
  DWORD raw = 0, type = 0, size = sizeof(raw);
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, Wide(path_).c_str(), L"Interval", RRF_RT_ANY, &type,
                         &raw, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(raw, 0xFFFFFFFEu);
  EXPECT_EQ(key->ValueType("Interval"), ValueKind::kDword);
  EXPECT_EQ(key->ReadDword("Interval"), 0xFFFFFFFEu);
  // Kinds are not converted into each other: a number read as a string gives no value rather than
  // its digits.
  EXPECT_EQ(key->ReadString("Interval"), std::nullopt);

  const DWORD seven = 7;
  // Written through a second handle while key is open. The read below has to go to the registry,
  // not to something remembered from the opening.
  SetRaw(L"Written", REG_DWORD, &seven, sizeof(seven));
  EXPECT_EQ(key->ReadDword("Written"), 7u);
}

TEST_F(RegistryTest, StringRoundTrip) {
  auto key = store_->OpenKey(path_, true);
  ASSERT_NE(key, nullptr);
  const struct {
    const char* utf8;
    const wchar_t* utf16;
  } cases[] = {
      {"plain", L"plain"},
      {"", L""},
      {"Caf\xC3\xA9 \xE2\x82\xAC", L"Caf\u00E9 \u20AC"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // outside the basic plane: a surrogate pair
  };
  // The cases overwrite one value in turn, so the empty string follows "plain" and must leave
  // nothing of it behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    ASSERT_TRUE(key->WriteString("Caption", c.utf8));
    wchar_t raw[64] = {};
    DWORD type = 0, size = sizeof(raw);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, Wide(path_).c_str(), L"Caption", RRF_RT_ANY, &type,
                           raw, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(raw), c.utf16);
    // Sizes are in bytes and a UTF-16 unit takes two: "plain" gives (5 + 1) * 2 = 12, the
    // surrogate pair (2 + 1) * 2 = 6, and the empty string still 2.
    EXPECT_EQ(size, (std::wcslen(c.utf16) + 1) * sizeof(wchar_t)) << "stored with one NUL";
    EXPECT_EQ(key->ValueType("Caption"), ValueKind::kString);
    EXPECT_EQ(key->ReadString("Caption"), c.utf8);
    EXPECT_EQ(key->ReadDword("Caption"), std::nullopt);
  }
}

TEST_F(RegistryTest, StringsStoredByOthersLoseTheirTerminator) {
  auto key = store_->OpenKey(path_, true);
  ASSERT_NE(key, nullptr);
  // Without a NUL, with one, with an odd byte count, and as an expandable string.
  SetRaw(L"NoNul", REG_SZ, L"abc", 3 * sizeof(wchar_t));
  // The literal holds four units with its own NUL, so 6, 8 and 7 bytes all stay inside it and only
  // decide how much of the terminator is stored.
  SetRaw(L"WithNul", REG_SZ, L"abc", 4 * sizeof(wchar_t));
  // Seven bytes are three whole units and half of a fourth; the odd byte has to be dropped.
  SetRaw(L"Odd", REG_SZ, L"abc", 3 * sizeof(wchar_t) + 1);
  // Eight characters and the NUL make nine units.
  SetRaw(L"Expand", REG_EXPAND_SZ, L"%TEMP%\\x", 9 * sizeof(wchar_t));
  EXPECT_EQ(key->ReadString("NoNul"), "abc");
  EXPECT_EQ(key->ReadString("WithNul"), "abc");
  EXPECT_EQ(key->ReadString("Odd"), "abc");
  EXPECT_EQ(key->ValueType("Expand"), ValueKind::kString);
  EXPECT_EQ(key->ReadString("Expand"), "%TEMP%\\x") << "read as stored, not expanded";
}

TEST_F(RegistryTest, DefaultValueHasTheEmptyName) {
  auto key = store_->OpenKey(path_, true);
  ASSERT_NE(key, nullptr);
  // The key exists, but its unnamed value has not been set, which counts as missing.
  EXPECT_EQ(key->ValueType(""), std::nullopt);
  ASSERT_TRUE(key->WriteString("", "default text"));
  wchar_t raw[32] = {};
  LONG size = sizeof(raw);
  // This older call reads the unnamed value of a key, so it confirms that the empty name reached
  // that value. The size goes in and out in bytes.
  ASSERT_EQ(RegQueryValueW(HKEY_CURRENT_USER, Wide(path_).c_str(), raw, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(raw), L"default text");
  EXPECT_TRUE(key->ValueExists(""));
  EXPECT_EQ(key->ReadString(""), "default text");
}

TEST_F(RegistryTest, OtherTypesAndMissingValues) {
  auto key = store_->OpenKey(path_, true);
  ASSERT_NE(key, nullptr);
  // Read as a number these four bytes would be 1, so a ReadDword that looked only at the size
  // would be caught.
  const unsigned char bytes[4] = {1, 0, 0, 0};
  SetRaw(L"Blob", REG_BINARY, bytes, sizeof(bytes));
  // Five units: "a" and "b", each with its NUL, and the literal's own NUL as the empty string that
  // ends the list.
  SetRaw(L"Multi", REG_MULTI_SZ, L"a\0b\0", 5 * sizeof(wchar_t));
  const std::uint64_t wide_number = 5;
  SetRaw(L"Qword", REG_QWORD, &wide_number, sizeof(wide_number));
  for (const char* name : {"Blob", "Multi", "Qword"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(key->ValueType(name), ValueKind::kOther);
    EXPECT_EQ(key->ReadDword(name), std::nullopt);
    EXPECT_EQ(key->ReadString(name), std::nullopt);
  }
  // A missing value has no kind at all, while one of an unsupported type reports kOther; callers
  // can tell them apart.
  EXPECT_EQ(key->ValueType("Missing"), std::nullopt);
  EXPECT_FALSE(key->ValueExists("Missing"));
  EXPECT_EQ(key->ReadDword("Missing"), std::nullopt);
  EXPECT_EQ(key->ReadString("Missing"), std::nullopt);
}

TEST_F(RegistryTest, ValueNamesIgnoreCase) {
  auto key = store_->OpenKey(path_, true);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->WriteDword("ImageInterval", 12));
  EXPECT_EQ(key->ReadDword("imageinterval"), 12u);
  EXPECT_EQ(key->ReadDword("IMAGEINTERVAL"), 12u);
  ASSERT_TRUE(key->WriteDword("IMAGEINTERVAL", 13));
  EXPECT_EQ(key->ReadDword("ImageInterval"), 13u);
  DWORD count = 0;
  HKEY raw = RawKey();
  RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                   nullptr, nullptr, nullptr);
  RegCloseKey(raw);
  EXPECT_EQ(count, 1u) << "both spellings name one value";
}

TEST_F(RegistryTest, ValuesPersistAcrossOpenings) {
  {
    // Neither path_ nor Sub exists yet, so both levels are created by one call. The block closes
    // this key before the next opening, so the text has to come from the registry.
    auto key = store_->OpenKey("\\" + path_ + "\\Sub", true);
    ASSERT_NE(key, nullptr);
    // The literal is split because "e" is a hexadecimal digit and would be read as part of the
    // escape \x9F.
    ASSERT_TRUE(key->WriteString("Name",
                                 "Gr\xC3\xB6\xC3\x9F"
                                 "e"));
  }
  auto again = store_->OpenKey(path_ + "\\Sub", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->ReadString("name"),
            "Gr\xC3\xB6\xC3\x9F"
            "e");
}

TEST_F(RegistryTest, InvalidUtf8IsNotWritten) {
  auto key = store_->OpenKey(path_, true);
  ASSERT_NE(key, nullptr);
  // C3 opens a two-byte character whose second byte is absent. The write has to fail as a whole
  // and leave not even an empty value.
  EXPECT_FALSE(key->WriteString("Bad", "\xC3"));
  EXPECT_EQ(key->ValueType("Bad"), std::nullopt);
}

}  // namespace
}  // namespace velora::platform
