// How the row cache reaches a row the statement does not stand before: it runs the
// statement again from its start (Restart) and steps to the chunk's first row without
// copying the rows it passes, or for a keyed statement starts it at the first key of the
// chunk (SeekTo), when that is known and the chunk is behind the statement or more than
// a chunk ahead of it.

#include <cstdint>

#include "platform/sqlite/row_cache.h"
#include "platform/sqlite/row_chunk.h"

namespace tableclip {

void RowCache::FillUpTo(std::int64_t chunk_index, int local, Chunk& chunk) {
  // The next row to append is the one after the chunk's last; the statement must not
  // have passed it.
  const std::int64_t next = chunk_index * limits_.rows_per_chunk +
                            static_cast<std::int64_t>(chunk.row_offsets.size()) + 1;
  const bool passed = statement_finished_ || statement_pos_ >= next;
  if (keyed_ && chunk_index < static_cast<std::int64_t>(first_keys_.size()) &&
      (passed || next - 1 - statement_pos_ > limits_.rows_per_chunk)) {
    SeekTo(chunk_index);
  } else if (passed) {
    Restart();
  }
  int rc = SQLITE_ROW;
  while (statement_pos_ + 1 < next) {
    Step(rc);
    if (rc != SQLITE_ROW) break;
  }
  while (rc == SQLITE_ROW && static_cast<int>(chunk.row_offsets.size()) <= local) {
    Step(rc);
    if (rc == SQLITE_ROW) AppendCurrentRow(chunk);
  }
}

void RowCache::SeekTo(std::int64_t chunk_index) {
  sqlite3_reset(statement_);
  sqlite3_bind_int64(statement_, 1, first_keys_[chunk_index]);
  statement_pos_ = chunk_index * limits_.rows_per_chunk;
  statement_finished_ = false;
  fill_next_ = 0;
}

void RowCache::Restart() {
  sqlite3_reset(statement_);
  if (keyed_) sqlite3_bind_int64(statement_, 1, INT64_MIN);
  statement_pos_ = 0;
  statement_finished_ = false;
  fill_next_ = 0;
}

}  // namespace tableclip
