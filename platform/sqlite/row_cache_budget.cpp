// The row cache's budget: after a chunk grew, the chunks farthest from the one asked for
// are dropped (farthest_chunk.h) until the cache is within its bytes again, never the
// chunk asked for. A keyed walk drops the chunk two behind the one it reads, when it
// stepped into that chunk from the one before and its key finds it again, and lends the
// storage to the walk's next chunk (row_cache.h).

#include "platform/query/farthest_chunk.h"
#include "platform/sqlite/row_cache.h"
#include "platform/sqlite/row_chunk.h"

namespace tableclip {

void RowCache::KeepWithinBudget(std::int64_t hot_chunk) {
  while (bytes_ > limits_.budget_bytes && EvictFarthestFrom(hot_chunk)) {
  }
}

std::unique_ptr<RowCache::Chunk> RowCache::EvictFarthestFrom(std::int64_t hot_chunk) {
  if (present_.empty()) return nullptr;
  const std::int64_t low = *present_.begin();
  const std::int64_t high = *present_.rbegin();
  const std::int64_t victim = FarthestChunk(low, high, hot_chunk);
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
