// The show's order of pictures: folder entries listed lazily (on a worker or step by
// step), the three order modes over what was found, and the history.
#include "slideshow/picture_sequence.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "common/random.h"
#include "host/folder_walk.h"
#include "host/media_lists.h"
#include "platform/log.h"

namespace velora::slideshow {
namespace {

// Draws of a new index made at most to avoid showing the same picture twice in a row.
constexpr std::int32_t kShuffleRedraws = 300;

// Gives the entry at `j`, just added to `order`, a random place among those from `first`
// on (those not yet shown): each new picture so keeps the unshown part in a uniformly
// random order, at one draw per picture.
void PlaceAtRandom(std::vector<std::int32_t>& order, std::int32_t first) {
  const auto j = static_cast<std::int32_t>(order.size()) - 1;
  first = std::clamp(first, 0, j);
  const std::int32_t k = first + Random(j - first + 1);
  std::swap(order[static_cast<std::size_t>(j)], order[static_cast<std::size_t>(k)]);
}

}  // namespace

// One walk over the picture list: a file entry as it is, a folder entry by a FolderWalk.
// Runs on a worker thread of its own, or step by step on the caller's.
class PictureSequence::Listing {
 public:
  struct Source {
    std::string entry;
    bool folder = false;
    std::string path;  // a folder entry's folder as resolved; "" when it is missing
  };

  Listing(std::vector<Source> sources, bool subfolders, char delimiter, bool on_worker)
      : sources_(std::move(sources)), subfolders_(subfolders), delimiter_(delimiter) {
    if (on_worker) worker_ = std::thread([this] { Work(); });
  }
  ~Listing() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Moves what has been listed to `out`. With `wait`, first waits until a picture more
  // has been listed or the listing has ended (listing here when there is no worker).
  void Take(std::vector<ShowPicture>& out, bool wait) {
    if (!worker_.joinable()) {
      const std::size_t before = out.size();
      while (wait && out.size() == before && Step(out)) {
      }
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) cv_.wait(lock, [this] { return !inbox_.empty() || done_; });
    for (ShowPicture& p : inbox_) out.push_back(std::move(p));
    inbox_.clear();
  }

  // Everything has been listed and taken.
  bool Ended() {
    if (!worker_.joinable()) return next_ >= sources_.size() && !walk_;
    const std::lock_guard<std::mutex> lock(mutex_);
    return done_ && inbox_.empty();
  }

 private:
  // Lists one file entry or one folder; false when nothing was left.
  bool Step(std::vector<ShowPicture>& out) {
    if (walk_) {
      std::vector<std::string> found;
      walk_->Step(found);
      walk_found_ += found.size();
      for (std::string& path : found) out.push_back({std::move(path), true, -1});
      if (walk_->Done()) FinishWalk();
      return true;
    }
    if (next_ >= sources_.size()) return false;
    const Source& source = sources_[next_++];
    if (!source.folder) {
      out.push_back({source.entry, false, -1});
    } else if (!source.path.empty()) {
      walk_ = std::make_unique<host::FolderWalk>(source.path, subfolders_, delimiter_);
      walk_->stop = &stop_;
      walk_found_ = 0;
    }
    return true;
  }

  void FinishWalk() {
    for (const host::PassedOver& folder : walk_->unreadable)
      platform::LogError(platform::LogArea::kPicture, folder.path,
                         "the folder cannot be read: " + folder.reason);
    if (walk_found_ == 0 && walk_->RootRead() && !stop_)
      platform::LogError(platform::LogArea::kPicture, sources_[next_ - 1].entry,
                         "the folder holds no pictures");
    walk_.reset();
  }

  void Work() {
    // A listing that fails ends with what it found.
    platform::RunOrLog(platform::LogArea::kPicture, "listing the folders", [&] {
      std::vector<ShowPicture> batch;
      while (!stop_ && Step(batch)) {
        if (batch.empty()) continue;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (ShowPicture& p : batch) inbox_.push_back(std::move(p));
        batch.clear();
        cv_.notify_all();
      }
    });
    const std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    cv_.notify_all();
  }

  std::vector<Source> sources_;
  bool subfolders_;
  char delimiter_;
  std::size_t next_ = 0;
  std::unique_ptr<host::FolderWalk> walk_;
  std::size_t walk_found_ = 0;

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ShowPicture> inbox_;
  bool done_ = false;
  std::thread worker_;  // last: started once everything above is made
};

PictureSequence::PictureSequence(host::SaverContext& context, bool list_on_worker)
    : context_(context), mode_(context.settings.ImageSequence), list_on_worker_(list_on_worker) {
  const host::StringList& list = context.settings.PictureList;
  has_folders_ = std::any_of(list.begin(), list.end(),
                             [](const std::string& e) { return host::IsFolderEntry(e); });
  if (has_folders_) {
    listing_ = StartListing();
    return;
  }
  // Files only: the classic list, complete from the start.
  pictures_.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    pictures_.push_back({list[i], false, static_cast<std::int32_t>(i)});
  complete_ = true;
  if (mode_ == 2) {
    order_.resize(pictures_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::int32_t>(i);
  }
}

PictureSequence::~PictureSequence() = default;

std::unique_ptr<PictureSequence::Listing> PictureSequence::StartListing() {
  ++listings_;
  std::vector<Listing::Source> sources;
  for (const std::string& entry : context_.settings.PictureList) {
    Listing::Source source{entry, host::IsFolderEntry(entry), {}};
    if (source.folder) {
      std::string folder = entry;
      if (host::ResolveMediaPath(context_, folder)) {
        source.path = std::move(folder);
      } else {
        platform::LogError(platform::LogArea::kPicture, entry, "folder not found");
      }
    }
    sources.push_back(std::move(source));
  }
  return std::make_unique<Listing>(std::move(sources), context_.settings.PictureSubfolders,
                                   context_.conventions().path_delimiter, list_on_worker_);
}

void PictureSequence::Append(std::vector<ShowPicture>& found) {
  for (ShowPicture& p : found) {
    p.index = static_cast<std::int32_t>(pictures_.size());
    const bool from_folder = p.found_in_folder;
    pictures_.push_back(std::move(p));
    if (mode_ == 2) {
      order_.push_back(pictures_.back().index);
      if (from_folder) PlaceAtRandom(order_, pass_position_ + 1);
    }
  }
  found.clear();
}

void PictureSequence::Absorb(bool wait) {
  if (listing_) {
    std::vector<ShowPicture> found;
    listing_->Take(found, wait);
    Append(found);
    if (listing_->Ended()) {
      listing_.reset();
      complete_ = true;
    }
  }
  if (relisting_) {
    relisting_->Take(relisted_, false);
    if (relisting_->Ended()) TakeRelisted();
  }
}

void PictureSequence::EnsureSome() {
  Absorb(false);
  const bool all = !list_on_worker_ && mode_ != 0;
  while (!complete_ && (all || pictures_.empty())) Absorb(true);
}

bool PictureSequence::Empty() {
  Absorb(false);
  while (pictures_.empty() && !complete_) Absorb(true);
  return pictures_.empty();
}

std::int32_t PictureSequence::Known() {
  Absorb(false);
  return static_cast<std::int32_t>(pictures_.size());
}

void PictureSequence::StartRelisting() {
  if (relisting_) return;
  relisted_.clear();
  relisting_ = StartListing();
  if (list_on_worker_) return;
  // Without a worker the new list is made at once.
  while (!relisting_->Ended()) relisting_->Take(relisted_, true);
  TakeRelisted();
}

void PictureSequence::TakeRelisted() {
  relisting_.reset();
  std::vector<ShowPicture> fresh = std::move(relisted_);
  relisted_.clear();
  for (std::size_t i = 0; i < fresh.size(); ++i) fresh[i].index = static_cast<std::int32_t>(i);
  std::unordered_map<std::string, std::int32_t> at;
  at.reserve(fresh.size());
  for (const ShowPicture& p : fresh) at.emplace(p.entry, p.index);
  const auto index_of = [&](std::int32_t old) -> std::int32_t {
    if (old < 0 || old >= static_cast<std::int32_t>(pictures_.size())) return -1;
    const auto it = at.find(pictures_[static_cast<std::size_t>(old)].entry);
    return it == at.end() ? -1 : it->second;
  };
  if (mode_ == 2) {
    // The pass's order kept for the pictures still there; the new ones at random places
    // among those not yet shown.
    std::vector<std::int32_t> order;
    std::vector<bool> placed(fresh.size(), false);
    std::int32_t position = -1;
    for (std::size_t p = 0; p < order_.size(); ++p) {
      const std::int32_t i = index_of(order_[p]);
      if (i >= 0 && !placed[static_cast<std::size_t>(i)]) {
        placed[static_cast<std::size_t>(i)] = true;
        order.push_back(i);
      }
      if (static_cast<std::int32_t>(p) == pass_position_)
        position = static_cast<std::int32_t>(order.size()) - 1;
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (placed[i]) continue;
      order.push_back(static_cast<std::int32_t>(i));
      PlaceAtRandom(order, position + 1);
    }
    order_ = std::move(order);
    pass_position_ = position;
  }
  last_ = index_of(last_);
  pictures_ = std::move(fresh);
  complete_ = true;
  draws_ = 0;
}

std::optional<ShowPicture> PictureSequence::At(std::int32_t index) const {
  if (index < 0 || index >= static_cast<std::int32_t>(pictures_.size())) return std::nullopt;
  return pictures_[static_cast<std::size_t>(index)];
}

std::optional<ShowPicture> PictureSequence::NextOfOrder() {
  EnsureSome();
  if (mode_ == 1) {
    const auto count = static_cast<std::int32_t>(pictures_.size());
    if (count == 0) return std::nullopt;
    std::int32_t index = Random(count);
    for (std::int32_t redraws = 0; index == last_ && count >= 2 && redraws < kShuffleRedraws;
         ++redraws)
      index = Random(count);
    last_ = index;
    if (has_folders_ && complete_ && ++draws_ >= count) StartRelisting();
    return At(index);
  }
  if (mode_ == 2) {
    // The list was put into a random order at start; found pictures took random places.
    for (;;) {
      if (pass_position_ + 1 < static_cast<std::int32_t>(order_.size())) {
        last_ = order_[static_cast<std::size_t>(++pass_position_)];
        return At(last_);
      }
      if (!complete_) {
        Absorb(true);
        continue;
      }
      if (order_.empty()) return std::nullopt;
      // The pass has ended: the next repeats its order; the folders are listed again.
      pass_position_ = -1;
      if (has_folders_) StartRelisting();
    }
  }
  // In order.
  for (bool wrapped = false;;) {
    const std::int32_t index = last_ + 1;
    if (index < static_cast<std::int32_t>(pictures_.size())) {
      last_ = index;
      return At(index);
    }
    if (!complete_) {
      Absorb(true);
      continue;
    }
    if (pictures_.empty() || wrapped) return std::nullopt;
    // The pass has ended: from the start again, the folders listed anew.
    wrapped = true;
    last_ = -1;
    if (has_folders_) {
      pictures_.clear();
      complete_ = false;
      listing_ = StartListing();
    }
  }
}

std::optional<ShowPicture> PictureSequence::PeekForward() {
  const auto next = static_cast<std::size_t>(cursor_ + 1);
  if (next < history_.size()) return history_[next];
  std::optional<ShowPicture> picture = NextOfOrder();
  if (picture) history_.push_back(*picture);
  return picture;
}

void PictureSequence::MoveForward() {
  if (static_cast<std::size_t>(cursor_ + 1) >= history_.size()) return;
  ++cursor_;
  while (static_cast<std::size_t>(cursor_) > kHistory) {
    history_.pop_front();
    --cursor_;
  }
}

void PictureSequence::DropForward() {
  const auto next = static_cast<std::size_t>(cursor_ + 1);
  if (next < history_.size()) history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(next));
}

std::optional<ShowPicture> PictureSequence::PeekBack() {
  if (cursor_ < 1) return std::nullopt;
  return history_[static_cast<std::size_t>(cursor_ - 1)];
}

void PictureSequence::MoveBack() {
  if (cursor_ >= 1) --cursor_;
}

void PictureSequence::DropBack() {
  if (cursor_ < 1) return;
  history_.erase(history_.begin() + (cursor_ - 1));
  --cursor_;
}

}  // namespace velora::slideshow
