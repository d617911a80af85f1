#include "platform/sqlite/row_cache.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "platform/sqlite/row_chunk.h"
#include "platform/sqlite/row_encoding.h"
#include "platform/sqlite/row_read_ahead.h"

namespace tableclip {

RowCache::RowCache(sqlite3_stmt* statement, Limits limits, StepFailure on_failure)
    : statement_(statement),
      limits_(limits),
      on_failure_(std::move(on_failure)),
      column_count_(sqlite3_column_count(statement)) {
  assert(limits_.rows_per_chunk > 0);
  arena_estimate_ = std::min(arena_estimate_, limits_.budget_bytes / 4);
}

RowCache::~RowCache() { DropAhead(); }

bool RowCache::Holds(std::int64_t chunk, int local) const {
  return chunk < static_cast<std::int64_t>(chunks_.size()) && chunks_[chunk] &&
         local < static_cast<int>(chunks_[chunk]->row_offsets.size());
}

bool RowCache::AppendNext() {
  int rc;
  Step(rc);
  if (rc != SQLITE_ROW) return false;
  Chunk& chunk = *fill_chunk_;
  // If this throws on row 251, fill_next_ is still 251 while statement_pos_ is 251 too, not 250:
  // Fetch's shortcut no longer matches, and a retry goes through FetchAny.
  AppendCurrentRow(chunk);
  const bool full = static_cast<int>(chunk.row_offsets.size()) == limits_.rows_per_chunk;
  if (full) {
    arena_estimate_ = chunk.size + chunk.size / 8;
    fill_next_ = 0;
  } else {
    ++fill_next_;
  }
  if (bytes_ > limits_.budget_bytes) KeepWithinBudget(fill_chunk_index_);
  if (full) StartAhead();
  return true;
}

void RowCache::Step(int& result_code) {
  result_code = sqlite3_step(statement_);
  if (result_code == SQLITE_ROW) {
    ++statement_pos_;
    ++rows_stepped_;
    // The key must be read while the statement stands on the row. With 100 rows per chunk and no
    // keys known yet, this matches rows 1, 101, 201; unkeyed, next_key_row_ is 0 and matches none.
    if (statement_pos_ == next_key_row_) NoteFirstKey(sqlite3_column_int64(statement_, 0));
    return;
  }
  statement_finished_ = true;
  fill_next_ = 0;
  if (result_code == SQLITE_DONE) {
    end_known_ = true;
    row_count_ = statement_pos_;
    return;
  }
  on_failure_(result_code);
}

bool RowCache::FetchAny(std::int64_t rec_no) {
  if (rec_no < 1) return false;
  const std::int64_t chunk_index = (rec_no - 1) / limits_.rows_per_chunk;
  const int local = static_cast<int>((rec_no - 1) % limits_.rows_per_chunk);
  if (Holds(chunk_index, local)) return true;
  if (ahead_) {
    // A walk asks for the chunk read next; the thread goes on with the ones after it.
    TakeAhead(chunk_index);
    if (Holds(chunk_index, local)) {
      StartAhead();
      return true;
    }
    // Anything else needs the statement: what the thread read until it stopped is kept.
    if (ahead_) TakeAllAhead(chunk_index);
    if (Holds(chunk_index, local)) return true;
  }
  // Checked only after taking in what was read ahead, because one of those chunks may have met the
  // end.
  if (end_known_ && rec_no > row_count_) return false;

  if (chunk_index >= static_cast<std::int64_t>(chunks_.size())) chunks_.resize(chunk_index + 1);
  std::unique_ptr<Chunk>& chunk = chunks_[chunk_index];
  if (!chunk) {
    // Room for the new chunk comes from the chunks a walk has passed, then from the
    // farthest ones; the last one dropped lends its storage, so a long walk reuses the
    // same memory instead of faulting in more.
    const bool walked_into = WalkedInto(chunk_index);
    std::unique_ptr<Chunk> recycled;
    if (walked_into) recycled = DropPassed(chunk_index);
    while (bytes_ + arena_estimate_ > limits_.budget_bytes) {
      std::unique_ptr<Chunk> victim = EvictFarthestFrom(chunk_index);
      if (!victim) break;
      recycled = std::move(victim);
    }
    if (recycled) {
      chunk = std::move(recycled);
      chunk->size = 0;
      chunk->row_offsets.clear();
    } else {
      // Built whole before it is stored: a chunk left half made by a failed allocation
      // would be held but never counted or dropped.
      auto fresh = std::make_unique<Chunk>();
      fresh->data = NewArena(arena_estimate_);
      fresh->capacity = arena_estimate_;
      // Reserved for a full chunk, so appending rows leaves the capacity that Bytes() counts
      // unchanged and Drop subtracts what was added.
      fresh->row_offsets.reserve(limits_.rows_per_chunk);
      chunk = std::move(fresh);
    }
    // Decided before the evictions above, which may drop the preceding chunk that WalkedInto looks
    // for. A recycled chunk still carries its old flag until here.
    chunk->walked_into = walked_into;
    present_.insert(chunk_index);
    bytes_ += chunk->Bytes();
  }
  Chunk& filled = *chunk;
  FillUpTo(chunk_index, local, filled);
  if (static_cast<int>(filled.row_offsets.size()) == limits_.rows_per_chunk) {
    arena_estimate_ = filled.size + filled.size / 8;
  }
  KeepWithinBudget(chunk_index);
  NoteFill(chunk_index, filled);
  const bool held = Holds(chunk_index, local);
  StartAhead();
  return held;
}

// The shortcut is open only when the statement stands on the chunk's last row and the chunk has
// room: with 100 rows per chunk, chunk 2 holding 50 rows and the statement at 250 give fill_next_
// 251.
void RowCache::NoteFill(std::int64_t chunk_index, const Chunk& chunk) {
  const auto rows = static_cast<std::int64_t>(chunk.row_offsets.size());
  if (!statement_finished_ && rows < limits_.rows_per_chunk &&
      statement_pos_ == chunk_index * limits_.rows_per_chunk + rows) {
    fill_next_ = statement_pos_ + 1;
    fill_chunk_index_ = chunk_index;
    fill_chunk_ = chunks_[chunk_index].get();
  } else {
    fill_next_ = 0;
  }
}

const char* RowCache::FindRow(std::int64_t rec_no) {
  // A walk reads the rows of one chunk after another: no division for those.
  if (found_chunk_ && rec_no >= found_first_ &&
      rec_no - found_first_ < static_cast<std::int64_t>(found_chunk_->row_offsets.size())) {
    hint_rec_ = rec_no;
    // The arena's address is read afresh, since Grow may have moved the rows while the chunk
    // itself stayed.
    hint_row_ = found_chunk_->data.get() + found_chunk_->row_offsets[rec_no - found_first_];
    return hint_row_;
  }
  if (rec_no < 1) return nullptr;
  const std::int64_t chunk_index = (rec_no - 1) / limits_.rows_per_chunk;
  const int local = static_cast<int>((rec_no - 1) % limits_.rows_per_chunk);
  if (!Holds(chunk_index, local) && !FetchAny(rec_no)) return nullptr;
  const Chunk& chunk = *chunks_[chunk_index];
  found_chunk_ = &chunk;
  found_first_ = chunk_index * limits_.rows_per_chunk + 1;
  hint_rec_ = rec_no;
  hint_row_ = chunk.data.get() + chunk.row_offsets[local];
  return hint_row_;
}

void RowCache::Grow(Chunk& chunk, std::size_t need, std::size_t keep, bool counted) {
  // Doubled, or for a row far larger than the arena (a value of megabytes), that row and
  // the arena's size again: the rows after it then fit without a second copy of it.
  const std::size_t capacity = std::max(need + chunk.capacity, chunk.capacity * 2);
  std::unique_ptr<char[]> data = NewArena(capacity);
  if (keep > 0) std::memcpy(data.get(), chunk.data.get(), keep);
  chunk.data = std::move(data);
  if (counted) {
    bytes_ += capacity - chunk.capacity;
    hint_rec_ = 0;
    hint_row_ = nullptr;
  }
  chunk.capacity = capacity;
}

void RowCache::AppendCurrentRow(Chunk& chunk, bool counted) {
  EncodeRow(
      statement_, column_count_, heads_, chunk,
      [&](std::size_t need, std::size_t keep) { Grow(chunk, need, keep, counted); },
      [this](int result_code) { on_failure_(result_code); });
}

}  // namespace tableclip
