#include "platform/sqlite/row_cache.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <exception>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tableclip {
namespace {

// Most field texts are a few dozen bytes: two overlapping loads and stores copy them
// without the call a memcpy of unknown size costs.
inline void CopyBytes(char* to, const char* from, std::size_t size) {
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    char a[16], b[16];
    std::memcpy(a, from, 16);
    std::memcpy(b, from + size - 16, 16);
    std::memcpy(to, a, 16);
    std::memcpy(to + size - 16, b, 16);
  } else if (size >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + size - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + size - 8, &b, 8);
  } else if (size >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + size - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + size - 4, &b, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace

struct RowCache::Chunk {
  // Raw storage: a row is written with plain stores into room reserved once, instead of
  // growing a string field by field.
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
  std::vector<std::size_t> row_offsets;
  // A walk filled it: the statement went on into it from the end of the chunk before.
  bool walked_into = false;

  std::size_t Bytes() const {
    return sizeof(Chunk) + capacity + row_offsets.capacity() * sizeof(std::size_t);
  }
};

RowCache::RowCache(sqlite3_stmt* statement, Limits limits, StepFailure on_failure)
    : statement_(statement),
      limits_(limits),
      on_failure_(std::move(on_failure)),
      column_count_(sqlite3_column_count(statement)),
      row_header_(9 * static_cast<std::size_t>(column_count_)) {
  assert(limits_.rows_per_chunk > 0);
  arena_estimate_ = std::min(arena_estimate_, limits_.budget_bytes / 4);
}

struct RowCache::ReadChunk {
  std::int64_t chunk_index = 0;
  std::unique_ptr<Chunk> chunk;
  std::int64_t rows = 0;      // rows the thread stepped for it
  int end_code = SQLITE_ROW;  // the step that ended the result, or failed
  std::exception_ptr error;   // what reading it threw
};

struct RowCache::Ahead {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ReadChunk> done;                // in the order read
  std::vector<std::unique_ptr<Chunk>> spare;  // storage of chunks the walk has passed
  bool stop = false;                         // the caller needs the statement back
  bool finished = false;                     // the thread reads no more
  std::thread thread;
};

RowCache::~RowCache() { DropAhead(); }

void RowCache::StartAhead() {
  if (!read_ahead_ || ahead_ || statement_ == nullptr || statement_finished_) return;
  if (statement_pos_ == 0 || statement_pos_ % limits_.rows_per_chunk != 0) return;
  const std::int64_t next = statement_pos_ / limits_.rows_per_chunk;
  if (next < static_cast<std::int64_t>(chunks_.size()) && chunks_[next]) return;
  const bool walked_into = WalkedInto(next);
  ahead_ = std::make_unique<Ahead>();
  // The caller reads the chunk before the first one read ahead.
  GiveSpare(DropPassed(next - 1));
  fill_next_ = 0;  // nothing steps here while the thread does
  Ahead* const ahead = ahead_.get();
  const std::size_t estimate = arena_estimate_;
  ahead->thread = std::thread(
      [this, ahead, next, estimate, walked_into] { ReadAhead(*ahead, next, estimate, walked_into); });
}

void RowCache::ReadAhead(Ahead& ahead, std::int64_t next, std::size_t estimate,
                         bool walked_into) noexcept {
  for (;;) {
    ReadChunk read;
    {
      std::unique_lock lock(ahead.mutex);
      ahead.changed.wait(lock, [&] { return ahead.stop || ahead.done.size() < kChunksAhead; });
      if (ahead.stop) break;
      if (!ahead.spare.empty()) {
        read.chunk = std::move(ahead.spare.back());
        ahead.spare.pop_back();
      }
    }
    read.chunk_index = next++;
    // The thread's edge: a failure is handed to the caller when it takes the chunk in.
    try {
      if (!read.chunk) {
        read.chunk = std::make_unique<Chunk>();
        read.chunk->data = NewArena(estimate);
        read.chunk->capacity = estimate;
        read.chunk->row_offsets.reserve(limits_.rows_per_chunk);
      }
      Chunk& chunk = *read.chunk;
      // After the first, each chunk is one the statement went on into from the one before.
      chunk.walked_into = walked_into;
      walked_into = true;
      while (static_cast<int>(chunk.row_offsets.size()) < limits_.rows_per_chunk) {
        const int rc = sqlite3_step(statement_);
        if (rc != SQLITE_ROW) {
          read.end_code = rc;
          break;
        }
        ++read.rows;
        AppendCurrentRow(chunk, /*counted=*/false);
      }
      estimate = chunk.size + chunk.size / 8;
    } catch (...) {
      read.error = std::current_exception();
    }
    const bool last = read.end_code != SQLITE_ROW || read.error;
    {
      std::lock_guard lock(ahead.mutex);
      ahead.done.push_back(std::move(read));
      ahead.finished = last;
    }
    ahead.changed.notify_all();
    if (last) return;
  }
  std::lock_guard lock(ahead.mutex);
  ahead.finished = true;
}

void RowCache::StopAhead(std::unique_ptr<Ahead>& ahead) noexcept {
  {
    std::lock_guard lock(ahead->mutex);
    ahead->stop = true;
  }
  ahead->changed.notify_all();
  ahead->thread.join();
}

void RowCache::GiveSpare(std::unique_ptr<Chunk> passed) {
  if (!passed || !ahead_) return;
  passed->size = 0;
  passed->row_offsets.clear();
  {
    std::lock_guard lock(ahead_->mutex);
    // More than the thread can use before the walk passes another is of no use.
    if (ahead_->spare.size() > kChunksAhead) return;
    ahead_->spare.push_back(std::move(passed));
  }
}

void RowCache::DropAhead() noexcept {
  if (!ahead_) return;
  StopAhead(ahead_);
  // Its rows are not taken in: the statement's place is no longer known.
  ahead_.reset();
  statement_finished_ = true;
  fill_next_ = 0;
}

void RowCache::TakeAhead(std::int64_t hot_chunk) {
  Ahead& ahead = *ahead_;
  ReadChunk read;
  bool finished;
  {
    std::unique_lock lock(ahead.mutex);
    ahead.changed.wait(lock, [&] { return !ahead.done.empty() || ahead.finished; });
    finished = ahead.finished && ahead.done.size() <= 1;
    if (!ahead.done.empty()) {
      read = std::move(ahead.done.front());
      ahead.done.pop_front();
    }
  }
  if (finished) {
    // The statement is the caller's again.
    ahead.thread.join();
    ahead_.reset();
  } else {
    ahead.changed.notify_all();
  }
  if (!read.chunk && !read.error) return;
  const std::int64_t index = read.chunk_index;
  TakeIn(read, hot_chunk);
  // The walk now reads chunk `index`: the one two behind it may lend its storage.
  if (index == hot_chunk) GiveSpare(DropPassed(index));
}

void RowCache::TakeAllAhead(std::int64_t hot_chunk) {
  StopAhead(ahead_);
  std::deque<ReadChunk> done = std::move(ahead_->done);
  ahead_.reset();
  for (ReadChunk& read : done) TakeIn(read, hot_chunk);
}

void RowCache::TakeIn(ReadChunk& read, std::int64_t hot_chunk) {
  statement_pos_ += read.rows;
  rows_stepped_ += read.rows;
  if (read.error) {
    statement_finished_ = true;
    std::rethrow_exception(read.error);
  }
  const std::int64_t index = read.chunk_index;
  if (!read.chunk->row_offsets.empty()) {
    if (index * limits_.rows_per_chunk + 1 == next_key_row_) {
      NoteFirstKey(Decode(read.chunk->data.get() + read.chunk->row_offsets[0], 0).integer);
    }
    if (index >= static_cast<std::int64_t>(chunks_.size())) chunks_.resize(index + 1);
  }
  // A chunk the cache holds already (fetched by a seek) stays: rows may point into it.
  if (!read.chunk->row_offsets.empty() && !chunks_[index]) {
    chunks_[index] = std::move(read.chunk);
    present_.insert(index);
    bytes_ += chunks_[index]->Bytes();
    if (static_cast<int>(chunks_[index]->row_offsets.size()) == limits_.rows_per_chunk) {
      arena_estimate_ = chunks_[index]->size + chunks_[index]->size / 8;
    }
    KeepWithinBudget(hot_chunk);
  }
  if (read.end_code != SQLITE_ROW) {
    statement_finished_ = true;
    if (read.end_code == SQLITE_DONE) {
      end_known_ = true;
      row_count_ = statement_pos_;
    } else {
      on_failure_(read.end_code);
    }
  }
}

bool RowCache::Holds(std::int64_t chunk, int local) const {
  return chunk < static_cast<std::int64_t>(chunks_.size()) && chunks_[chunk] &&
         local < static_cast<int>(chunks_[chunk]->row_offsets.size());
}

bool RowCache::AppendNext() {
  int rc;
  Step(rc);
  if (rc != SQLITE_ROW) return false;
  Chunk& chunk = *fill_chunk_;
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
      fresh->row_offsets.reserve(limits_.rows_per_chunk);
      chunk = std::move(fresh);
    }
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

void RowCache::KeepWithinBudget(std::int64_t hot_chunk) {
  while (bytes_ > limits_.budget_bytes && EvictFarthestFrom(hot_chunk)) {
  }
}

const char* RowCache::FindRow(std::int64_t rec_no) {
  // A walk reads the rows of one chunk after another: no division for those.
  if (found_chunk_ && rec_no >= found_first_ &&
      rec_no - found_first_ < static_cast<std::int64_t>(found_chunk_->row_offsets.size())) {
    hint_rec_ = rec_no;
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

void RowCache::Step(int& result_code) {
  result_code = sqlite3_step(statement_);
  if (result_code == SQLITE_ROW) {
    ++statement_pos_;
    ++rows_stepped_;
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

void RowCache::Grow(Chunk& chunk, std::size_t need, std::size_t keep, bool counted) {
  const std::size_t capacity = std::max(need, chunk.capacity * 2);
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
  // Locals, not members: every SQLite call would make the compiler load them again.
  sqlite3_stmt* const statement = statement_;
  const int columns = column_count_;
  const std::size_t start = chunk.size;
  std::size_t end = start + row_header_;
  if (end > chunk.capacity) Grow(chunk, end, start, counted);
  char* data = chunk.data.get();
  std::size_t capacity = chunk.capacity;
  const std::size_t tags = start + 8 * static_cast<std::size_t>(columns);
  // The columns' values are read through their handles: each sqlite3_column_* call costs
  // a lookup of its own, and a walk makes millions of them. The connection has no mutex
  // and the values are read before the next step, so the unprotected handles are safe.
  for (int i = 0; i < columns; ++i) {
    sqlite3_value* const value = sqlite3_column_value(statement, i);
    std::uint64_t slot = 0;
    Tag tag;
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
      tag = type == SQLITE_TEXT ? kText : kBlob;
      const void* bytes = tag == kText ? static_cast<const void*>(sqlite3_value_text(value))
                                       : sqlite3_value_blob(value);
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      if (!bytes && size > 0) on_failure_(SQLITE_NOMEM);
      if (end + size > capacity) {
        Grow(chunk, end + size, end, counted);
        data = chunk.data.get();
        capacity = chunk.capacity;
      }
      CopyBytes(data + end, static_cast<const char*>(bytes), size);
      slot = (end - start) | (static_cast<std::uint64_t>(size) << 32);
      end += size;
    } else if (type == SQLITE_INTEGER) {
      tag = kInteger;
      const sqlite3_int64 v = sqlite3_value_int64(value);
      std::memcpy(&slot, &v, sizeof slot);
    } else if (type == SQLITE_FLOAT) {
      tag = kReal;
      const double v = sqlite3_value_double(value);
      std::memcpy(&slot, &v, sizeof slot);
    } else {
      tag = kNull;
    }
    std::memcpy(data + start + 8 * static_cast<std::size_t>(i), &slot, sizeof slot);
    data[tags + i] = static_cast<char>(tag);
  }
  // A field's place is kept in 32 bits: a row past 4 GiB is refused (before it counts,
  // so the places written short are never read).
  if (end - start > UINT32_MAX) on_failure_(SQLITE_TOOBIG);
  chunk.row_offsets.push_back(start);
  chunk.size = end;
}

std::unique_ptr<RowCache::Chunk> RowCache::EvictFarthestFrom(std::int64_t hot_chunk) {
  if (present_.empty()) return nullptr;
  const std::int64_t low = *present_.begin();
  const std::int64_t high = *present_.rbegin();
  const std::int64_t victim = hot_chunk - low >= high - hot_chunk ? low : high;
  if (victim == hot_chunk) return nullptr;
  return Drop(victim);
}

bool RowCache::WalkedInto(std::int64_t chunk_index) const {
  return chunk_index > 0 && !statement_finished_ &&
         statement_pos_ == chunk_index * limits_.rows_per_chunk &&
         Holds(chunk_index - 1, limits_.rows_per_chunk - 1);
}

std::unique_ptr<RowCache::Chunk> RowCache::DropPassed(std::int64_t walk_chunk) {
  const std::int64_t passed = walk_chunk - 2;
  if (!keyed_ || passed < 0 || passed >= static_cast<std::int64_t>(first_keys_.size()) ||
      passed >= static_cast<std::int64_t>(chunks_.size()) || !chunks_[passed] ||
      !chunks_[passed]->walked_into) {
    return nullptr;
  }
  return Drop(passed);
}

std::unique_ptr<RowCache::Chunk> RowCache::Drop(std::int64_t chunk_index) {
  std::unique_ptr<Chunk> chunk = std::move(chunks_[chunk_index]);
  bytes_ -= chunk->Bytes();
  present_.erase(chunk_index);
  hint_rec_ = 0;
  hint_row_ = nullptr;
  if (chunk.get() == found_chunk_) found_chunk_ = nullptr;
  if (chunk.get() == fill_chunk_) fill_next_ = 0;
  return chunk;
}

}  // namespace tableclip
