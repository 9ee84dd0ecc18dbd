#include "tools/pack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "host/package.h"
#include "host/saver_context.h"
#include "host/settings_store.h"
#include "host/zip/zip_reader.h"
#include "host/zip/zip_writer.h"

namespace velora::tools {

namespace {

namespace fs = std::filesystem;
using host::SettingsStore;
using Args = std::vector<std::string>;

constexpr char kDelim = paths::kPathDelim;
constexpr std::uint64_t kProgressSize = 1 << 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "velora: %s\n", message.c_str());
  return 1;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

SettingsStore MakeStore(platform::Platform& platform) {
  platform::System* system = platform.system.get();
  return SettingsStore(
      SettingsStore::AnsiCodec{[system](std::string_view b) { return system->AnsiToUtf8(b); },
                               [system](std::string_view u) { return system->Utf8ToAnsi(u); }});
}

// The settings text without its "zippos" and "notzip" sections: they describe the pieces
// of a saver that was packed before and are written anew.
std::string WithoutPieceSections(std::string_view bytes) {
  std::string out;
  bool dropping = false;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    end = end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view line = bytes.substr(pos, end - pos);
    std::string_view trimmed = text::Trim(line);
    if (pos == 0 && StartsWith(trimmed, "\xEF\xBB\xBF")) trimmed = text::Trim(trimmed.substr(3));
    if (StartsWith(trimmed, "[")) {
      const std::string lower = text::LowerAscii(trimmed);
      dropping = lower == "[zippos]" || lower == "[notzip]";
      if (dropping && pos == 0 && StartsWith(line, "\xEF\xBB\xBF")) out += "\xEF\xBB\xBF";
    }
    if (!dropping) out.append(line);
    pos = end;
  }
  return out;
}

// Already-compressed formats: stored as they are, zipping would not make them smaller.
bool IsCompressedFormat(std::string_view name) {
  static const std::set<std::string> kCompressed = {
      ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".avif", ".mp3", ".ogg", ".m4a",
      ".aac", ".wma",  ".mp4", ".m4v", ".webm", ".mkv",  ".avi",  ".wmv", ".swf", ".zip"};
  return kCompressed.count(text::LowerAscii(paths::ExtractFileExt(name))) > 0;
}

bool IsPictureFile(std::string_view name) {
  static const std::set<std::string> kPictures = {".jpg",  ".jpeg", ".png",  ".gif",  ".bmp",
                                                  ".webp", ".tif",  ".tiff", ".heic", ".avif"};
  return kPictures.count(text::LowerAscii(paths::ExtractFileExt(name))) > 0;
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(files::U8Path(path), ec);
}

// One media file of the saver, stored as one piece.
struct Piece {
  std::string entry;   // as written in the settings, for messages
  std::string key;     // the piece key
  std::string target;  // the name it lands under in the package folder
  std::string source;  // the file on this disk; "" when it was not found
};

// The path of a media entry on this disk: as written (relative to the settings folder
// unless absolute, "\" and "/" both separators), else the file of its name beside the
// settings file (where velora unpack puts it).
std::string FindSource(std::string_view written, const std::string& settings_dir,
                       const std::string& target) {
  std::string path = text::ReplaceAll(written, "**", "=");
#ifdef _WIN32
  const bool absolute = path.find(':') != std::string::npos || StartsWith(path, "\\\\");
#else
  std::replace(path.begin(), path.end(), '\\', '/');
  if (StartsWith(path, "~/")) {
    if (const char* home = std::getenv("HOME"); home && *home)
      path = paths::IncludeTrailingDelimiter(home) + path.substr(2);
  }
  const bool absolute = StartsWith(path, "/");
#endif
  const std::string as_written = absolute ? path : settings_dir + path;
  if (IsRegularFile(as_written)) return as_written;
  if (IsRegularFile(settings_dir + target)) return settings_dir + target;
  return {};
}

// The pieces that the entries of the settings need, each piece key once.
std::vector<Piece> CollectPieces(const SettingsStore& store, const std::string& settings_dir) {
  std::vector<Piece> pieces;
  std::set<std::string> seen;  // piece keys compare without regard to case, as in the store
  const auto add = [&](const std::string& entry) {
    if (entry.empty() || entry.find("://") != std::string::npos) return;  // web address
    if (entry.back() == '\\' || entry.back() == '/') return;              // a folder
    if (StartsWith(entry, "(URL) ")) return;  // a local file outside the saver's content
    Piece p;
    p.entry = entry;
    std::string path = entry;
    if (StartsWith(path, "(Resource) ") || StartsWith(path, "(External) ")) {
      path.erase(0, 11);
      p.key = path;
    } else {
      if (StartsWith(path, "(File) ")) path.erase(0, 7);
      p.key = paths::EntryFileName(path);
    }
    p.target = host::SafePieceName(text::ReplaceAll(p.key, "**", "="));
    if (p.key.empty() || !seen.insert(text::FoldCase(p.key)).second) return;
    p.source = p.target.empty() ? std::string() : FindSource(path, settings_dir, p.target);
    pieces.push_back(std::move(p));
  };
  for (const char* section : {"Pictures", "Music", "Flash", "Video", "Web"}) {
    for (const std::string& entry : store.SectionKeys(section))
      if (store.ReadBool(section, entry, true)) add(entry);
  }
  for (const char* key :
       {"Back_Image_Filename", "SplashImage", "Build_BannerImage", "Build_StaticImage"}) {
    add(std::string(text::Trim(store.ReadString("Set", key, ""))));
  }
  return pieces;
}

// The settings of a saver made from a folder of pictures.
std::string PictureFolderSettings(const std::string& folder, std::string& error) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(files::U8Path(folder), ec)) {
    std::error_code item_ec;
    if (!item.is_regular_file(item_ec)) continue;
    const std::string name = files::PathToU8(item.path().filename());
    if (IsPictureFile(name)) names.push_back(name);
  }
  if (ec) {
    error = "cannot read the folder '" + folder + "'";
    return {};
  }
  if (names.empty()) {
    error = "the folder '" + folder + "' holds no pictures";
    return {};
  }
  std::sort(names.begin(), names.end());
  std::string folder_name = paths::ExtractFileName(
      std::string_view(folder).substr(0, folder.find_last_not_of("/\\") + 1));
  std::string settings = "[Set]\nScrName=" + folder_name + "\nImageInterval=5\n[Pictures]\n";
  for (const std::string& name : names) settings += text::ReplaceAll(name, "=", "**") + "=1\n";
  return settings;
}

// A name for the tail block and the settings file in the package folder.
std::optional<std::string> CheckPackageName(std::string_view name) {
  if (name.empty()) return "the package name is empty";
  if (name.find("**") != std::string_view::npos) return "the package name must not contain '**'";
  if (host::SafePieceName(name) != name || host::ZipTargetName(name) != std::string(name))
    return "the package name '" + std::string(name) + "' is not a plain file name";
  return std::nullopt;
}

// Where the first marker occurs in the last `window` bytes of `body` + `tail` (the
// first bytes of the tail block, the marker included); npos when only at the tail.
std::uint64_t StrayMarker(std::ifstream& body, std::uint64_t body_size, std::uint64_t tail_size) {
  const std::uint64_t total = body_size + tail_size;
  const std::uint64_t window_start =
      total > host::kPackageWindow ? total - host::kPackageWindow : 0;
  if (window_start >= body_size) return std::string::npos;
  std::string bytes(static_cast<std::size_t>(body_size - window_start), '\0');
  body.clear();
  body.seekg(static_cast<std::streamoff>(window_start));
  body.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes += host::kPackageMarker;
  // The last occurrence in the body decides how far the tail block must move away.
  const std::size_t last =
      bytes.rfind(host::kPackageMarker, bytes.size() - host::kPackageMarker.size() - 1);
  if (last == std::string::npos) return std::string::npos;
  return window_start + last;
}

struct PackOptions {
  std::string template_program;
  std::string settings_file;
  std::string pictures_folder;
  std::string out;
  std::string name;
  bool zip_all = false;
  bool plain_all = false;
};

constexpr const char* kPackUsage =
    "usage: velora pack --template PROGRAM (--settings FILE | --pictures FOLDER) --out SAVER "
    "[--name NAME] [--zip-all | --plain-all]";

std::optional<PackOptions> ParsePackArgs(const Args& args, std::string& error) {
  PackOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* value = nullptr;
    if (a == "--template")
      value = &o.template_program;
    else if (a == "--settings")
      value = &o.settings_file;
    else if (a == "--pictures")
      value = &o.pictures_folder;
    else if (a == "--out")
      value = &o.out;
    else if (a == "--name")
      value = &o.name;
    else if (a == "--zip-all")
      o.zip_all = true;
    else if (a == "--plain-all")
      o.plain_all = true;
    else {
      error = "unknown argument '" + a + "'\n" + kPackUsage;
      return std::nullopt;
    }
    if (value) {
      if (i + 1 >= args.size()) {
        error = "'" + a + "' needs a value\n" + kPackUsage;
        return std::nullopt;
      }
      *value = args[++i];
    }
  }
  if (o.template_program.empty() || o.out.empty() ||
      o.settings_file.empty() == o.pictures_folder.empty() || (o.zip_all && o.plain_all)) {
    error = kPackUsage;
    return std::nullopt;
  }
  return o;
}

class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!kept_) {
      std::error_code ec;
      fs::remove(files::U8Path(path_), ec);
    }
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

int PackCommand(platform::Platform& platform, const Args& args) {
  std::string error;
  const std::optional<PackOptions> options = ParsePackArgs(args, error);
  if (!options) return Fail(error);
  const PackOptions& o = *options;

  const std::optional<std::string> program = files::ReadWholeFile(o.template_program);
  if (!program || program->empty() || !IsRegularFile(o.template_program))
    return Fail("cannot read the template program '" + o.template_program + "'");

  std::string settings_bytes;
  std::string settings_dir;
  std::string name = o.name;
  if (!o.settings_file.empty()) {
    if (!IsRegularFile(o.settings_file))
      return Fail("cannot read the settings file '" + o.settings_file + "'");
    const std::optional<std::string> bytes = files::ReadWholeFile(o.settings_file);
    if (!bytes) return Fail("cannot read the settings file '" + o.settings_file + "'");
    settings_bytes = *bytes;
    settings_dir = paths::ExtractFileDir(o.settings_file);
    if (name.empty()) name = paths::ExtractFileName(o.settings_file);
  } else {
    if (!files::DirectoryExists(o.pictures_folder))
      return Fail("the pictures folder '" + o.pictures_folder + "' does not exist");
    settings_bytes = PictureFolderSettings(o.pictures_folder, error);
    if (settings_bytes.empty()) return Fail(error);
    settings_dir = paths::IncludeTrailingDelimiter(o.pictures_folder);
    if (name.empty()) {
      name = paths::ExtractFileName(std::string_view(o.pictures_folder)
                                        .substr(0, o.pictures_folder.find_last_not_of("/\\") + 1)) +
             ".ini";
    }
  }
  if (const auto problem = CheckPackageName(name)) return Fail(*problem);

  SettingsStore store = MakeStore(platform);
  store.LoadBytes(WithoutPieceSections(settings_bytes));
  std::vector<Piece> pieces = CollectPieces(store, settings_dir);

  // Every media file must be there before anything is written.
  std::string missing;
  for (const Piece& p : pieces) {
    if (p.target.empty()) {
      missing += "\n  '" + p.entry + "': not a usable file name";
    } else if (p.source.empty()) {
      missing += "\n  '" + p.entry + "': not found";
    } else if (!std::ifstream(files::U8Path(p.source), std::ios::binary)) {
      missing += "\n  '" + p.entry + "': cannot be read (" + p.source + ")";
    }
  }
  if (!missing.empty())
    return Fail("media files of the settings are missing or unreadable:" + missing);

  TempFile temp(o.out + ".velora-tmp");
  std::ofstream out(files::U8Path(temp.path()), std::ios::binary | std::ios::trunc);
  if (!out) return Fail("cannot write '" + temp.path() + "'");
  out.write(program->data(), static_cast<std::streamsize>(program->size()));
  std::uint64_t position = program->size();

  for (const Piece& p : pieces) {
    const std::optional<std::string> data = files::ReadWholeFile(p.source);
    if (!data) return Fail("cannot read '" + p.source + "'");
    if (data->size() > kProgressSize) {
      std::printf("packing %s (%.1f MB)\n", p.target.c_str(),
                  static_cast<double>(data->size()) / (1 << 20));
      std::fflush(stdout);
    }
    // An empty piece could not be told from a missing one: it always goes zipped.
    const bool plain =
        !data->empty() && !o.zip_all && (o.plain_all || IsCompressedFormat(p.target));
    std::string zipped;
    if (!plain) {
      host::ZipWriter writer;
      if (!writer.Add(p.target, *data)) return Fail(p.source + ": " + writer.error());
      zipped = writer.Finish();
    }
    const std::string_view bytes = plain ? std::string_view(*data) : std::string_view(zipped);
    const std::uint64_t start = position;
    const std::uint64_t end = start + bytes.size();
    if (end > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return Fail("the saver would grow beyond 2 GiB at '" + p.source +
                  "'; piece positions are 32-bit numbers");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    position = end;
    store.WriteInteger("zippos", p.key + "_1", static_cast<std::int64_t>(start));
    store.WriteInteger("zippos", p.key + "_2", static_cast<std::int64_t>(end));
    store.WriteBool("notzip", p.key, plain);
  }

  host::ZipWriter settings_zip;
  if (!settings_zip.Add(name, store.SaveBytes())) return Fail(settings_zip.error());
  const std::string tail = std::string(host::kPackageMarker) + name +
                           std::string(host::kPackageSeparator) + settings_zip.Finish();
  if (tail.size() > host::kPackageWindow)
    return Fail("the settings make a tail block of " + std::to_string(tail.size()) +
                " bytes; at most " + std::to_string(host::kPackageWindow) +
                " fit (shorten the settings file)");

  // The saver takes the first marker in its last bytes: when a piece or the program
  // carries those bytes there, zeros move the tail block far enough away from them.
  out.flush();
  if (!out) return Fail("cannot write '" + temp.path() + "'");
  {
    std::ifstream body(files::U8Path(temp.path()), std::ios::binary);
    const std::uint64_t stray = StrayMarker(body, position, tail.size());
    if (stray != std::string::npos) {
      const std::string zeros(
          static_cast<std::size_t>(stray + 1 + host::kPackageWindow - position - tail.size()),
          '\0');
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
  }
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  out.close();
  if (!out) return Fail("cannot write '" + temp.path() + "'");

  std::error_code ec;
  fs::permissions(files::U8Path(temp.path()),
                  fs::status(files::U8Path(o.template_program)).permissions(), ec);
  fs::rename(files::U8Path(temp.path()), files::U8Path(o.out), ec);
  if (ec) return Fail("cannot write '" + o.out + "': " + ec.message());
  temp.keep();
  std::printf("packed %s media file%s and the settings '%s' into %s\n",
              std::to_string(pieces.size()).c_str(), pieces.size() == 1 ? "" : "s", name.c_str(),
              o.out.c_str());
  return 0;
}

int UnpackCommand(platform::Platform& platform, const Args& args) {
  if (args.size() != 2) return Fail("usage: velora unpack SAVER DIR");
  const std::string& saver = args[0];
  if (!IsRegularFile(saver)) return Fail("cannot read the saver '" + saver + "'");
  const std::string dir = paths::IncludeTrailingDelimiter(args[1]);
  std::error_code ec;
  fs::create_directories(files::U8Path(dir), ec);
  if (!files::DirectoryExists(dir)) return Fail("cannot create the folder '" + args[1] + "'");

  // The saver's own start-up code finds the tail block and unpacks the settings, with
  // the folder given standing for the package folder.
  host::SaverContext context(platform);
  context.arguments = {saver};
  context.paths.PackageFolder = dir;
  host::FindAndUnpackPackage(context);
  context.ProgramFileStream.reset();
  if (context.run.PackageFound) {
    context.ProgramFileStream =
        std::make_unique<std::ifstream>(files::U8Path(saver), std::ios::binary);
  }
  std::vector<std::string> leftovers;
  const auto clean = [&] {
    for (const std::string& f : leftovers) fs::remove(files::U8Path(f), ec);
  };
  if (!context.run.PackageFound)
    return Fail("'" + saver + "' carries no package (or a damaged one)");
  leftovers.push_back(dir + context.paths.PackageName + "~");
  if (!context.store.LoadFile(context.paths.SettingsFile)) {
    clean();
    return Fail("the package of '" + saver + "' holds no settings file '" +
                context.paths.PackageName + "'");
  }
  std::printf("settings: %s\n", context.paths.SettingsFile.c_str());

  int failures = 0;
  for (const std::string& key1 : context.store.SectionKeys("zippos")) {
    if (key1.size() < 3 || text::UpperAscii(key1.substr(key1.size() - 2)) != "_1") continue;
    const std::string key = key1.substr(0, key1.size() - 2);
    const std::string name = text::ReplaceAll(key, "**", "=");
    const std::string target = host::SafePieceName(name);
    if (target.empty() || !host::ZipTargetName(target)) {
      std::fprintf(stderr, "velora: refusing the piece '%s': its name would leave %s\n",
                   key.c_str(), args[1].c_str());
      ++failures;
      continue;
    }
    const std::string path = dir + target;
    fs::remove(files::U8Path(path), ec);
    host::ExtractPiece(context, key, path, dir);
    leftovers.push_back(path + "~");
    if (!files::FileExists(path)) {
      std::fprintf(stderr, "velora: the piece '%s' could not be taken out\n", key.c_str());
      ++failures;
      continue;
    }
    std::printf("piece: %s\n", path.c_str());
  }
  clean();
  return failures == 0 ? 0 : 1;
}

}  // namespace velora::tools
