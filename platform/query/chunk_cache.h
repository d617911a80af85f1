#pragma once

// The bounded cache of a server cursor's chunks (the PostgreSQL one's and ODBC's): chunks
// of consecutive rows by their index, the bytes they take, and the chunk last found, so
// that a row's fields in turn look the chunk up once. Over the budget, the chunks
// farthest from the one just kept are dropped (farthest_chunk.h), never that one.
// `Chunk` gives its bytes by Bytes().

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/query/farthest_chunk.h"

namespace tableclip {

template <typename Chunk>
class ChunkCache {
 public:
  explicit ChunkCache(std::size_t budget_bytes) : budget_bytes_(budget_bytes) {}

  // Chunk `index`, or null when it is not held. Valid until the cache changes.
  Chunk* Find(std::int64_t index) {
    if (index == hint_index_) return hint_chunk_;
    const auto found = chunks_.find(index);
    if (found == chunks_.end()) return nullptr;
    hint_index_ = index;
    hint_chunk_ = &found->second;
    return hint_chunk_;
  }
  // Keeps `chunk` as chunk `index`, in place of one held there, dropping those farthest
  // from it over the budget; the chunk kept.
  Chunk* Keep(std::int64_t index, Chunk chunk) {
    if (const auto old = chunks_.find(index); old != chunks_.end()) {
      bytes_ -= old->second.Bytes();
      hint_index_ = -1;
    }
    Chunk& stored = chunks_[index] = std::move(chunk);
    bytes_ += stored.Bytes();
    while (bytes_ > budget_bytes_ && chunks_.size() > 1) {
      const auto victim =
          chunks_.find(FarthestChunk(chunks_.begin()->first, chunks_.rbegin()->first, index));
      bytes_ -= victim->second.Bytes();
      chunks_.erase(victim);
    }
    hint_index_ = index;
    hint_chunk_ = &stored;
    return &stored;
  }
  // Drops chunk `index`, if held.
  void Drop(std::int64_t index) {
    const auto found = chunks_.find(index);
    if (found == chunks_.end()) return;
    bytes_ -= found->second.Bytes();
    if (hint_index_ == index) hint_index_ = -1;
    chunks_.erase(found);
  }
  void Clear() {
    chunks_.clear();
    bytes_ = 0;
    hint_index_ = -1;
    hint_chunk_ = nullptr;
  }

  std::size_t Count() const { return chunks_.size(); }
  std::size_t Bytes() const { return bytes_; }

 private:
  std::size_t budget_bytes_;
  std::map<std::int64_t, Chunk> chunks_;
  std::size_t bytes_ = 0;
  std::int64_t hint_index_ = -1;
  Chunk* hint_chunk_ = nullptr;  // chunk hint_index_; null once dropped
};

}  // namespace tableclip
