// The saver maker: `velora pack` and `velora unpack`.
#include "tools/pack.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "host/folder_walk.h"
#include "host/package.h"
#include "host/saver_context.h"
#include "host/settings_store.h"
#include "host/zip/zip_reader.h"
#include "host/zip/zip_writer.h"
#include "platform/common/picture_platforms.h"
#include "platform/common/picture_sniff.h"
#include "platform/common/picture_source.h"
#include "platform/conventions.h"
#include "slideshow/picture_loader.h"

namespace velora::tools {

namespace {

namespace fs = std::filesystem;
using host::SettingsStore;
using Args = std::vector<std::string>;

constexpr std::uint64_t kProgressSize = 1 << 20;

int Fail(const std::string& message) {
  std::fprintf(stderr, "velora: %s\n", message.c_str());
  return 1;
}

void Warn(const std::string& message) {
  std::fflush(stdout);  // in order with what was printed before
  std::fprintf(stderr, "velora: %s\n", message.c_str());
}

// A name or argument quoted for a message.
std::string Q(std::string_view s) {
  return "'" + Printable(s) + "'";
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

SettingsStore MakeStore(platform::Platform& platform) {
  platform::System* system = platform.system.get();
  return SettingsStore(
      SettingsStore::AnsiCodec{[system](std::string_view b) { return system->AnsiToUtf8(b); },
                               [system](std::string_view u) { return system->Utf8ToAnsi(u); }},
      platform.conventions.line_end);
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
bool IsCompressedFormat(std::string_view name, char delimiter) {
  static const std::set<std::string> kCompressed = {
      ".jpg", ".jpeg", ".png", ".gif", ".webp", ".heic", ".avif", ".mp3", ".ogg", ".m4a",
      ".aac", ".wma",  ".mp4", ".m4v", ".webm", ".mkv",  ".avi",  ".wmv", ".swf", ".zip"};
  return kCompressed.count(text::LowerAscii(paths::ExtractFileExt(name, delimiter))) > 0;
}

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(files::U8Path(path), ec);
}

// The name a file of the pictures folder gets in the saver, one that a settings file
// can hold as a key and that names the same piece when read back: valid UTF-8 (a name in
// another encoding is read as Windows-1252, as the saver reads such settings), no control
// characters, no "\\" (a folder separator to the saver), no "**" (read as "="), no blank
// at either end, and not starting like a comment or a section. Usually the name itself.
std::string WritableName(const std::string& name) {
  std::string out = text::IsValidUtf8(name) ? name : text::Cp1252ToUtf8(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') c = '_';
  }
  out = text::ReplaceAll(out, "**", "_");
  out = std::string(text::Trim(out));
  if (out.empty() || out.front() == ';' || out.front() == '[' || out.front() == '.')
    out.insert(0, "_");
  return out;
}

// How pictures are checked for the saver being made: with this platform's decoder, for
// a saver of `platform` (the template's), whose formats may differ from this one's.
struct PictureCheck {
  platform::PictureDecoder* decoder = nullptr;
  platform::SaverPlatform platform = platform::SaverPlatform::kLinux;
  platform::SaverPlatform here = platform::SaverPlatform::kLinux;
  std::string warnings;  // pictures shown only with a codec the user installs
};

// The screen a picture is checked for: decoded as the show decodes it, straight into the
// fitting at this size, never held whole.
constexpr std::int32_t kCheckWidth = 1920;
constexpr std::int32_t kCheckHeight = 1080;

// Takes the rows as the show's fitting would and keeps none: only whether every row came
// once, in order.
class CheckingSink final : public platform::PictureRowSink {
 public:
  void Begin(std::int32_t width, std::int32_t height, bool) override {
    if (width <= 0 || height <= 0) throw std::runtime_error("the decoder gave no usable picture");
    height_ = height;
  }
  void Rows(std::int32_t first, std::int32_t count, const std::uint8_t*, std::ptrdiff_t,
            const std::uint8_t*) override {
    if (first != next_ || count < 0 || first + count > height_) {
      throw std::runtime_error("the decoder gave rows out of order");
    }
    next_ += count;
  }
  bool Complete() const { return height_ > 0 && next_ == height_; }

 private:
  std::int32_t height_ = 0;
  std::int32_t next_ = 0;
};

// The format of a picture file, from its first bytes; nullopt when none is known.
std::optional<platform::PictureFormat> FormatOf(const std::string& path) {
  std::ifstream in(files::U8Path(path), std::ios::binary);
  std::vector<std::uint8_t> head(platform::PictureSource::kHeadBytes);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(files::U8Path(path), ec);
  return platform::SniffPicture(head, ec ? head.size() : size, path).format;
}

// Why a picture file would show nothing in the saver: a format its platform does not
// show, or a decode (as the show decodes, for a screen of kCheckWidth x kCheckHeight,
// within the show's bounds) that fails; nullopt when it shows. A format shown only with
// a codec the user installs is shown, with a warning.
std::optional<std::string> UnshowableReason(PictureCheck& check, const std::string& path) {
  using platform::FormatSupport;
  const std::optional<platform::PictureFormat> format = FormatOf(path);
  const std::string name = files::PathToU8(files::U8Path(path).filename());
  const std::string_view saver = platform::SaverPlatformName(check.platform);
  if (format) {
    const std::string kind = text::UpperAscii(platform::PictureFormatName(*format));
    switch (platform::SupportOn(check.platform, *format)) {
      case FormatSupport::kNotShown:
        return std::string(saver) + " savers cannot show " + kind + " pictures";
      case FormatSupport::kNeedsSystemCodec:
        check.warnings += "\n  " + Q(name) + ": a " + std::string(saver) + " saver shows " + kind +
                          " pictures only where the system has a codec for them (the " +
                          "user may have to install it)";
        break;
      case FormatSupport::kShown:
        break;
    }
  }
  if (check.decoder == nullptr) return std::string("no picture decoder");
  platform::DecodeLimits limits;
  limits.want_width = kCheckWidth;
  limits.want_height = kCheckHeight;
  limits.fit_inside = true;
  CheckingSink sink;
  platform::DecodeResult r;
  try {
    r = check.decoder->DecodeRows(path, limits, sink);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  if (r.ok && sink.Complete()) return std::nullopt;
  // A format that the saver's platform shows and this one cannot decode: not checked.
  if (!r.ok && format && check.here != check.platform &&
      platform::SupportOn(check.here, *format) != FormatSupport::kShown) {
    return std::nullopt;
  }
  if (r.ok) return std::string("the decoder gave no usable picture");
  return r.error.empty() ? std::string("it does not decode") : r.error;
}

// One media file of the saver, stored as one piece.
struct Piece {
  std::string entry;     // as written in the settings, for messages
  std::string key;       // the piece key
  std::string target;    // the name it lands under in the package folder
  std::string source;    // the file on this disk; "" when it was not found
  bool picture = false;  // shown as a picture (list, splash, backdrop, banner, preview)
};

// Files of a pictures folder by the entry that names them in the made settings (keys
// folded), for names that differ from the file's own.
using SourceMap = std::map<std::string, std::string>;

// Sections whose entries show something other than pictures.
constexpr const char* kOtherShowSections[] = {"Flash", "Video", "Web"};

// The path of a media entry on this disk: as written, else the file of its name beside the
// settings file (where velora unpack puts it); "" when neither is a file.
std::string FindSource(std::string_view written, const std::string& settings_dir,
                       const std::string& target, const platform::Conventions& conventions) {
  const std::string as_written = WrittenSourcePath(written, settings_dir, conventions);
  if (IsRegularFile(as_written)) return as_written;
  if (IsRegularFile(settings_dir + target)) return settings_dir + target;
  return {};
}

// The same file on this disk, or both missing.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(files::U8Path(a), files::U8Path(b), ec);
}

// The pieces that the entries of the settings need, each piece key once. Two different
// files whose piece keys differ only in case (or not at all) cannot both be stored:
// each such pair is added to `clashes`.
std::vector<Piece> CollectPieces(const SettingsStore& store, const std::string& settings_dir,
                                 const SourceMap& sources, const platform::Conventions& conventions,
                                 std::string& clashes) {
  std::vector<Piece> pieces;
  // Piece keys compare without regard to case, as in the store: index into `pieces`.
  std::map<std::string, std::size_t> seen;
  const auto add = [&](const std::string& entry, bool picture) {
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
    p.picture = picture;
    if (p.key.empty()) return;
    if (const auto named = sources.find(text::FoldCase(p.key)); named != sources.end()) {
      p.source = named->second;
    } else if (!p.target.empty()) {
      p.source = FindSource(path, settings_dir, p.target, conventions);
    }
    const auto [at, added] = seen.emplace(text::FoldCase(p.key), pieces.size());
    if (!added) {
      Piece& first = pieces[at->second];
      if (SameFile(first.source, p.source)) {
        first.picture = first.picture || picture;
      } else {
        clashes += "\n  " + Q(first.entry) + " and " + Q(p.entry);
      }
      return;
    }
    pieces.push_back(std::move(p));
  };
  for (const char* section : {"Pictures", "Music", "Flash", "Video", "Web"}) {
    const bool pictures = std::string_view(section) == "Pictures";
    for (const std::string& entry : store.SectionKeys(section))
      if (store.ReadBool(section, entry, true)) add(entry, pictures);
  }
  for (const char* key :
       {"Back_Image_Filename", "SplashImage", "Build_BannerImage", "Build_StaticImage"}) {
    add(std::string(text::Trim(store.ReadString("Set", key, ""))), true);
  }
  return pieces;
}

// Whether the settings show something other than pictures (a flash, video or web saver).
bool ShowsOtherMedia(const SettingsStore& store) {
  for (const char* section : kOtherShowSections) {
    for (const std::string& entry : store.SectionKeys(section))
      if (store.ReadBool(section, entry, true)) return true;
  }
  return false;
}

// A name for `name` that no name in `taken` (folded) has: "photo (2).jpg", "photo (3).jpg"...
std::string DistinctName(const std::string& name, const std::set<std::string>& taken,
                         char delimiter) {
  const std::string ext = paths::ExtractFileExt(name, delimiter);
  const std::string stem = name.substr(0, name.size() - ext.size());
  for (int n = 2;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!taken.count(text::FoldCase(candidate))) return candidate;
  }
}

// What a saver made from a folder of pictures sets besides its pictures.
struct FolderSaverOptions {
  bool subfolders = true;
  bool keep_unshowable = false;
  std::optional<int> caption_text;     // CaptionText
  std::optional<int> caption_outline;  // CaptionOutline
};

// The settings of a saver made from a folder of pictures, in the order the show walks a
// folder (its own pictures sorted by name, then each sub-folder's, links to folders not
// followed). A picture of a sub-folder is entered with its folders ("2023\\beach.jpg"),
// so that the saver still knows them; it is stored under its file name. Every file left
// out is named in `left_out` with why: not a picture by its name, a sub-folder (with
// `subfolders` off), a link to a folder, and, unless `keep_unshowable`, a picture that
// would not show. A picture whose name a settings file cannot hold, or whose name is
// another's but for case (an earlier one's in the walk), gets a name of its own in the
// saver; the renaming is printed. Every picture is recorded in `sources` with its file.
std::string PictureFolderSettings(PictureCheck& check, const std::string& folder,
                                  const FolderSaverOptions& options, char delimiter,
                                  SourceMap& sources, std::string& left_out, std::string& error) {
  const std::string dir = paths::IncludeTrailingDelimiter(folder, delimiter);
  std::vector<host::PassedOver> passed;
  std::vector<std::string> found;
  host::FolderWalk walk(folder, options.subfolders, delimiter);
  walk.passed_over = &passed;
  while (walk.Step(found)) {
  }
  if (!walk.RootRead()) {
    error = "cannot read the folder " + Q(folder);
    return {};
  }
  const auto relative = [&](const std::string& path) {
    return path.size() > dir.size() ? path.substr(dir.size()) : path;
  };
  for (const host::PassedOver& f : walk.unreadable)
    passed.push_back({f.path, "the folder cannot be read (" + f.reason + ")"});

  // (folders as they go into the entry, the file's name, its path)
  struct Found {
    std::string folders;
    std::string name;
    std::string path;
  };
  std::vector<Found> pictures;
  for (const std::string& path : found) {
    if (!options.keep_unshowable) {
      if (const auto reason = UnshowableReason(check, path)) {
        passed.push_back({path, *reason});
        continue;
      }
    }
    const std::string rel = relative(path);
    const std::size_t cut = rel.find_last_of(delimiter);
    Found f{"", cut == std::string::npos ? rel : rel.substr(cut + 1), path};
    if (cut != std::string::npos) {
      // Each folder's name as a settings file can hold it, "\\" between them.
      std::size_t start = 0;
      while (start < cut) {
        const std::size_t end = std::min(rel.find(delimiter, start), cut);
        f.folders += WritableName(rel.substr(start, end - start)) + "\\";
        start = end + 1;
      }
    }
    pictures.push_back(std::move(f));
  }
  for (const host::PassedOver& p : passed)
    left_out += "\n  " + Q(relative(p.path)) + ": " + Printable(p.reason);
  if (pictures.empty()) {
    error = "the folder " + Q(folder) + " holds no pictures that can be packed" + left_out;
    return {};
  }
  // Pieces are stored under their file names: those must differ, without regard to case.
  std::set<std::string> taken;
  for (const Found& f : pictures) taken.insert(text::FoldCase(WritableName(f.name)));
  std::set<std::string> used;
  std::string folder_name = paths::ExtractFileName(
      std::string_view(folder).substr(0, folder.find_last_not_of("/\\") + 1), delimiter);
  std::string settings = "[Set]\nScrName=" + folder_name + "\nImageInterval=5\n";
  if (options.caption_text)
    settings += "CaptionText=" + std::to_string(*options.caption_text) + "\n";
  if (options.caption_outline)
    settings += "CaptionOutline=" + std::to_string(*options.caption_outline) + "\n";
  // A caption is drawn only where the caption section places it: at the screen's bottom.
  if (options.caption_text || options.caption_outline) settings += "[Caption]\nPosition=3\n";
  settings += "[Pictures]\n";
  for (const Found& f : pictures) {
    std::string name = WritableName(f.name);
    const char* why = "its name cannot be written in a settings file as it is";
    if (!used.insert(text::FoldCase(name)).second) {
      name = DistinctName(name, taken, delimiter);
      taken.insert(text::FoldCase(name));
      used.insert(text::FoldCase(name));
      why =
          "another picture's name differs from it only in case (or not at all), and the "
          "saver keeps its pictures by name";
    }
    const std::string written_name = text::ReplaceAll(name, "=", "**");
    if (name != f.name) {
      std::printf("%s is packed as %s: %s\n", Q(relative(f.path)).c_str(), Q(name).c_str(), why);
    }
    sources[text::FoldCase(written_name)] = f.path;
    settings += text::ReplaceAll(f.folders, "=", "**") + written_name + "=1\n";
  }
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
  std::string decoder;  // the MP3 decoder library; "" for the one beside the template
  bool zip_all = false;
  bool plain_all = false;
  bool keep_unshowable = false;
  // A saver made from a folder of pictures.
  bool no_subfolders = false;
  std::string captions;         // "date", "folder", "file", "date-folder"
  std::string caption_outline;  // "none", "shadow", "outline"
};

// The saver program carries these bytes (see the saver's main), written here back to
// front so that this program, which is no saver, does not carry them itself.
constexpr std::string_view kTemplateMarkReversed = "1/etalpmet-revas-arolev";

std::string TemplateMark() {
  return std::string(kTemplateMarkReversed.rbegin(), kTemplateMarkReversed.rend());
}

constexpr const char* kPackUsage =
    "usage: velora pack --template PROGRAM (--settings FILE | --pictures FOLDER) --out SAVER "
    "[--name NAME] [--zip-all | --plain-all] [--keep-unshowable] [--decoder LIBRARY] "
    "[--no-subfolders] [--captions date|folder|file|date-folder] "
    "[--caption-outline none|shadow|outline]";

// The values of --captions and --caption-outline, as CaptionText and CaptionOutline.
constexpr std::pair<std::string_view, int> kCaptionTexts[] = {
    {"date", 1}, {"folder", 2}, {"file", 3}, {"date-folder", 4}};
constexpr std::pair<std::string_view, int> kCaptionOutlines[] = {
    {"none", 0}, {"shadow", 1}, {"outline", 2}};

template <std::size_t N>
std::optional<int> NamedValue(const std::pair<std::string_view, int> (&table)[N],
                              std::string_view name) {
  for (const auto& [n, v] : table)
    if (n == name) return v;
  return std::nullopt;
}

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
    else if (a == "--decoder")
      value = &o.decoder;
    else if (a == "--zip-all")
      o.zip_all = true;
    else if (a == "--plain-all")
      o.plain_all = true;
    else if (a == "--keep-unshowable")
      o.keep_unshowable = true;
    else if (a == "--no-subfolders")
      o.no_subfolders = true;
    else if (a == "--captions")
      value = &o.captions;
    else if (a == "--caption-outline")
      value = &o.caption_outline;
    else {
      error = "unknown argument " + Q(a) + "\n" + kPackUsage;
      return std::nullopt;
    }
    if (value) {
      if (i + 1 >= args.size()) {
        error = Q(a) + " needs a value\n" + kPackUsage;
        return std::nullopt;
      }
      *value = args[++i];
    }
  }
  if (!o.settings_file.empty() && !o.pictures_folder.empty()) {
    error = "--settings and --pictures exclude each other: give one of them\n" +
            std::string(kPackUsage);
    return std::nullopt;
  }
  if (!o.captions.empty() && !NamedValue(kCaptionTexts, o.captions)) {
    error = "--captions takes date, folder, file or date-folder, not " + Q(o.captions) + "\n" +
            std::string(kPackUsage);
    return std::nullopt;
  }
  if (!o.caption_outline.empty() && !NamedValue(kCaptionOutlines, o.caption_outline)) {
    error = "--caption-outline takes none, shadow or outline, not " + Q(o.caption_outline) + "\n" +
            std::string(kPackUsage);
    return std::nullopt;
  }
  if (!o.settings_file.empty() &&
      (o.no_subfolders || !o.captions.empty() || !o.caption_outline.empty())) {
    error =
        "--no-subfolders, --captions and --caption-outline go with --pictures: a settings "
        "file names its pictures and sets its captions itself\n" +
        std::string(kPackUsage);
    return std::nullopt;
  }
  if (o.zip_all && o.plain_all) {
    error = "--zip-all and --plain-all exclude each other\n" + std::string(kPackUsage);
    return std::nullopt;
  }
  if (o.template_program.empty() || o.out.empty() ||
      (o.settings_file.empty() && o.pictures_folder.empty())) {
    error = kPackUsage;
    return std::nullopt;
  }
  return o;
}

// Why `program` cannot be the template of a saver, or why `out` cannot be written over;
// nullopt when both are fine.
std::optional<std::string> TemplateProblem(const PackOptions& o, const std::string& program) {
  std::error_code ec;
  if (fs::equivalent(files::U8Path(o.template_program), files::U8Path(o.out), ec))
    return "--out " + Q(o.out) + " is the template program itself; it would be overwritten";
  if (program.find(TemplateMark()) == std::string::npos)
    return "the template " + Q(o.template_program) +
           " is not a saver program (give the velora-saver program)";
  return std::nullopt;
}

// The executable format of a program or library and the machine it is built for, read
// from its header: a saver loads only a decoder library of its own kind.
struct BinaryKind {
  enum class Format { kUnknown, kElf, kPe } format = Format::kUnknown;
  std::uint16_t machine = 0;
  bool operator==(const BinaryKind&) const = default;
};

std::uint16_t Le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

BinaryKind KindOf(std::string_view bytes) {
  BinaryKind kind;
  if (bytes.size() >= 20 &&
      StartsWith(bytes,
                 "\x7F"
                 "ELF") &&
      bytes[5] == 1) {
    kind.format = BinaryKind::Format::kElf;  // little-endian: e_machine at 18
    kind.machine = Le16(bytes, 18);
  } else if (bytes.size() >= 0x40 && StartsWith(bytes, "MZ")) {
    const std::size_t pe = Le16(bytes, 0x3C) | static_cast<std::size_t>(Le16(bytes, 0x3E)) << 16;
    if (pe + 6 <= bytes.size() && bytes.substr(pe, 4) == std::string_view("PE\0\0", 4)) {
      kind.format = BinaryKind::Format::kPe;
      kind.machine = Le16(bytes, pe + 4);
    }
  }
  return kind;
}

std::string Describe(const BinaryKind& kind) {
  const auto m = kind.machine;
  const std::string machine = m == 0x14C || m == 3      ? "i686"
                              : m == 0x8664 || m == 62  ? "x86_64"
                              : m == 0xAA64 || m == 183 ? "arm64"
                                                        : "machine " + std::to_string(m);
  switch (kind.format) {
    case BinaryKind::Format::kElf:
      return "a Linux " + machine + " program";
    case BinaryKind::Format::kPe:
      return "a Windows " + machine + " program";
    case BinaryKind::Format::kUnknown:
      break;
  }
  return "neither a Linux nor a Windows program";
}

// The package piece that carries the MP3 decoder library; the saver takes it out under
// its own platform's library name.
constexpr std::string_view kDecoderPiece = "MPEGDLL.DLL";

// The settings play music: PlayMusic on and an entry of the music list enabled. `mp3`
// tells whether one of those entries is a local MP3 file, which needs the decoder. Support
// files in the list are unpacked by the saver, never played.
bool HasMusic(const SettingsStore& store, char delimiter, bool& mp3) {
  mp3 = false;
  if (!store.ReadBool("Set", "PlayMusic", true)) return false;
  bool any = false;
  for (const std::string& entry : store.SectionKeys("Music")) {
    if (!store.ReadBool("Music", entry, true)) continue;
    if (StartsWith(entry, "(Resource) ") || StartsWith(entry, "(External) ")) continue;
    any = true;
    if (entry.find("://") == std::string::npos &&
        text::LowerAscii(paths::ExtractFileExt(entry, delimiter)) == ".mp3")
      mp3 = true;
  }
  return any;
}

// The decoder library for a saver made from `program`: `--decoder`, or the library of the
// template's platform lying beside the template ("mpegdll.so" for Linux, "mpegdll.dll"
// for Windows). Its source is "" when there is none; `error` says why a library that was
// found or named cannot be used.
Piece DecoderPiece(const PackOptions& o, std::string_view program, char delimiter,
                   std::string& error) {
  Piece p;
  p.entry = "the MP3 decoder library";
  p.key = std::string(kDecoderPiece);
  p.target = p.key;
  const BinaryKind want = KindOf(program);
  std::string path = o.decoder;
  if (path.empty()) {
    if (want.format == BinaryKind::Format::kUnknown) return p;
    const bool elf = want.format == BinaryKind::Format::kElf;
    const std::string folder = paths::IncludeTrailingDelimiter(
        paths::ExtractFileDir(o.template_program, delimiter), delimiter);
    const std::string name = elf ? "mpegdll.so" : "mpegdll.dll";
    path = folder + name;
    // An installed Linux template keeps it in its library folder instead.
    if (!IsRegularFile(path) && elf)
      path = folder + platform::LinuxConventions().program_library_folder + name;
    if (!IsRegularFile(path)) return p;
  } else if (const auto problem = NotARegularFile(path)) {
    error = "the decoder library " + Q(path) + " " + *problem;
    return p;
  }
  const std::optional<std::string> bytes = files::ReadWholeFile(path);
  if (!bytes) {
    error = "cannot read the decoder library " + Q(path);
    return p;
  }
  const BinaryKind have = KindOf(*bytes);
  if (!(have == want)) {
    error = "the decoder library " + Q(path) + " is " + Describe(have) + ", the template " +
            Describe(want) + "; the saver could not load it";
    return p;
  }
  p.source = path;
  return p;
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

std::string WrittenSourcePath(std::string_view written, const std::string& settings_dir,
                              const platform::Conventions& conventions) {
  std::string path = text::ReplaceAll(written, "**", "=");
  bool absolute = false;
  if (conventions.path_delimiter == '\\') {
    // A drive or a share.
    absolute = path.find(':') != std::string::npos || StartsWith(path, "\\\\");
  } else {
    // The folders of an entry written on Windows, and the home folder where it is written so.
    std::replace(path.begin(), path.end(), '\\', conventions.path_delimiter);
    if (conventions.home_folder_prefix && StartsWith(path, "~/")) {
      if (const char* home = std::getenv("HOME"); home && *home)
        path = paths::IncludeTrailingDelimiter(home, conventions.path_delimiter) + path.substr(2);
    }
    absolute = StartsWith(path, "/");
  }
  return absolute ? path : settings_dir + path;
}

std::string Printable(std::string_view s) {
  constexpr std::size_t kShown = 200;
  std::string out;
  std::size_t i = 0;
  const auto hex = [&out](unsigned char c) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  };
  while (i < s.size() && i < kShown) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (length > 1 && i + length <= s.size() && text::IsValidUtf8(s.substr(i, length))) {
      out.append(s.substr(i, length));
      i += length;
      continue;
    }
    if (length == 1 && c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else {
      hex(c);
    }
    ++i;
  }
  if (i < s.size()) out += "... (" + std::to_string(s.size() - i) + " more bytes)";
  return out;
}

std::optional<std::string> NotARegularFile(const std::string& path) {
  std::error_code ec;
  const fs::path p = files::U8Path(path);
  const fs::file_status status = fs::status(p, ec);
  if (ec) {
    if (ec == std::errc::too_many_symbolic_link_levels) return "is a loop of symbolic links";
    std::error_code link_ec;
    if (fs::is_symlink(fs::symlink_status(p, link_ec)))
      return "is a symbolic link that leads nowhere";
    if (ec == std::errc::no_such_file_or_directory) return "does not exist";
    return "cannot be examined (" + ec.message() + ")";
  }
  switch (status.type()) {
    case fs::file_type::regular:
      return std::nullopt;
    case fs::file_type::not_found:
      return fs::is_symlink(fs::symlink_status(p, ec))
                 ? std::optional<std::string>("is a symbolic link that leads nowhere")
                 : std::optional<std::string>("does not exist");
    case fs::file_type::directory:
      return "is a folder";
    case fs::file_type::character:
      return "is a character device, not a file";
    case fs::file_type::block:
      return "is a block device, not a file";
    case fs::file_type::fifo:
      return "is a named pipe, not a file";
    case fs::file_type::socket:
      return "is a socket, not a file";
    default:
      return "is not a regular file";
  }
}

int PackCommand(platform::Platform& platform, const Args& args) {
  const char d = platform.conventions.path_delimiter;
  std::string error;
  const std::optional<PackOptions> options = ParsePackArgs(args, error);
  if (!options) return Fail(error);
  const PackOptions& o = *options;

  if (const auto problem = NotARegularFile(o.template_program))
    return Fail("the template program " + Q(o.template_program) + " " + *problem);
  const std::optional<std::string> program = files::ReadWholeFile(o.template_program);
  if (!program || program->empty())
    return Fail("cannot read the template program " + Q(o.template_program));
  if (const auto problem = TemplateProblem(o, *program)) return Fail(*problem);
  // Pictures are checked for the template's platform: a Windows program or a Linux one.
  PictureCheck check;
  check.decoder = platform.pictures.get();
  check.platform = KindOf(*program).format == BinaryKind::Format::kPe
                       ? platform::SaverPlatform::kWindows
                       : platform::SaverPlatform::kLinux;
  // This tool's own platform, told by its conventions (Windows paths take backslashes).
  check.here = platform.conventions.path_delimiter == '\\' ? platform::SaverPlatform::kWindows
                                                           : platform::SaverPlatform::kLinux;

  std::string settings_bytes;
  std::string settings_dir;
  std::string name = o.name;
  SourceMap sources;
  std::string left_out;
  if (!o.settings_file.empty()) {
    if (const auto problem = NotARegularFile(o.settings_file))
      return Fail("the settings file " + Q(o.settings_file) + " " + *problem);
    const std::optional<std::string> bytes = files::ReadWholeFile(o.settings_file);
    if (!bytes) return Fail("cannot read the settings file " + Q(o.settings_file));
    settings_bytes = *bytes;
    settings_dir = paths::ExtractFileDir(o.settings_file, d);
    if (name.empty()) name = paths::ExtractFileName(o.settings_file, d);
  } else {
    if (!files::DirectoryExists(o.pictures_folder)) {
      const auto problem = NotARegularFile(o.pictures_folder);
      return Fail("--pictures " + Q(o.pictures_folder) + " is not a folder" +
                  (problem ? " (it " + *problem + ")" : std::string()));
    }
    FolderSaverOptions options;
    options.subfolders = !o.no_subfolders;
    options.keep_unshowable = o.keep_unshowable;
    if (!o.captions.empty()) options.caption_text = NamedValue(kCaptionTexts, o.captions);
    if (!o.caption_outline.empty())
      options.caption_outline = NamedValue(kCaptionOutlines, o.caption_outline);
    settings_bytes =
        PictureFolderSettings(check, o.pictures_folder, options, d, sources, left_out, error);
    if (settings_bytes.empty()) return Fail(error);
    settings_dir = paths::IncludeTrailingDelimiter(o.pictures_folder, d);
    if (name.empty()) {
      name = paths::ExtractFileName(std::string_view(o.pictures_folder)
                                        .substr(0, o.pictures_folder.find_last_not_of("/\\") + 1),
                                    d) +
             ".ini";
    }
  }
  if (const auto problem = CheckPackageName(name)) return Fail(*problem);

  SettingsStore store = MakeStore(platform);
  store.LoadBytes(WithoutPieceSections(settings_bytes));
  std::string clashes;
  std::vector<Piece> pieces =
      CollectPieces(store, settings_dir, sources, platform.conventions, clashes);
  if (!clashes.empty()) {
    return Fail(
        "different files would be stored under one name in the saver (names are compared "
        "without regard to case); rename one of each pair:" +
        clashes);
  }

  // A saver with MP3 music carries the decoder library for its platform.
  bool mp3_music = false;
  if (HasMusic(store, d, mp3_music)) {
    Piece decoder = DecoderPiece(o, *program, d, error);
    if (!error.empty()) return Fail(error);
    for (const Piece& p : pieces) {
      if (text::FoldCase(p.key) == text::FoldCase(decoder.key))
        return Fail(Q(p.entry) + " would be stored under the name the saver keeps for its " +
                    "MP3 decoder library; rename it");
    }
    if (!decoder.source.empty()) {
      pieces.push_back(std::move(decoder));
    } else if (mp3_music) {
      return Fail("the settings play MP3 files, but the template " + Q(o.template_program) +
                  " has no MP3 decoder library beside it (give one with --decoder LIBRARY)");
    }
  }

  // Every media file must be there before anything is written.
  std::string missing;
  for (const Piece& p : pieces) {
    if (p.target.empty()) {
      missing += "\n  " + Q(p.entry) + ": not a usable file name";
    } else if (p.source.empty()) {
      missing += "\n  " + Q(p.entry) + ": not found";
    } else if (!std::ifstream(files::U8Path(p.source), std::ios::binary)) {
      missing += "\n  " + Q(p.entry) + ": cannot be read (" + Printable(p.source) + ")";
    }
  }
  if (!missing.empty())
    return Fail("media files of the settings are missing or unreadable:" + missing);

  // Every picture must show in the saver: tried with the saver's own decoder (a folder's
  // pictures were tried while its settings were made, and those that do not show were
  // left out); the pictures a settings file names are refused.
  std::string unshowable;
  std::size_t showable = 0;
  for (const Piece& p : pieces) {
    if (!p.picture) continue;
    const std::optional<std::string> reason = o.keep_unshowable || !o.pictures_folder.empty()
                                                  ? std::nullopt
                                                  : UnshowableReason(check, p.source);
    if (reason) {
      unshowable += "\n  " + Q(p.entry) + ": " + Printable(*reason);
    } else {
      ++showable;
    }
  }
  if (!unshowable.empty()) {
    return Fail(
        "pictures of the settings would not show in the saver (--keep-unshowable "
        "packs them anyway):" +
        unshowable);
  }
  if (!left_out.empty()) Warn("left out of the saver:" + left_out);
  if (!check.warnings.empty()) Warn("pictures that may not show:" + check.warnings);
  if (showable == 0 && !o.keep_unshowable && !ShowsOtherMedia(store))
    return Fail("the saver would have no picture to show");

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
    // The decoder library goes plain whatever the mode: the saver copies a plain piece
    // to the library name of its platform, where an archive would unpack its own name.
    const bool plain =
        !data->empty() && (p.key == kDecoderPiece ||
                           (!o.zip_all && (o.plain_all || IsCompressedFormat(p.target, d))));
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
  std::printf("packed %s media file%s and the settings %s into %s\n",
              std::to_string(pieces.size()).c_str(), pieces.size() == 1 ? "" : "s", Q(name).c_str(),
              Q(o.out).c_str());
  return 0;
}

int UnpackCommand(platform::Platform& platform, const Args& args) {
  constexpr const char* kUsage = "usage: velora unpack SAVER DIR [--force]";
  bool force = false;
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (a == "--force") {
      force = true;
    } else if (StartsWith(a, "--")) {
      return Fail("unknown argument " + Q(a) + "\n" + kUsage);
    } else {
      operands.push_back(a);
    }
  }
  if (operands.size() != 2) return Fail(kUsage);
  const std::string& saver = operands[0];
  if (const auto problem = NotARegularFile(saver))
    return Fail("the saver " + Q(saver) + " " + *problem);
  const std::string dir =
      paths::IncludeTrailingDelimiter(operands[1], platform.conventions.path_delimiter);
  std::error_code ec;
  fs::create_directories(files::U8Path(dir), ec);
  if (!files::DirectoryExists(dir)) return Fail("cannot create the folder " + Q(operands[1]));
  // Files already there would be overwritten by the saver's files of the same names.
  if (!force && !fs::is_empty(files::U8Path(dir), ec)) {
    return Fail("the folder " + Q(operands[1]) +
                " is not empty; files in it could be overwritten (--force unpacks anyway)");
  }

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
  if (!context.run.PackageFound) return Fail(Q(saver) + " carries no package (or a damaged one)");
  leftovers.push_back(dir + context.paths.PackageName + "~");
  if (!context.store.LoadFile(context.paths.SettingsFile)) {
    clean();
    return Fail("the package of " + Q(saver) + " holds no settings file " +
                Q(context.paths.PackageName));
  }
  std::printf("settings: %s\n", context.paths.SettingsFile.c_str());

  int failures = 0;
  for (const std::string& key1 : context.store.SectionKeys("zippos")) {
    if (key1.size() < 3 || text::UpperAscii(key1.substr(key1.size() - 2)) != "_1") continue;
    const std::string key = key1.substr(0, key1.size() - 2);
    const std::string name = text::ReplaceAll(key, "**", "=");
    const std::string target = host::SafePieceName(name);
    if (target.empty() || !host::ZipTargetName(target)) {
      Warn("refusing the piece " + Q(key) + ": its name would leave " + Q(operands[1]));
      ++failures;
      continue;
    }
    const std::string path = dir + target;
    fs::remove(files::U8Path(path), ec);
    host::ExtractPiece(context, key, path, dir);
    leftovers.push_back(path + "~");
    if (!files::FileExists(path)) {
      Warn("the piece " + Q(key) + " could not be taken out");
      ++failures;
      continue;
    }
    std::printf("piece: %s\n", path.c_str());
  }
  clean();
  return failures == 0 ? 0 : 1;
}

}  // namespace velora::tools
