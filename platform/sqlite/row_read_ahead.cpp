// The row cache's reading ahead (row_read_ahead.h): starting the thread at a full chunk's
// end, the thread's loop, and the caller's taking in of what it read.

#include "platform/sqlite/row_read_ahead.h"

#include <cassert>
#include <cstdint>
#include <exception>
#include <system_error>

#include "platform/base/errors.h"
#include "platform/sqlite/row_cache.h"
#include "platform/sqlite/row_chunk.h"
#include "record_text/utf.h"

namespace tableclip {

void RowCache::StartAhead() {
  if (!read_ahead_ || ahead_ || statement_ == nullptr || statement_finished_) return;
  if (statement_pos_ == 0 || statement_pos_ % limits_.rows_per_chunk != 0) return;
  const std::int64_t next = statement_pos_ / limits_.rows_per_chunk;
  if (next < static_cast<std::int64_t>(chunks_.size()) && chunks_[next]) return;
  // Chunks too large for the share are read by the walk itself, one at a time.
  const std::size_t share = limits_.budget_bytes / 2;
  if (arena_estimate_ > share) return;
  const bool walked_into = WalkedInto(next);
  auto ahead = std::make_unique<Ahead>(share);
  Ahead* const running = ahead.get();
  const std::size_t estimate = arena_estimate_;
  // The one place a thread is started: a refusal is this Fetch's failure, and the
  // statement stays the caller's, as if nothing was read ahead.
  try {
    if (thread_start_hook_) thread_start_hook_();
    ahead->thread = std::thread([this, running, next, estimate, walked_into] {
      ReadAhead(*running, next, estimate, walked_into);
    });
  } catch (const std::system_error& e) {
    throw EDatabaseError(u"行を先読みするスレッドを開始できません (" +
                         Utf8ToUtf16(e.code().message()) + u")");
  }
  ahead_ = std::move(ahead);
  fill_next_ = 0;  // nothing steps here while the thread does
  // The caller reads the chunk before the first one read ahead; the thread's share
  // comes out of the cache's budget.
  GiveSpare(DropPassed(next - 1));
  KeepWithinBudget(next - 1);
}

void RowCache::ReadAhead(Ahead& ahead, std::int64_t next, std::size_t estimate,
                         bool walked_into) noexcept {
  for (;;) {
    ReadChunk read;
    {
      std::unique_lock lock(ahead.mutex);
      ahead.changed.wait(lock, [&] {
        return ahead.stop || (ahead.done.size() < kChunksAhead &&
                              (ahead.done.empty() || ahead.held + estimate <= ahead.share));
      });
      if (ahead.stop) break;
      if (!ahead.spare.empty()) {
        read.chunk = std::move(ahead.spare.back());
        ahead.spare.pop_back();
        ahead.held -= read.chunk->Bytes();
      }
    }
    read.chunk_index = next++;
    bool cut = false;  // handed over before its end: the thread's last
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
      ahead.filling = chunk.Bytes();
      while (static_cast<int>(chunk.row_offsets.size()) < limits_.rows_per_chunk) {
        if (ahead.stop.load(std::memory_order_relaxed) ||
            (read.rows > 0 &&
             ahead.held.load(std::memory_order_relaxed) + chunk.Bytes() > ahead.share)) {
          cut = true;
          break;
        }
        const int rc = sqlite3_step(statement_);
        if (rc != SQLITE_ROW) {
          read.end_code = rc;
          break;
        }
        ++read.rows;
        AppendCurrentRow(chunk, /*counted=*/false);
        ahead.filling.store(chunk.Bytes(), std::memory_order_relaxed);
      }
      estimate = chunk.size + chunk.size / 8;
    } catch (...) {
      read.error = std::current_exception();
    }
    const bool last = cut || read.end_code != SQLITE_ROW || read.error;
    {
      std::lock_guard lock(ahead.mutex);
      if (read.rows > 0 || read.error || read.end_code != SQLITE_ROW) {
        if (read.chunk) ahead.held += read.chunk->Bytes();
        ahead.done.push_back(std::move(read));
      }
      ahead.filling = 0;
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
    // More than the thread can use before the walk passes another is of no use, and
    // storage beyond its share would be held for nothing.
    if (ahead_->spare.size() > kChunksAhead || ahead_->held + passed->Bytes() > ahead_->share) {
      return;
    }
    ahead_->held += passed->Bytes();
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
      if (read.chunk) ahead.held -= read.chunk->Bytes();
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

}  // namespace tableclip
