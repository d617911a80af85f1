// The SQLite engine's reads: a read begun (the files checked, the connection opened
// again when it must be, the read transaction, the statement prepared again when the
// schema moved, a new row cache and count for a new state) and ended.

#include "platform/sqlite/read_transaction.h"
#include "platform/sqlite/sqlite_engine_class.h"

namespace tableclip {

bool SqliteEngine::BeginRead() {
  thread_.Assert();
  return StartRead(/*first=*/false);
}

bool SqliteEngine::StartRead(bool first) {
  struct EndOnFailure {
    SqliteEngine* engine;
    bool armed = true;
    ~EndOnFailure() {
      if (armed) engine->EndRead();
    }
  } guard{this};
  for (const TableFile& file : resolved_.files) {
    CheckTableFile(file.path, file.name, request_.alias, request_.directory);
  }
  const std::vector<TableFileState> states = States();
  bool changed = first;
  // No connection also after a failed opening: it is tried again.
  if (!db_ || policy_.NeedsNewConnection(states)) {
    statement_.reset();
    db_.reset();
    ReadOnlyConnection connection = OpenConnection(resolved_.files, states);
    db_ = std::move(connection.db);
    policy_.Opened(states, connection.immutable);
    changed = true;
  }
  std::vector<std::int64_t> versions = StartReading(db_.get(), resolved_.files);
  read_header_ = HeaderOf(db_.get());
  in_read_ = true;
  const bool pinned = States() == states;
  const ReadPolicy::VersionChange change = policy_.Began(states, pinned, std::move(versions));
  changed = changed || change.rows_changed;
  if (change.schema_moved || !statement_) Prepare();
  if (changed || !rows_) {
    rows_ = NewRowCache();
    // Counted again for the new state, from this read on.
    count_.reset();
    count_ready_ = false;
    copied_count_ = -1;
    count_ = StartCount(resolved_.files, policy_.OpenedStates(), count_sql_, key_columns_ == 1,
                        request_.rows_per_chunk);
    count_read_ = policy_.Versions();
    rows_keyed_ = false;
  } else {
    rows_->Rebind(statement_.get());
    if (!count_ready_ && count_ != nullptr && count_->Done() != nullptr &&
        count_->Done()->rows >= 0 && policy_.Versions() == count_read_) {
      CountIsReady();
    }
  }
  policy_.Compared(rows_->RowsStepped());
  guard.armed = false;
  return changed;
}

void SqliteEngine::EndRead() noexcept {
  thread_.Assert();
  in_read_ = false;
  if (rows_) rows_->Detach();
  if (statement_) sqlite3_reset(statement_.get());
  if (db_ && !sqlite3_get_autocommit(db_.get())) {
    sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

std::unique_ptr<RowCache> SqliteEngine::NewRowCache() {
  // A keyed statement may still stand at the key the last cache started it at.
  if (key_columns_ == 1) sqlite3_bind_int64(statement_.get(), 1, INT64_MIN);
  auto rows = std::make_unique<RowCache>(
      statement_.get(), RowCache::Limits{request_.rows_per_chunk, request_.budget_bytes},
      [this](int step_rc) { StepFailed(step_rc); });
  // A walk formats one chunk while the next is read.
  rows->EnableReadAhead();
  // A chunk the statement has passed is found again by its first key; the count adds
  // the keys of the chunks ahead.
  if (key_columns_ == 1) rows->SeekByKeys();
  return rows;
}

}  // namespace tableclip
