// velora install-saver: a packed saver in XScreenSaver's list of programs, in the
// screensaver folder of mate- and xfce4-screensaver, and behind a wrapper for xsecurelock;
// --remove takes out what it put there and nothing else.
#include "tools/install_saver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <system_error>
#include <tuple>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"
#include "host/package.h"
#include "tools/pack.h"

namespace velora::tools {
namespace {

namespace fs = std::filesystem;

// Registers a packed saver with the screen-saver daemons found on the PATH, or takes the
// registration out again. The arguments become a Request, the environment gives the Places, and
// Install or Remove works on three targets: the programs list in the user's XScreenSaver file, a
// desktop entry and a wrapper script. The list is edited as lines of text, and entries are
// compared in a normal form, so spacing or a disabling dash does not hide them. The other two
// files carry a mark line naming the saver; without it an existing file is neither replaced nor
// removed.
constexpr std::string_view kProgramsResource = "programs:";
// The line that marks a file as one this command wrote, with the saver it is for.
constexpr std::string_view kDesktopMark = "X-Velora-Saver=";
// Begins with "#" because it stands in a shell script, where the mark has to be a comment; the
// desktop entry's mark is an "X-" key, the form that format keeps for extensions.
constexpr std::string_view kWrapperMark = "# Written by velora install-saver for ";

int Fail(const std::string& message) {
  std::fprintf(stderr, "velora: %s\n", message.c_str());
  return 1;
}

std::string Quoted(std::string_view s) {
  return "'" + Printable(s) + "'";
}

// An unset variable and an empty one look the same to the callers; the null that getenv gives for
// an unset one must not reach a std::string.
std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// A final newline ends the last line and opens no further one, so "a\nb" and "a\nb\n" both give
// two lines. JoinLines ends each line with a newline, so a file without a final one gains it when
// it is rewritten.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string RightTrimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return std::string(s);
}

// Blanks and a carriage return after the backslash are ignored, so such a line counts as continued
// as well.
bool Continues(std::string_view line) {
  const std::string trimmed = RightTrimmed(line);
  return !trimmed.empty() && trimmed.back() == '\\';
}

// The lines [first, end) of a resource that starts with `name` (after blanks and an
// optional "*", as app-defaults files write it) and goes on while a line ends with "\".
struct Resource {
  std::size_t first = 0;
  std::size_t end = 0;
};

std::optional<Resource> FindResource(const std::vector<std::string>& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.front() == '*') line.remove_prefix(1);
    // The name includes its colon, so a longer resource name that merely begins alike does not
    // match. A line shorter than the name is compared whole and differs.
    if (line.substr(0, name.size()) != name) continue;
    std::size_t end = i + 1;
    while (end - 1 < lines.size() && Continues(lines[end - 1]) && end < lines.size()) ++end;
    return Resource{i, end};
  }
  return std::nullopt;
}

// An entry of the list as the daemon reads it: without the line's "\n\" ending, a
// leading "-" (a disabled entry) or spacing of its own.
std::string NormalEntry(std::string_view line) {
  std::string s(text::Trim(line));
  // The ending comes off from the right, first the continuing backslash, then the two characters
  // "\n". The line `- "Blue"   blue -root  \n\` ends up as `"Blue" blue -root`.
  if (!s.empty() && s.back() == '\\') s.pop_back();
  s = std::string(text::Trim(s));
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\\n") == 0) s.resize(s.size() - 2);
  std::string_view rest = text::Trim(s);
  if (!rest.empty() && rest.front() == '-') rest = text::Trim(rest.substr(1));
  std::string out;
  // A run of blanks is only remembered, and written as one space once another character follows,
  // so the result has no blank at either end. This goes for blanks inside a quoted name too.
  bool blank = false;
  for (const char c : rest) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// The resource's lines rewritten with `entry` first: the header alone on its line, then
// the entry, then whatever the header line held.
std::vector<std::string> WithEntryFirst(const std::vector<std::string>& resource,
                                        std::string_view entry) {
  const std::string& header = resource.front();
  const std::size_t at = header.find(kProgramsResource);
  const std::string rest(text::Trim(header.substr(at + kProgramsResource.size())));
  // A lone backslash after the header only continues the line and is not an entry.
  const bool rest_is_entry = !rest.empty() && rest != "\\";
  // The new entry may ask for a further line only if something follows it.
  const bool more = rest_is_entry || resource.size() > 1 || Continues(header);
  // A header that already stands alone and asks for more stays as it was, so that taking
  // the entry out again gives back the file as it was.
  const bool keep_header =
      !rest_is_entry && Continues(header) && header.find('*') == std::string::npos;
  std::vector<std::string> out{keep_header ? header : "programs:\t\t\t\t\t\t\t      \\",
                               "  " + std::string(entry) + (more ? "\t\\n\\" : "\t\\n")};
  // An entry that stood on the header line gets a line of its own under the new one: `programs:
  // blue -root \n\` becomes the bare header, the new entry, then `blue -root \n\`.
  if (rest_is_entry) out.push_back("  " + rest);
  out.insert(out.end(), resource.begin() + 1, resource.end());
  // A list whose last line still asks for more would take in the next resource.
  if (Continues(out.back())) {
    // Only the continuing backslash goes; the "\n" that ends the entry stays. Trimming first makes
    // that backslash the last character, so pop_back takes the right one.
    std::string last = RightTrimmed(out.back());
    last.pop_back();
    out.back() = RightTrimmed(last);
  }
  return out;
}

}  // namespace

// Text of harmless characters passes as it is; other text goes into single quotes, where a POSIX
// shell expands nothing. A quote inside closes the string, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'. Empty text becomes a pair of quotes and so remains a word.
std::string ShellWord(std::string_view text) {
  const bool safe = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '.' || c == '_' || c == '-' || c == '+' || c == ',' || c == '=';
  });
  if (safe) return std::string(text);
  return "'" + text::ReplaceAll(text, "'", "'\\''") + "'";
}

// Install and Remove both build their entry here, and Remove finds an old one only by comparing
// the text. A change of layout beyond spacing would leave entries already in users' files
// unrecognised.
std::string XscreensaverEntry(std::string_view name, std::string_view command) {
  // The list has no way to write a quote inside a name.
  return "\"" + text::ReplaceAll(name, "\"", "'") + "\"  " + std::string(command);
}

// Returns nothing when a line below the header already holds the entry, and the caller then leaves
// the file alone. A disabled entry matches as well, so installing again does not enable what the
// user switched off.
std::optional<std::string> AddXscreensaverProgram(std::string_view file, std::string_view entry,
                                                  std::string_view defaults) {
  std::vector<std::string> lines = SplitLines(file);
  const std::string wanted = NormalEntry(entry);
  if (const auto list = FindResource(lines, kProgramsResource)) {
    for (std::size_t i = list->first + 1; i < list->end; ++i)
      if (NormalEntry(lines[i]) == wanted) return std::nullopt;
    const std::vector<std::string> old(lines.begin() + static_cast<std::ptrdiff_t>(list->first),
                                       lines.begin() + static_cast<std::ptrdiff_t>(list->end));
    const std::vector<std::string> updated = WithEntryFirst(old, entry);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(list->first),
                lines.begin() + static_cast<std::ptrdiff_t>(list->end));
    // The position is worked out again from the index because erase made the earlier iterators
    // invalid.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(list->first), updated.begin(),
                 updated.end());
    return JoinLines(lines);
  }
  // A file without a list of its own: the daemon's default list, so that adding one
  // saver does not take away all the others.
  std::vector<std::string> base{"programs:"};
  const std::vector<std::string> default_lines = SplitLines(defaults);
  // Without a list in the defaults, or without defaults at all, the base stays a bare header and
  // the new list holds this one entry.
  if (const auto list = FindResource(default_lines, kProgramsResource)) {
    base.assign(default_lines.begin() + static_cast<std::ptrdiff_t>(list->first),
                default_lines.begin() + static_cast<std::ptrdiff_t>(list->end));
  }
  // A blank line separates the new list from the old text. If the last line ends with a backslash,
  // it continues into that blank line and not into the new header.
  if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
  for (std::string& line : WithEntryFirst(base, entry)) lines.push_back(std::move(line));
  return JoinLines(lines);
}

std::optional<std::string> RemoveXscreensaverProgram(std::string_view file,
                                                     std::string_view entry) {
  std::vector<std::string> lines = SplitLines(file);
  const auto list = FindResource(lines, kProgramsResource);
  if (!list) return std::nullopt;
  const std::string wanted = NormalEntry(entry);
  bool removed = false;
  std::size_t end = list->end;
  // Runs backwards, from end - 1 down to first + 1, so that erasing a line does not shift those
  // still to be checked, and the header is never erased. Every matching line goes, duplicates
  // included.
  for (std::size_t i = end; i-- > list->first + 1;) {
    if (NormalEntry(lines[i]) != wanted) continue;
    const bool was_last = i + 1 == end;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    --end;
    removed = true;
    // The line before now ends the list: it must not ask for more.
    if (was_last && Continues(lines[i - 1])) {
      // When the only entry was taken out, this line is the header itself.
      std::string before = RightTrimmed(lines[i - 1]);
      before.pop_back();
      lines[i - 1] = RightTrimmed(before);
    }
  }
  if (!removed) return std::nullopt;
  return JoinLines(lines);
}

namespace {

// The daemons a saver is registered with, found as programs on the PATH.
struct Daemons {
  bool xscreensaver = false;
  bool desktop_entries = false;  // mate-screensaver, xfce4-screensaver
  // The readers found, named in Install's message; desktop_entries is true exactly when this list
  // is not empty.
  std::vector<std::string> desktop_entry_readers;
  bool xsecurelock = false;
};

bool OnPath(const std::string& program) {
  const std::string path = Getenv("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    // Empty parts of the PATH, as between two colons or after a final one, are passed over.
    if (end > start) {
      std::error_code ec;
      const fs::path candidate = files::U8Path(path.substr(start, end - start)) / program;
      // The form with an error code makes a missing or unreadable folder count as not found, where
      // the other form would throw.
      if (fs::is_regular_file(candidate, ec)) return true;
    }
    start = end + 1;
  }
  return false;
}

Daemons FindDaemons() {
  Daemons d;
  d.xscreensaver = OnPath("xscreensaver");
  for (const char* reader : {"mate-screensaver", "xfce4-screensaver"}) {
    if (OnPath(reader)) d.desktop_entry_readers.emplace_back(reader);
  }
  d.desktop_entries = !d.desktop_entry_readers.empty();
  d.xsecurelock = OnPath("xsecurelock");
  return d;
}

// Where the files of this command go: the user's own data folder, or the first of the
// system's data folders (/usr/local/share unless XDG_DATA_DIRS says otherwise).
struct Places {
  std::string xscreensaver_file;      // ~/.xscreensaver
  std::string xscreensaver_defaults;  // the daemon's app-defaults
  std::string screensavers_folder;    // .../applications/screensavers/
  std::string wrappers_folder;        // .../velora/xsecurelock/
};

std::optional<Places> PlacesFor(bool user, std::string& error) {
  const std::string home = Getenv("HOME");
  // The paths below are built on HOME; a relative value would put the files under whatever folder
  // the command was started in.
  if (home.empty() || home.front() != '/') {
    error = "HOME names no folder";
    return std::nullopt;
  }
  Places p;
  // The same file with and without --user; only the data folder further down depends on that
  // switch.
  p.xscreensaver_file = home + "/.xscreensaver";
  const std::string user_resources = Getenv("XAPPLRESDIR");
  p.xscreensaver_defaults =
      !user_resources.empty() && files::FileExists(user_resources + "/XScreenSaver")
          ? user_resources + "/XScreenSaver"
          : "/etc/X11/app-defaults/XScreenSaver";
  std::string data;
  if (user) {
    data = Getenv("XDG_DATA_HOME");
    // The XDG base directory rules have relative paths ignored, so a value that does not begin
    // with a slash gives way to the default.
    if (data.empty() || data.front() != '/') data = home + "/.local/share";
  } else {
    const std::string dirs = Getenv("XDG_DATA_DIRS");
    // Takes the first folder of the list: "/a/share:/b/share" gives "/a/share". Without a colon,
    // find returns npos and the whole value is taken.
    data = dirs.substr(0, dirs.find(':'));
    if (data.empty() || data.front() != '/') data = "/usr/local/share";
  }
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  // Both folders end with a slash, because Install and Remove append file names to them directly.
  p.screensavers_folder = data + "/applications/screensavers/";
  p.wrappers_folder = data + "/velora/xsecurelock/";
  return p;
}

// A name for files: lower case letters, digits and "-".
std::string Slug(std::string_view name) {
  std::string slug;
  for (const char c : text::LowerAscii(name)) {
    // Each run of other characters becomes one dash, and none is left at the ends: "My Photos
    // (2)!" gives "my-photos-2". Bytes of non-ASCII letters count as other characters. Different
    // names can therefore share a slug, which Install notices by the mark line in the existing
    // file.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      slug += c;
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? std::string("saver") : slug;
}

// A word of a desktop entry's Exec line: in double quotes when it needs them.
std::string ExecWord(std::string_view text) {
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\' || c == '`' || c == '$' ||
           c == '%' || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' ||
           c == ')' || c == '*' || c == '?' || c == '#' || c == '~';
  });
  if (plain) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // Inside the double quotes of an Exec line these four characters need a backslash.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A single percent sign starts a field code in an Exec line, so it is doubled: `/a/50% $x`
    // becomes `"/a/50%% \$x"`.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// Whether `path` is a file this command wrote for `saver`: it holds the mark line.
bool WrittenFor(const std::string& path, std::string_view mark, const std::string& saver) {
  const auto text = files::ReadWholeFile(path);
  // A file that cannot be read counts as someone else's: Install then refuses to replace it and
  // Remove passes it by.
  if (!text) return false;
  for (const std::string& line : SplitLines(*text))
    if (line == std::string(mark) + saver) return true;
  return false;
}

bool WriteFile(const std::string& path, const std::string& text, bool executable,
               std::string& error) {
  if (!files::ForceDirectories(paths::ExtractFileDir(path, '/')) ||
      !files::WriteFileAtomic(path, text)) {
    error = "cannot write " + Quoted(path);
    return false;
  }
  // Sets the mode outright, whatever the umask or a replaced file had: 755 for the wrapper, which
  // has to be run, and 644 for the other files.
  std::error_code ec;
  fs::permissions(files::U8Path(path),
                  executable
                      ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec
                      : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                  fs::perm_options::replace, ec);
  return true;
}

// Whether the file is a saver with a package at its end (within the package's window).
bool CarriesPackage(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(files::U8Path(path), ec);
  if (ec) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // No larger than the file itself, since seeking to a place before its start fails. A file
  // smaller than the window is searched whole.
  const auto window = static_cast<long>(std::min<std::uintmax_t>(size, host::kPackageWindow));
  std::string tail(static_cast<std::size_t>(window), '\0');
  const bool read = std::fseek(f, -window, SEEK_END) == 0 &&
                    std::fread(tail.data(), 1, tail.size(), f) == tail.size();
  std::fclose(f);
  return read && tail.find(host::kPackageMarker) != std::string::npos;
}

struct Request {
  std::string saver;  // absolute
  std::string name;
  bool user = false;
  bool remove = false;
};

std::optional<Request> ParseRequest(const std::vector<std::string>& args, std::string& error) {
  Request r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--user") {
      r.user = true;
    } else if (a == "--remove") {
      r.remove = true;
    } else if (a == "--name") {
      if (i + 1 >= args.size()) {
        error = "--name needs a name";
        return std::nullopt;
      }
      // Stepping over the value keeps the loop from taking it for the saver. It is accepted
      // whatever it looks like, a leading dash included.
      r.name = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + Quoted(a);
      return std::nullopt;
    } else if (r.saver.empty()) {
      r.saver = a;
    } else {
      error = "more than one saver: " + Quoted(r.saver) + " and " + Quoted(a);
      return std::nullopt;
    }
  }
  if (r.saver.empty()) {
    error = "usage: velora install-saver SAVER [--user] [--name NAME] [--remove]";
    return std::nullopt;
  }
  std::error_code ec;
  // A daemon starts the saver from a folder of its own, so a relative path would not be found.
  // Normalising makes "./a/../s" and "s" the same path, and Remove recognises entries and marks by
  // that path.
  r.saver = files::PathToU8(fs::absolute(files::U8Path(r.saver), ec).lexically_normal());
  // The default is the file name up to its extension. The list entry and the file names are built
  // from this name, so a saver installed with --name is found by --remove only with the same
  // --name.
  if (r.name.empty()) {
    std::string name = paths::ExtractFileName(r.saver, '/');
    const std::string ext = paths::ExtractFileExt(name, '/');
    if (!ext.empty()) name = name.substr(0, name.find(ext));
    r.name = name;
  }
  // The list, the desktop entry and the mark are read line by line; a newline in the name would
  // break an entry in two.
  if (text::Trim(r.name).empty() || r.name.find('\n') != std::string::npos) {
    error = "the saver's name " + Quoted(r.name) + " cannot be shown in a list";
    return std::nullopt;
  }
  return r;
}

// Every check comes before the first write. The targets are then written one after another, and an
// error ends the command with the earlier ones in place; a further run finds those, recognises
// them as this saver's and goes on.
int Install(const Request& r, const Places& places) {
  if (const auto problem = NotARegularFile(r.saver))
    return Fail("the saver " + Quoted(r.saver) + " " + *problem);
  std::error_code ec;
  const fs::perms perms = fs::status(files::U8Path(r.saver), ec).permissions();
  if ((perms & fs::perms::owner_exec) == fs::perms::none)
    return Fail("the saver " + Quoted(r.saver) + " is not executable (chmod +x it)");
  if (!CarriesPackage(r.saver))
    return Fail(Quoted(r.saver) + " carries no saver's content: make a saver with velora pack");

  const Daemons daemons = FindDaemons();
  if (!daemons.xscreensaver && !daemons.desktop_entries && !daemons.xsecurelock) {
    return Fail(
        "no screen-saver daemon found on the PATH (xscreensaver, mate-screensaver, "
        "xfce4-screensaver, xsecurelock): nothing was registered");
  }
  // Has to be the same text as in Remove, which looks for the list entry by it.
  const std::string command = ShellWord(r.saver) + " -root";
  const std::string slug = Slug(r.name);
  const std::string entry_file = places.screensavers_folder + "velora-" + slug + ".desktop";
  const std::string wrapper_file = places.wrappers_folder + "saver_" + slug;
  // Nothing is written when one of the files would replace someone else's.
  for (const auto& [wanted, file, mark] :
       {std::tuple{daemons.desktop_entries, entry_file, kDesktopMark},
        std::tuple{daemons.xsecurelock, wrapper_file, kWrapperMark}}) {
    // Looks only at files that are about to be written: without xsecurelock on the PATH, a foreign
    // wrapper is no obstacle. A file with this saver's mark is simply written again.
    if (wanted && files::FileExists(file) && !WrittenFor(file, mark, r.saver))
      return Fail(Quoted(file) + " exists and is not this saver's: give another --name");
  }
  std::string error;

  if (daemons.xscreensaver) {
    const std::string entry = XscreensaverEntry(r.name, command);
    // A missing list file counts as an empty one; AddXscreensaverProgram then starts from the
    // daemon's defaults.
    const std::string file = files::ReadWholeFile(places.xscreensaver_file).value_or("");
    const std::string defaults = files::ReadWholeFile(places.xscreensaver_defaults).value_or("");
    if (const auto updated = AddXscreensaverProgram(file, entry, defaults)) {
      if (!WriteFile(places.xscreensaver_file, *updated, false, error)) return Fail(error);
      std::printf("XScreenSaver: added \"%s\" to the programs in %s%s\n", r.name.c_str(),
                  places.xscreensaver_file.c_str(),
                  r.user ? "" : " (XScreenSaver keeps a list for each user only)");
    } else {
      std::printf("XScreenSaver: \"%s\" is in the programs in %s already\n", r.name.c_str(),
                  places.xscreensaver_file.c_str());
    }
  }
  if (daemons.desktop_entries) {
    const std::string& file = entry_file;
    // Exec is a command line and needs its words quoted, while TryExec names a single program and
    // takes the path as it is. The mark line at the end is what WrittenFor looks for later.
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=" +
        r.name +
        "\n"
        "Comment=A Velora slideshow\n"
        "Exec=" +
        ExecWord(r.saver) +
        " -root\n"
        "TryExec=" +
        r.saver +
        "\n"
        "StartupNotify=false\n"
        "Terminal=false\n"
        "Categories=Screensaver;\n"
        "OnlyShowIn=MATE;XFCE;\n" +
        std::string(kDesktopMark) + r.saver + "\n";
    if (!WriteFile(file, entry, false, error)) return Fail(error);
    std::string readers;
    for (const std::string& reader : daemons.desktop_entry_readers)
      readers += (readers.empty() ? "" : ", ") + reader;
    std::printf("%s: wrote the screensaver entry %s\n", readers.c_str(), file.c_str());
  }
  if (daemons.xsecurelock) {
    // The wrapper ends in exec, so the saver takes the shell's place and a signal sent to the
    // started process reaches the saver itself.
    const std::string& file = wrapper_file;
    // xsecurelock starts its saver without a switch, which would open the settings.
    const std::string wrapper =
        "#!/bin/sh\n" + std::string(kWrapperMark) + r.saver +
        "\n"
        "# xsecurelock runs it once per monitor, with XSCREENSAVER_WINDOW set.\n"
        "exec " +
        command + "\n";
    if (!WriteFile(file, wrapper, true, error)) return Fail(error);
    std::printf("xsecurelock: wrote the wrapper %s; lock with XSECURELOCK_SAVER=%s xsecurelock\n",
                file.c_str(), ShellWord(file).c_str());
  }
  return 0;
}

// Builds the same names and entry text as Install and takes out what matches. It does not ask
// which daemons are on the PATH, nor whether the saver still exists, so a registration can be
// removed after either is gone.
int Remove(const Request& r, const Places& places) {
  const std::string command = ShellWord(r.saver) + " -root";
  const std::string slug = Slug(r.name);
  bool any = false;
  std::string error;
  if (const auto file = files::ReadWholeFile(places.xscreensaver_file)) {
    if (const auto updated = RemoveXscreensaverProgram(*file, XscreensaverEntry(r.name, command))) {
      if (!WriteFile(places.xscreensaver_file, *updated, false, error)) return Fail(error);
      std::printf("XScreenSaver: took \"%s\" out of the programs in %s\n", r.name.c_str(),
                  places.xscreensaver_file.c_str());
      any = true;
    }
  }
  for (const auto& [file, mark] :
       {std::pair{places.screensavers_folder + "velora-" + slug + ".desktop", kDesktopMark},
        std::pair{places.wrappers_folder + "saver_" + slug, kWrapperMark}}) {
    if (!files::FileExists(file) || !WrittenFor(file, mark, r.saver)) continue;
    std::error_code ec;
    if (!fs::remove(files::U8Path(file), ec)) return Fail("cannot remove " + Quoted(file));
    std::printf("removed %s\n", file.c_str());
    any = true;
  }
  // Finding nothing is no error: the exit status is 0, so removing a saver twice succeeds.
  if (!any) std::printf("nothing of %s was registered\n", r.saver.c_str());
  return 0;
}

}  // namespace

int InstallSaverCommand(platform::Platform& platform, const std::vector<std::string>& args) {
  // An empty list of switches stands for a system without such daemons, and the command ends
  // before it reads its arguments.
  if (platform.conventions.daemon_root_switches.empty())
    return Fail("this system has no screen-saver daemons to register a saver with");
  std::string error;
  const auto request = ParseRequest(args, error);
  if (!request) return Fail(error);
  const auto places = PlacesFor(request->user, error);
  if (!places) return Fail(error);
  return request->remove ? Remove(*request, *places) : Install(*request, *places);
}

}  // namespace velora::tools
