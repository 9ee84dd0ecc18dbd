// The package appended to a saver's program file: finding the tail block and unpacking pieces.
#include "host/package.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "host/zip/zip_reader.h"
#include "platform/log.h"
#include "platform/stop_request.h"

namespace velora::host {

namespace {
bool WriteBytes(std::string_view path, std::string_view bytes) {
  std::ofstream out(files::U8Path(path), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// The size of the steps in which a piece is copied out of the program file: small enough
// that a stop requested meanwhile is seen at once, large enough to cost nothing.
constexpr std::size_t kCopyStep = 1 << 20;

// Copies `size` bytes from the stream's position into a new file; "" when done, else why
// not. Gives up when a stop is requested (the program is asked to end while it starts).
std::string CopyPieceBytes(std::istream& in, std::uint64_t size, std::string_view path) {
  std::ofstream out(files::U8Path(path), std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write " + std::string(path);
  std::vector<char> step(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyStep)));
  for (std::uint64_t left = size; left > 0;) {
    if (platform::StopRequested()) return "the program was asked to end";
    const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, step.size()));
    if (!in.read(step.data(), n)) return "the piece cannot be read";
    if (!out.write(step.data(), n)) return "cannot write " + std::string(path);
    left -= static_cast<std::uint64_t>(n);
  }
  if (!out.flush()) return "cannot write " + std::string(path);
  return {};
}

std::string PackageFolderOf(SaverContext& context) {
  return context.paths.PackageFolder;
}

// Whether a packaged program file is a stand-alone slideshow by its name. A Linux program
// file has no extension of its own: there a packaged saver not named as a screen saver
// (*.scr) is one.
bool NamedStandAlone(std::string_view program, const platform::Conventions& conventions) {
  const std::string ext =
      text::UpperAscii(paths::ExtractFileExt(program, conventions.path_delimiter));
  switch (conventions.stand_alone) {
    case platform::StandAloneRule::kNamedExe:
      return ext == ".EXE";
    case platform::StandAloneRule::kNotNamedScrUnlessConfigured:
      return ext != ".SCR";
  }
  return false;
}
}  // namespace

std::string SafePieceName(std::string_view name) {
  std::string bare = paths::EntryFileName(name);
  if (bare.empty() || bare == "." || bare == "..") return {};
  return bare;
}

namespace {

// How many names a run tries after its process id's own ("<id>-1", "<id>-2", ...): one is
// taken only while a starting copy checks whether a run of that name has died.
constexpr int kRunNameTries = 16;

std::string RunsFolderOf(SaverContext& context, const std::string& temp) {
  return temp + std::string(kRunsFolderName) + context.conventions().path_delimiter;
}

// A folder's path without its trailing delimiter, as the file system takes it.
std::string WithoutTrailingDelimiter(std::string folder, char delimiter) {
  if (!folder.empty() && paths::IsDelimiter(folder.back(), delimiter)) folder.pop_back();
  return folder;
}

// Removes a folder with everything in it; read-only files are made deletable first.
void RemoveFolderTree(const std::string& folder) {
  std::error_code ec;
  for (const auto& item :
       std::filesystem::recursive_directory_iterator(files::U8Path(folder), ec)) {
    std::error_code item_ec;
    if (!item.is_directory(item_ec)) files::ClearReadOnly(files::PathToU8(item.path()));
  }
  std::filesystem::remove_all(files::U8Path(folder), ec);
  if (ec) platform::LogError(platform::LogArea::kPackage, folder, ec.message());
}

}  // namespace

bool IsRunFolderName(std::string_view name) {
  const std::size_t dash = name.find('-');
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.size() <= 10 &&
           std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (dash == std::string_view::npos) return digits(name);
  return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

void PreparePackageFolder(SaverContext& context) {
  context.paths.PackageFolder.clear();
  context.paths.SystemFolder.clear();
  context.run_lock.reset();
  const std::string temp = context.system().TempFolder();
  // Without a temporary folder of its own the saver writes nowhere (a relative folder
  // would land in whatever the current folder is).
  if (temp.empty()) return;
  const char d = context.conventions().path_delimiter;
  const std::string id = std::to_string(context.system().ProcessId());
  std::string name;
  for (int n = 0; n <= kRunNameTries && !context.run_lock; ++n) {
    name = n == 0 ? id : id + "-" + std::to_string(n);
    context.run_lock = context.system().AcquireInstanceLock(std::string(kRunLockPrefix) + name);
  }
  if (!context.run_lock) return;
  context.paths.PackageFolder = RunsFolderOf(context, temp) + name + d;
  context.paths.SystemFolder = paths::IncludeTrailingDelimiter(context.system().SystemFolder(), d);
  const std::string tmp = context.paths.PackageFolder + "tmp";
  if (!files::DirectoryExists(tmp)) files::ForceDirectories(tmp);
}

void RemoveDeadRunFolders(SaverContext& context) {
  const std::string temp = context.system().TempFolder();
  if (temp.empty() || context.paths.PackageFolder.empty()) return;
  const std::string runs = RunsFolderOf(context, temp);
  const char d = context.conventions().path_delimiter;
  const std::string own =
      paths::ExtractFileName(WithoutTrailingDelimiter(context.paths.PackageFolder, d), d);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(files::U8Path(runs), ec)) {
    std::error_code item_ec;
    const std::string name = files::PathToU8(item.path().filename());
    // A folder, not a link to one: only what a run made there goes.
    const bool folder =
        item.symlink_status(item_ec).type() == std::filesystem::file_type::directory;
    if (folder && name != own && IsRunFolderName(name)) names.push_back(name);
  }
  for (const std::string& name : names) {
    // Holding the dead run's lock keeps a new run of that name out while its folder goes.
    const auto lock = context.system().AcquireInstanceLock(std::string(kRunLockPrefix) + name);
    if (!lock || !lock->Holds()) continue;
    RemoveFolderTree(runs + name);
  }
}

void FindAndUnpackPackage(SaverContext& context) {
  RunState& run = context.run;
  run.PackageFound = false;
  run.StandAloneShow = false;
  const std::string& program = context.arguments.empty() ? std::string() : context.arguments[0];

  auto stream = std::make_unique<std::ifstream>(files::U8Path(program), std::ios::binary);
  if (!*stream) return;  // unreadable program file: run unpackaged
  stream->seekg(0, std::ios::end);
  const std::streamoff size = stream->tellg();
  if (size <= 0) return;
  const std::streamoff window =
      std::min<std::streamoff>(size, static_cast<std::streamoff>(kPackageWindow));
  std::string tail(static_cast<std::size_t>(window), '\0');
  stream->seekg(size - window);
  if (!stream->read(tail.data(), window)) return;

  const std::size_t marker = tail.find(kPackageMarker);
  if (marker == std::string::npos) return;
  const std::string_view rest = std::string_view(tail).substr(marker + kPackageMarker.size());
  const std::size_t separator = rest.find(kPackageSeparator);
  // From here on the program carries a package: when it cannot be used, say why.
  context.package_problem = "the package at the end of the program file is damaged";
  if (separator == std::string_view::npos) return;  // malformed: no name separator

  const std::string_view raw_name = rest.substr(0, separator);
  const std::string name =
      text::IsValidUtf8(raw_name) ? std::string(raw_name) : context.system().AnsiToUtf8(raw_name);
  // Only a plain file name: a name with folders ("../evil") could leave the package folder.
  if (name.empty() || SafePieceName(name) != name) return;
  const std::string_view archive = rest.substr(separator + kPackageSeparator.size());

  const std::string archive_file = PackageFolderOf(context) + name + "~";
  if (!WriteBytes(archive_file, archive)) {
    context.package_problem = "the package cannot be unpacked into " + PackageFolderOf(context);
    return;
  }
  ZipReader reader;
  if (!reader.Open(archive_file)) {  // unreadable archive: run unpackaged
    context.package_problem += " (its settings archive: " + reader.error() + ")";
    return;
  }
  const UnzipResult unpacked = reader.UnpackAll(PackageFolderOf(context));
  context.package_problem.clear();
  if (!unpacked.ok()) {
    context.package_problem = "the package at the end of the program file is damaged (" +
                              unpacked.errors.front().entry + ": " +
                              unpacked.errors.front().message + ")";
  }

  run.PackageFound = true;
  run.StandAloneShow = NamedStandAlone(program, context.conventions());
  context.paths.PackageName = name;
  context.paths.SettingsFile = PackageFolderOf(context) + name;
  context.ProgramFileStream = std::move(stream);
}

void ExtractPiece(SaverContext& context, std::string_view piece_key, std::string_view target,
                  std::string_view dest_folder) {
  const std::string key(piece_key);
  const std::int32_t start = context.store.ReadInteger("zippos", key + "_1", 0);
  const std::int32_t end = context.store.ReadInteger("zippos", key + "_2", 0);
  const auto fail = [&key](std::string_view why) {
    platform::LogError(platform::LogArea::kPackage, key, why);
  };
  if (start == 0 || end == 0) return fail("the package holds no such piece");
  std::ifstream* in = context.ProgramFileStream.get();
  if (!in) return fail("the program file is not open");
  in->clear();
  in->seekg(0, std::ios::end);
  const std::streamoff size = in->tellg();
  // A piece must lie inside the file and end after it starts.
  if (start < 0 || end <= start || end > size) return fail("the piece lies outside the file");
  in->seekg(start);
  const std::string temp = std::string(target) + "~";
  if (const std::string why = CopyPieceBytes(*in, static_cast<std::uint64_t>(end - start), temp);
      !why.empty()) {
    std::error_code ec;
    std::filesystem::remove(files::U8Path(temp), ec);
    return fail(why);
  }
  if (context.store.ReadBool("notzip", key, false)) {
    // The scratch copy becomes the file itself: a whole file appears under its name or none.
    std::error_code ec;
    std::filesystem::rename(files::U8Path(temp), files::U8Path(target), ec);
    if (ec) {  // a file in the way that cannot be replaced so: copied over instead
      std::filesystem::copy_file(files::U8Path(temp), files::U8Path(target),
                                 std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) fail("cannot write " + std::string(target) + ": " + ec.message());
    }
  } else if (!UnzipArchive(context, temp, dest_folder)) {
    fail("its archive holds no file that could be unpacked");
  }
  std::error_code ec;
  std::filesystem::remove(files::U8Path(temp), ec);
}

bool FetchPackagedFile(SaverContext& context, std::string& entry, std::string_view piece_key) {
  const std::string name = SafePieceName(entry);
  if (name.empty()) return false;
  entry = PackageFolderOf(context) + name;
  if (!files::FileExists(entry)) ExtractPiece(context, piece_key, entry, "");
  if (!files::FileExists(entry)) return false;
  // A read-only file could not be deleted with the package folder.
  files::ClearReadOnly(entry);
  return true;
}

void ExtractSupportFile(SaverContext& context, std::string_view entry) {
  if (!context.run.PackageFound) return;
  std::string key(entry);
  std::string name = text::ReplaceAll(entry, "**", "=");
  for (std::string_view prefix :
       {std::string_view("(Resource) "), std::string_view("(External) ")}) {
    if (key.rfind(prefix, 0) == 0) {
      key.erase(0, prefix.size());
      name.erase(0, prefix.size());
    }
  }
  // Support files land in the package folder itself, whatever folder their entry names.
  const std::string safe = SafePieceName(name);
  if (safe.empty()) return;
  ExtractPiece(context, key, PackageFolderOf(context) + safe, "");
}

bool UnzipArchive(SaverContext& context, std::string_view archive_path,
                  std::string_view dest_folder) {
  const std::string dest =
      dest_folder.empty() ? PackageFolderOf(context) : std::string(dest_folder);
  return UnzipArchive(archive_path, dest).files_unpacked > 0;
}

bool EmptyPackageFolder(SaverContext& context) {
  bool emptied = true;
  const char d = context.conventions().path_delimiter;
  for (const std::string& folder :
       {PackageFolderOf(context), PackageFolderOf(context) + "tmp" + d}) {
    if (folder.empty() || !files::DirectoryExists(folder)) continue;
    std::error_code ec;
    std::vector<std::filesystem::path> doomed;
    for (const auto& item : std::filesystem::directory_iterator(files::U8Path(folder), ec)) {
      std::error_code item_ec;
      if (!item.is_directory(item_ec)) doomed.push_back(item.path());
    }
    for (const auto& file : doomed) {
      files::ClearReadOnly(files::PathToU8(file));
      std::error_code remove_ec;
      std::filesystem::remove(file, remove_ec);
      if (remove_ec) emptied = false;
    }
  }
  return emptied;
}

bool RemovePackageFolder(SaverContext& context) {
  bool emptied = EmptyPackageFolder(context);
  const std::string folder = PackageFolderOf(context);
  if (!folder.empty() && emptied) {
    const char d = context.conventions().path_delimiter;
    std::error_code ec;
    std::filesystem::remove(files::U8Path(folder + "tmp"), ec);
    if (!ec) std::filesystem::remove(files::U8Path(WithoutTrailingDelimiter(folder, d)), ec);
    // A folder that something else put into the run's folder keeps it: it goes with the
    // next start's removal of dead runs.
    if (ec) emptied = false;
  }
  context.run_lock.reset();
  return emptied;
}

}  // namespace velora::host
