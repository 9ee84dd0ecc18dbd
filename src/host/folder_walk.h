// The pictures of a folder: a walk of the folder and, when asked, its sub-folders, in a
// stable sorted order, one folder per step, that passes over other files by their names.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velora::host {

// Whether a file's name says it holds a picture of a format the decoders read (by its
// extension, in any case). Files without such a name are passed over unopened.
bool IsPictureFileName(std::string_view name);

// A file or folder the walk did not take, and why.
struct PassedOver {
  std::string path;
  std::string reason;
};

// A walk over a folder tree. Each folder's pictures come first, sorted by name (letters
// compared without regard to case, then byte by byte), then its sub-folders, sorted the
// same way, each walked whole before the next. Symbolic links to folders are never
// followed (a link can lead out of the tree or back into it, round for ever); a linked
// file is a file. Folders deeper than kMaxDepth below the root are passed over, which
// also ends a loop the system does not show as a link.
//
// The walk keeps no state but the folders still to list, so a tree of any size is
// listed one folder at a time.
class FolderWalk {
 public:
  static constexpr std::int32_t kMaxDepth = 32;

  // `root` with or without its trailing delimiter; the pictures' paths are the root, the
  // sub-folders' names and the file name joined with `delimiter`.
  FolderWalk(std::string_view root, bool subfolders, char delimiter);

  // Lists the next folder: appends its pictures, in order, to `found`. False when
  // nothing was left to list.
  bool Step(std::vector<std::string>& found);
  bool Done() const { return pending_.empty(); }
  // After the first step: whether the root could be read as a folder.
  bool RootRead() const { return root_read_; }

  // Folders that could not be read, with the system's reason (the root's among them).
  std::vector<PassedOver> unreadable;
  // When set, every file and folder the walk does not take is added here with why. The
  // show leaves it unset: a folder of thousands of other files costs no list.
  std::vector<PassedOver>* passed_over = nullptr;
  // When set and true, a step ends early (between two entries) and the walk with it.
  const std::atomic<bool>* stop = nullptr;

 private:
  struct Folder {
    std::string path;  // ends with the delimiter
    std::int32_t depth = 0;
  };
  void PassOver(std::string path, std::string reason);

  std::vector<Folder> pending_;  // the next folder last
  bool subfolders_;
  char delimiter_;
  bool first_step_ = true;
  bool root_read_ = false;
};

}  // namespace velora::host
