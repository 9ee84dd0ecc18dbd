// The media lists of a saver: reading them from the settings and finding each file.
#include "host/media_lists.h"

#include <cstdlib>

#include "common/paths.h"
#include "common/random.h"
#include "common/text.h"
#include "host/package.h"

namespace velora::host {

namespace {
constexpr char kDelim = paths::kPathDelim;

bool StartsWith(std::string_view s, std::string_view prefix) {
  // A text shorter than the prefix yields a shorter piece and simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

bool EndsWithFolderDelimiter(std::string_view s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// An absolute path: a drive or share (":") everywhere, and on Linux also "/" or "~/".
bool IsAbsoluteEntry(std::string_view entry) {
  // A colon anywhere counts, not just one after a drive letter.
  if (entry.find(':') != std::string_view::npos) return true;
#ifndef _WIN32
  if (StartsWith(entry, "/") || StartsWith(entry, "~/")) return true;
#endif
  return false;
}

// "~/" at the start is the user's home folder (Linux).
std::string ExpandHome(std::string entry) {
#ifndef _WIN32
  if (StartsWith(entry, "~/")) {
    // Without a usable HOME the entry keeps its "~/".
    if (const char* home = std::getenv("HOME"); home && *home)
      entry = paths::IncludeTrailingDelimiter(home) + entry.substr(2);
  }
#endif
  return entry;
}
}  // namespace

// The setting names are the entries and the values only switch them on or off. Support files are
// handed to ExtractSupportFile and do not join the list.
void BuildMediaList(SaverContext& context, std::string_view section, StringList& list) {
  list.clear();
  // One pass over the section: a list of thousands of entries costs no lookup per entry.
  for (auto& [name, value] : context.store.SectionValues(section)) {
    // A value that is not a number, even an empty one, counts as 1, so the entry stays; "0" and
    // "$0" drop it.
    if (text::ParseInt32(value).value_or(1) == 0) continue;  // read as ReadBool does
    if (StartsWith(name, "(Resource) ") || StartsWith(name, "(External) ")) {
      ExtractSupportFile(context, name);
      continue;
    }
    list.push_back(std::move(name));
  }
}

void ShuffleList(SaverContext& context, StringList& list) {
  SharedRandom::Seed(context.system().TickCount());
  StringList shuffled;
  shuffled.reserve(list.size());
  while (!list.empty()) {
    // The index must lie below the current size, which shrinks by one with each pick.
    const auto i = static_cast<std::size_t>(Random(static_cast<std::int32_t>(list.size())));
    shuffled.push_back(std::move(list[i]));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
  list = std::move(shuffled);
}

// Lists with another order value keep the order of the settings.
void ShuffleSequencedLists(SaverContext& context) {
  TSaverSetting& s = context.settings;
  if (s.ImageSequence == 2) ShuffleList(context, s.PictureList);
  if (s.FlashSequence == 2) ShuffleList(context, s.FlashList);
  if (s.VideoSequence == 2) ShuffleList(context, s.VideoList);
  if (s.WebSequence == 2) ShuffleList(context, s.WebList);
}

// Rewrites the entry in place, and may do so even when it returns false, so callers that need the
// original must keep a copy. The prefix tests run in a fixed order, from addresses and folders to
// plain file names.
bool ResolveMediaPath(SaverContext& context, std::string& entry) {
  platform::System& system = context.system();
  // Taken before "**" is replaced, so the key keeps the spelling used in the settings.
  const std::string piece_key = paths::EntryFileName(entry);
  entry = text::ReplaceAll(entry, "**", "=");
  if (entry.empty()) return false;

  // Web addresses are accepted without checking that they can be reached.
  if (entry.find("://") != std::string::npos) {
    if (StartsWith(entry, "(URL) ")) entry.erase(0, 6);
    return true;
  }
  if (EndsWithFolderDelimiter(entry)) {
    // The name is tried as it stands first, so a folder really called "(Favorites) ..." is found
    // before the prefix is removed.
    if (system.DirectoryExists(ExpandHome(entry))) {
      entry = ExpandHome(entry);
      return true;
    }
    if (StartsWith(entry, "(Favorites) ")) entry.erase(0, 12);
    entry = ExpandHome(entry);
    return system.DirectoryExists(entry);
  }
  if (StartsWith(entry, "(URL) ")) {
    entry = ExpandHome(entry.substr(6));
    return system.FileExists(entry);
  }
  if (StartsWith(entry, "(File) ")) {
    entry.erase(0, 7);
    if (context.run.PackageFound) return FetchPackagedFile(context, entry, piece_key);
    entry = ExpandHome(entry);
    return system.FileExists(entry);
  }
  if (StartsWith(entry, "(Resource) ") || StartsWith(entry, "(External) ")) {
    // Both prefixes are 11 characters long. Only the test skips them; the entry keeps its prefix.
    return system.FileExists(entry.substr(11));
  }
  if (context.run.PackageFound) return FetchPackagedFile(context, entry, piece_key);

  const SaverPaths& p = context.paths;
  // Must come before the home folder is expanded: on Linux "~/a.jpg" counts as absolute and gets
  // no "sample" folder in front, which would hide its "~/".
  if (!IsAbsoluteEntry(entry)) entry = p.ProgramFolder + "sample" + kDelim + entry;
  entry = ExpandHome(entry);
  if (system.FileExists(entry)) return true;
  // The file may have moved, so its bare name is tried in the install folder, then its "sample"
  // folder, then the program folder; the first hit wins.
  const std::string name = paths::EntryFileName(entry);
  for (const std::string& candidate :
       {p.InstallFolder + name, p.InstallFolder + "sample" + kDelim + name,
        p.ProgramFolder + name}) {
    if (system.FileExists(candidate)) {
      entry = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace velora::host
