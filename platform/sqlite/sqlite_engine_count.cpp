// The SQLite engine's count of a state: made on a thread of its own, used once the engine
// knows the count read the state its own reads see.

#include "platform/sqlite/read_transaction.h"
#include "platform/sqlite/sqlite_engine_class.h"

namespace tableclip {

std::int64_t SqliteEngine::RecordCount() {
  thread_.Assert();
  if (copied_count_ >= 0) return copied_count_;
  if (!count_ready_ && count_ != nullptr && count_->Done() != nullptr &&
      count_->Done()->rows >= 0 && CountSawOurState()) {
    CountIsReady();
  }
  return count_ready_ ? count_->Done()->rows : -1;
}

bool SqliteEngine::CountSawOurState() {
  const SqliteCountResult& counted = *count_->Done();
  if (policy_.CountPinnedToLastRead(counted.states, counted.pinned)) return true;
  return StillTheCountedState();
}

bool SqliteEngine::StillTheCountedState() {
  const std::vector<TableFileState> states = States();
  if (policy_.Immutable()) return policy_.MayStillBeCountedState(states);
  if (!db_ || !policy_.MayStillBeCountedState(states)) return false;
  if (in_read_) return false;  // known at the next read's start
  const VersionRead read = ReadVersions(db_.get(), resolved_.files);
  sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
  return read.rc == SQLITE_OK && read.versions == count_read_;
}

void SqliteEngine::CountIsReady() {
  count_ready_ = true;
  if (!count_->Done()->first_keys.empty()) {
    rows_->SeekByKeys(count_->Done()->first_keys);
    rows_keyed_ = true;
  }
}

}  // namespace tableclip
