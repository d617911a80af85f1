/*
 * Compares the files' present states and versions with those kept from the last opening and the
 * last read. Opened clears the versions, so the next Began finds lists of different length and
 * reports rows and schema as changed, unless there are no files.
 */
#include "platform/sqlite/read_policy.h"

#include <utility>

namespace tableclip {

bool SameFilesReadAlike(const std::vector<TableFileState>& now,
                        const std::vector<TableFileState>& then, bool immutable) {
  if (immutable) return now == then;
  if (now.size() != then.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i].file.device != then[i].file.device || now[i].file.inode != then[i].file.inode ||
        now[i].wal.exists != then[i].wal.exists) {
      return false;
    }
  }
  return true;
}

bool ReadPolicy::NeedsNewConnection(const std::vector<TableFileState>& states) const {
  // The flag matters when there are no files: two empty lists of states compare as alike even
  // before the first opening.
  return !opened_ || !SameFilesReadAlike(states, opened_states_, immutable_);
}

void ReadPolicy::Opened(std::vector<TableFileState> states, bool immutable) {
  opened_ = true;
  immutable_ = immutable;
  opened_states_ = std::move(states);
  versions_.clear();
}

ReadPolicy::VersionChange ReadPolicy::Began(std::vector<TableFileState> before, bool pinned,
                                            std::vector<std::int64_t> versions) {
  read_states_ = std::move(before);
  read_pinned_ = pinned;
  VersionChange change;
  if (versions.size() != versions_.size()) {
    // No versions to compare with: the connection is new.
    change = {true, true};
  } else {
    for (std::size_t i = 0; i < versions.size(); ++i) {
      if (versions[i] == versions_[i]) continue;
      change.rows_changed = true;
      // Data versions sit at even places and schema versions at odd ones: from {5, 3, 8, 2} to {5,
      // 3, 9, 2} only rows changed, to {5, 4, 8, 2} the schema moved too.
      change.schema_moved = change.schema_moved || i % 2 == 1;
    }
  }
  versions_ = std::move(versions);
  return change;
}

bool ReadPolicy::CountPinnedToLastRead(const std::vector<TableFileState>& counted,
                                       bool pinned) const {
  return read_pinned_ && pinned && counted == read_states_;
}

bool ReadPolicy::MayStillBeCountedState(const std::vector<TableFileState>& states) const {
  if (immutable_) return states == opened_states_;
  return !NeedsNewConnection(states);
}

}  // namespace tableclip
