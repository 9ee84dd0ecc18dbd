// The order of the show's pictures: the picture list with its folder entries listed
// lazily, the order modes of ImageSequence over what has been found, and the history of
// what was shown, so that the show can go back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/saver_context.h"

namespace velora::slideshow {

// One picture of the show.
struct ShowPicture {
  // The list's entry as written, resolved just before use; or, for a picture that a
  // folder entry found, its path on this disk, used as it is.
  std::string entry;
  bool found_in_folder = false;
  // Its place among the show's pictures (the list's entries in order, each folder entry
  // standing for its pictures) when it was chosen.
  std::int32_t index = -1;
};

// The show's pictures in the order of ImageSequence, over the picture list as read at
// start. A list of files only is walked exactly as the classic modes say (the same
// draws of the shared generator). A folder entry stands for the pictures in it (and in
// its sub-folders with PictureSubfolders), listed as they are needed, never the whole
// tree before the first picture:
// - in order: the pictures in the walk's sorted order, in the list's place of the
//   folder; at the end of each pass the folders are listed again from the start, so
//   pictures added meanwhile come in their place and removed ones are gone;
// - shuffle: each picture drawn among all found so far (never the same twice running);
//   after as many draws as there are pictures, the folders are listed again aside and
//   the new list replaces the old once it is complete;
// - intelligent random: every picture once per pass, in a random order; a picture found
//   during the pass takes a random place among those not yet shown. At the end of a pass
//   the folders are listed again aside; the next pass repeats the order, without the
//   pictures that went, with the new ones at random places among those not yet shown.
// A folder that is missing, cannot be read or holds no picture is logged and adds none.
//
// With `list_on_worker` the folders are listed on a worker thread from the start, and a
// choice waits only for a picture the order needs and has not been found yet (at most
// one folder's listing). Without it (a virtual clock, tests) they are listed on the
// caller's thread: in order one folder at a time as the order reaches it, the random
// modes wholly before their first draw, so every run draws alike.
//
// The history: the pictures chosen, the shown ones up to kHistory before the current,
// and a cursor. Going forward gives the next picture of the history when the show went
// back, else the next of the order; going back gives the one shown before.
class PictureSequence {
 public:
  static constexpr std::size_t kHistory = 100;

  PictureSequence(host::SaverContext& context, bool list_on_worker);
  ~PictureSequence();
  PictureSequence(const PictureSequence&) = delete;
  PictureSequence& operator=(const PictureSequence&) = delete;

  // The show has no picture at all: waits until the listing finds one or has ended.
  bool Empty();
  // The pictures found so far: as many as one change tries at most before it gives up.
  std::int32_t Known();
  // Whether the list names a folder.
  bool HasFolders() const { return has_folders_; }
  // How many times the folders have been listed (from the start) or begun to be.
  std::int32_t Listings() const { return listings_; }

  // The picture after the current one, chosen when it is needed; nullopt when there is
  // none. The same until it is moved to or dropped.
  std::optional<ShowPicture> PeekForward();
  // That picture is now shown.
  void MoveForward();
  // That picture cannot be shown: it is forgotten, and the next peek gives the one after.
  void DropForward();
  // The picture shown before the current one; nullopt at the start of the history.
  std::optional<ShowPicture> PeekBack();
  void MoveBack();
  void DropBack();

 private:
  class Listing;
  std::unique_ptr<Listing> StartListing();
  // Takes what the listings found; with `wait`, waits for one picture more (or the end).
  void Absorb(bool wait);
  void Append(std::vector<ShowPicture>& found);
  // Waits until a picture has been found or the listing has ended; without a worker,
  // the random modes list everything first.
  void EnsureSome();
  void StartRelisting();
  void TakeRelisted();
  std::optional<ShowPicture> NextOfOrder();
  std::optional<ShowPicture> At(std::int32_t index) const;

  host::SaverContext& context_;
  std::int32_t mode_;
  bool list_on_worker_;
  bool has_folders_ = false;
  std::int32_t listings_ = 0;

  // The pictures found, in the list's order, and whether their listing has ended.
  std::vector<ShowPicture> pictures_;
  bool complete_ = false;
  std::unique_ptr<Listing> listing_;
  // A listing made aside at the end of a pass (the random modes), and what it found.
  std::unique_ptr<Listing> relisting_;
  std::vector<ShowPicture> relisted_;

  std::int32_t last_ = -1;  // index in pictures_ of the last picture chosen
  std::int32_t draws_ = 0;  // shuffle: draws since the list was complete
  // Intelligent random: the pass's order (indices into pictures_) and its position.
  std::vector<std::int32_t> order_;
  std::int32_t pass_position_ = -1;

  std::deque<ShowPicture> history_;
  std::int32_t cursor_ = -1;  // the current picture in history_; -1 before the first
};

}  // namespace velora::slideshow
