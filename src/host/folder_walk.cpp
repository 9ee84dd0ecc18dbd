// The walk over a folder of pictures: one folder per step, sorted, links to folders not
// followed.
#include "host/folder_walk.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/files.h"
#include "common/paths.h"
#include "common/text.h"

namespace velora::host {
namespace {

namespace fs = std::filesystem;

// The extensions of the formats the decoders read (the sniff's formats), lower case.
constexpr std::array<std::string_view, 51> kPictureExtensions = {
    ".jpg",  ".jpeg", ".jpe",  ".jfif", ".png", ".apng", ".gif",      ".webp", ".tif",
    ".tiff", ".heic", ".heif", ".avif", ".bmp", ".dib",  ".xcf",      ".qoi",  ".pnm",
    ".pbm",  ".pgm",  ".ppm",  ".pam",  ".pcx", ".ico",  ".cur",      ".iff",  ".lbm",
    ".xpm",  ".xv",   ".tga",  ".tpic", ".icb", ".vda",  ".vst",      ".ilbm", ".sgi",
    ".rgb",  ".rgba", ".bw",   ".psd",  ".psb", ".psp",  ".pspimage", ".pcd",  ".fli",
    ".flc",  ".cel",  ".pic",  ".cut",  ".wmf", ".emf"};

// Names compared letter by letter without regard to ASCII case, then byte by byte, so
// that the order is the same on every system and for every run.
// A name with its letters in lower case (ASCII), the key the walk sorts by.
std::string FoldedName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Sorts names by their letters without regard to ASCII case, then byte by byte, so that
// the order is the same on every system and for every run.
void SortNames(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) keyed.emplace_back(FoldedName(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

}  // namespace

bool IsPictureFileName(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot);
  if (ext.size() > 6) return false;
  const std::string lower = text::LowerAscii(ext);
  return std::find(kPictureExtensions.begin(), kPictureExtensions.end(), lower) !=
         kPictureExtensions.end();
}

FolderWalk::FolderWalk(std::string_view root, bool subfolders, char delimiter)
    : subfolders_(subfolders), delimiter_(delimiter) {
  pending_.push_back({paths::IncludeTrailingDelimiter(root, delimiter), 0});
}

void FolderWalk::PassOver(std::string path, std::string reason) {
  if (passed_over) passed_over->push_back({std::move(path), std::move(reason)});
}

bool FolderWalk::Step(std::vector<std::string>& found) {
  if (pending_.empty()) return false;
  const Folder folder = std::move(pending_.back());
  pending_.pop_back();
  const bool is_root = first_step_;
  first_step_ = false;

  std::vector<std::string> pictures;
  std::vector<std::string> folders;
  std::error_code ec;
  fs::directory_iterator it(files::U8Path(folder.path), ec);
  if (ec) {
    unreadable.push_back({folder.path, ec.message()});
    return true;
  }
  if (is_root) root_read_ = true;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      pending_.clear();
      return true;
    }
    const fs::directory_entry& item = *it;
    std::string name = files::PathToU8(item.path().filename());
    std::error_code item_ec;
    // The entry's own type is known from the listing on most systems: no call per file.
    const bool link = item.is_symlink(item_ec);
    bool is_folder = false;
    bool is_file = false;
    if (link) {
      const fs::file_status target = item.status(item_ec);
      if (fs::is_directory(target)) {
        PassOver(folder.path + name, "a link to a folder, which is not followed");
        continue;
      }
      is_file = fs::is_regular_file(target);
    } else {
      is_folder = item.is_directory(item_ec);
      is_file = !is_folder && item.is_regular_file(item_ec);
    }
    if (is_folder) {
      if (!subfolders_) {
        PassOver(folder.path + name, "a sub-folder, and sub-folders are not taken");
      } else if (folder.depth >= kMaxDepth) {
        PassOver(folder.path + name, "deeper than " + std::to_string(kMaxDepth) + " folders");
      } else {
        folders.push_back(std::move(name));
      }
      continue;
    }
    if (!is_file) {
      PassOver(folder.path + name, link ? "a link to nothing that can be read" : "not a file");
      continue;
    }
    if (!IsPictureFileName(name)) {
      PassOver(folder.path + name, "not a picture by its extension");
      continue;
    }
    pictures.push_back(std::move(name));
  }
  if (ec) unreadable.push_back({folder.path, ec.message()});

  SortNames(pictures);
  SortNames(folders);
  found.reserve(found.size() + pictures.size());
  for (const std::string& name : pictures) found.push_back(folder.path + name);
  // The first sub-folder is listed next: it goes last.
  for (auto f = folders.rbegin(); f != folders.rend(); ++f)
    pending_.push_back({folder.path + *f + delimiter_, folder.depth + 1});
  return true;
}

}  // namespace velora::host
