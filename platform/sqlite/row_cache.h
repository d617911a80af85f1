#pragma once

// The rows of a prepared statement, fetched forward on demand and kept in a bounded
// cache.
//
// Rows live in chunks of consecutive rows. A chunk is one byte arena holding, row after
// row, each field as a tag byte followed by nothing (NULL), 8 bytes (integer, real) or a
// 4-byte length and the bytes (text, blob), plus the offset of each row in the arena.
// When the chunks outgrow the budget, those farthest from the row just asked for are
// dropped (never its own). Asking for a dropped row behind the statement's position
// runs the statement again and steps to the chunk's first row without copying the rows
// it passes. A forward walk steps each row once.
//
// The statement must see the same rows on every run: the caller keeps one read
// transaction open for the cache's life.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "record_text/stored_value.h"

namespace tableclip {

class RowCache {
 public:
  struct Limits {
    int rows_per_chunk = 1024;
    std::size_t budget_bytes = std::size_t{64} << 20;
  };
  // Called with SQLite's result code when a step fails; it must throw.
  using StepFailure = std::function<void(int result_code)>;

  RowCache(sqlite3_stmt* statement, Limits limits, StepFailure on_failure);
  ~RowCache();
  RowCache(const RowCache&) = delete;
  RowCache& operator=(const RowCache&) = delete;

  // Makes row `rec_no` (1-based) readable; false when the result has fewer rows.
  bool Fetch(std::int64_t rec_no);

  // Field `field` of row `rec_no`, which Fetch has found (fetched again if it was
  // dropped). Text and blob bytes are borrowed until the next call.
  StoredValue Value(std::int64_t rec_no, int field);

  // Bytes the chunks hold now, and how many chunks: what the budget bounds.
  std::size_t CachedBytes() const { return bytes_; }
  std::size_t CachedChunkCount() const { return present_.size(); }
  // Rows stepped since the statement was created: each run counts its rows again.
  std::int64_t RowsStepped() const { return rows_stepped_; }

 private:
  struct Chunk;

  bool Holds(std::int64_t chunk, int local) const;
  // Steps the statement (run again when it has passed the chunk's end) and appends rows
  // to `chunk` until it holds row `local`, or the result ends.
  void FillUpTo(std::int64_t chunk_index, int local, Chunk& chunk);
  void AppendCurrentRow(Chunk& chunk);
  void Step(int& result_code);
  void Restart();
  // Drops the present chunk farthest from `hot_chunk` (never that one) and returns it;
  // null when there is none to drop.
  std::unique_ptr<Chunk> EvictFarthestFrom(std::int64_t hot_chunk);

  sqlite3_stmt* statement_;
  Limits limits_;
  StepFailure on_failure_;
  int column_count_;

  std::vector<std::unique_ptr<Chunk>> chunks_;
  std::set<std::int64_t> present_;
  std::size_t bytes_ = 0;
  std::size_t arena_estimate_ = 16 * 1024;

  std::int64_t statement_pos_ = 0;   // rows the statement has produced since its last run
  bool statement_finished_ = false;  // stepped to its end or failed: reset before use
  bool end_known_ = false;
  std::int64_t row_count_ = 0;  // valid when end_known_
  std::int64_t rows_stepped_ = 0;

  // Where the last Value ended, so that reading the fields of a row in order does not
  // walk the row again for each.
  std::int64_t hint_rec_ = 0;
  const Chunk* hint_chunk_ = nullptr;
  int hint_field_ = -1;
  std::size_t hint_offset_ = 0;
};

}  // namespace tableclip
