// The media lists of a saver: reading them from the settings and finding each file.
#include "host/media_lists.h"

#include <cstdlib>

#include "common/files.h"
#include "common/paths.h"
#include "common/random.h"
#include "common/text.h"
#include "host/package.h"

namespace velora::host {

namespace {
bool StartsWith(std::string_view s, std::string_view prefix) {
  // A text shorter than the prefix yields a shorter piece and simply compares unequal.
  return s.substr(0, prefix.size()) == prefix;
}

bool EndsWithFolderDelimiter(std::string_view s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

// An absolute path: a drive or share (":") on every system; where paths start at the
// root "/", also one that does, and one in the home folder ("~/") where that is written so.
bool IsAbsoluteEntry(std::string_view entry, const platform::Conventions& conventions) {
  if (entry.find(':') != std::string_view::npos) return true;
  if (conventions.path_delimiter == '/' && StartsWith(entry, "/")) return true;
  return conventions.home_folder_prefix && StartsWith(entry, "~/");
}

// "~/" at the start is the user's home folder, where the system writes it so.
std::string ExpandHome(std::string entry, const platform::Conventions& conventions) {
  if (conventions.home_folder_prefix && StartsWith(entry, "~/")) {
    if (const char* home = std::getenv("HOME"); home && *home)
      entry = paths::IncludeTrailingDelimiter(home, conventions.path_delimiter) + entry.substr(2);
  }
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
  SharedRandom::SeedFromClock(context.event_loop().TickCount());
  StringList shuffled;
  shuffled.reserve(list.size());
  while (!list.empty()) {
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

bool IsFolderEntry(std::string_view entry) {
  return entry.find("://") == std::string_view::npos && EndsWithFolderDelimiter(entry);
}

bool ResolveMediaPath(SaverContext& context, std::string& entry) {
  const platform::Conventions& conventions = context.conventions();
  const char d = conventions.path_delimiter;
  const auto expand_home = [&conventions](std::string e) {
    return ExpandHome(std::move(e), conventions);
  };
  const std::string piece_key = paths::EntryFileName(entry);
  entry = text::ReplaceAll(entry, "**", "=");
  if (entry.empty()) return false;

  if (entry.find("://") != std::string::npos) {
    if (StartsWith(entry, "(URL) ")) entry.erase(0, 6);
    return true;
  }
  if (EndsWithFolderDelimiter(entry)) {
    if (files::DirectoryExists(expand_home(entry))) {
      entry = expand_home(entry);
      return true;
    }
    if (StartsWith(entry, "(Favorites) ")) entry.erase(0, 12);
    entry = expand_home(entry);
    return files::DirectoryExists(entry);
  }
  if (StartsWith(entry, "(URL) ")) {
    entry = expand_home(entry.substr(6));
    return files::FileExists(entry);
  }
  if (StartsWith(entry, "(File) ")) {
    entry.erase(0, 7);
    if (context.run.PackageFound) return FetchPackagedFile(context, entry, piece_key);
    entry = expand_home(entry);
    return files::FileExists(entry);
  }
  if (StartsWith(entry, "(Resource) ") || StartsWith(entry, "(External) ")) {
    return files::FileExists(entry.substr(11));
  }
  if (context.run.PackageFound) return FetchPackagedFile(context, entry, piece_key);

  const SaverPaths& p = context.paths;
  if (!IsAbsoluteEntry(entry, conventions)) entry = p.ProgramFolder + "sample" + d + entry;
  entry = expand_home(entry);
  if (files::FileExists(entry)) return true;
  const std::string name = paths::EntryFileName(entry);
  for (const std::string& candidate :
       {p.InstallFolder + name, p.InstallFolder + "sample" + d + name, p.ProgramFolder + name}) {
    if (files::FileExists(candidate)) {
      entry = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace velora::host
