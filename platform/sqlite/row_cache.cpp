#include "platform/sqlite/row_cache.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

namespace tableclip {
namespace {

enum Tag : unsigned char { kNull, kInteger, kReal, kText, kBlob };

}  // namespace

struct RowCache::Chunk {
  std::string arena;
  std::vector<std::size_t> row_offsets;

  std::size_t Bytes() const {
    return sizeof(Chunk) + arena.capacity() + row_offsets.capacity() * sizeof(std::size_t);
  }
};

RowCache::RowCache(sqlite3_stmt* statement, Limits limits, StepFailure on_failure)
    : statement_(statement),
      limits_(limits),
      on_failure_(std::move(on_failure)),
      column_count_(sqlite3_column_count(statement)) {
  assert(limits_.rows_per_chunk > 0);
  arena_estimate_ = std::min(arena_estimate_, limits_.budget_bytes / 4);
}

RowCache::~RowCache() = default;

bool RowCache::Holds(std::int64_t chunk, int local) const {
  return chunk < static_cast<std::int64_t>(chunks_.size()) && chunks_[chunk] &&
         local < static_cast<int>(chunks_[chunk]->row_offsets.size());
}

bool RowCache::Fetch(std::int64_t rec_no) {
  if (rec_no < 1) return false;
  const std::int64_t chunk_index = (rec_no - 1) / limits_.rows_per_chunk;
  const int local = static_cast<int>((rec_no - 1) % limits_.rows_per_chunk);
  if (Holds(chunk_index, local)) return true;
  if (end_known_ && rec_no > row_count_) return false;

  if (chunk_index >= static_cast<std::int64_t>(chunks_.size())) chunks_.resize(chunk_index + 1);
  std::unique_ptr<Chunk>& chunk = chunks_[chunk_index];
  if (!chunk) {
    chunk = std::make_unique<Chunk>();
    chunk->arena.reserve(arena_estimate_);
    chunk->row_offsets.reserve(limits_.rows_per_chunk);
    present_.insert(chunk_index);
    bytes_ += chunk->Bytes();
  }
  const std::size_t bytes_before = chunk->Bytes();

  // The next row to append is the one after the chunk's last; the statement must not
  // have passed it.
  const std::int64_t next = chunk_index * limits_.rows_per_chunk +
                            static_cast<std::int64_t>(chunk->row_offsets.size()) + 1;
  if (statement_finished_ || statement_pos_ >= next) Restart();
  int rc = SQLITE_ROW;
  while (statement_pos_ + 1 < next) {
    Step(rc);
    if (rc != SQLITE_ROW) break;
  }
  while (rc == SQLITE_ROW && static_cast<int>(chunk->row_offsets.size()) <= local) {
    Step(rc);
    if (rc == SQLITE_ROW) AppendCurrentRow(*chunk);
  }

  const bool full = static_cast<int>(chunk->row_offsets.size()) == limits_.rows_per_chunk;
  if (full || rc != SQLITE_ROW) {
    if (full) arena_estimate_ = chunk->arena.size() + chunk->arena.size() / 8;
    chunk->arena.shrink_to_fit();
  }
  bytes_ = bytes_ - bytes_before + chunk->Bytes();
  if (bytes_ > limits_.budget_bytes) EvictAround(chunk_index);
  return Holds(chunk_index, local);
}

void RowCache::Step(int& result_code) {
  result_code = sqlite3_step(statement_);
  if (result_code == SQLITE_ROW) {
    ++statement_pos_;
    ++rows_stepped_;
    return;
  }
  statement_finished_ = true;
  if (result_code == SQLITE_DONE) {
    end_known_ = true;
    row_count_ = statement_pos_;
    return;
  }
  on_failure_(result_code);
}

void RowCache::Restart() {
  sqlite3_reset(statement_);
  statement_pos_ = 0;
  statement_finished_ = false;
}

void RowCache::AppendCurrentRow(Chunk& chunk) {
  std::string& arena = chunk.arena;
  chunk.row_offsets.push_back(arena.size());
  for (int i = 0; i < column_count_; ++i) {
    switch (sqlite3_column_type(statement_, i)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(statement_, i);
        arena += static_cast<char>(kInteger);
        arena.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(statement_, i);
        arena += static_cast<char>(kReal);
        arena.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const bool text = sqlite3_column_type(statement_, i) == SQLITE_TEXT;
        const void* bytes =
            text ? static_cast<const void*>(sqlite3_column_text(statement_, i))
                 : sqlite3_column_blob(statement_, i);
        const std::uint32_t size = static_cast<std::uint32_t>(sqlite3_column_bytes(statement_, i));
        arena += static_cast<char>(text ? kText : kBlob);
        arena.append(reinterpret_cast<const char*>(&size), sizeof size);
        if (size > 0) arena.append(static_cast<const char*>(bytes), size);
        break;
      }
      default:
        arena += static_cast<char>(kNull);
        break;
    }
  }
}

void RowCache::EvictAround(std::int64_t hot_chunk) {
  while (bytes_ > limits_.budget_bytes && present_.size() > 1) {
    const std::int64_t low = *present_.begin();
    const std::int64_t high = *present_.rbegin();
    const std::int64_t victim = hot_chunk - low >= high - hot_chunk ? low : high;
    if (victim == hot_chunk) break;
    bytes_ -= chunks_[victim]->Bytes();
    chunks_[victim].reset();
    present_.erase(victim);
    hint_rec_ = 0;
  }
}

StoredValue RowCache::Value(std::int64_t rec_no, int field) {
  assert(field >= 0 && field < column_count_);
  const std::int64_t chunk_index = (rec_no - 1) / limits_.rows_per_chunk;
  const int local = static_cast<int>((rec_no - 1) % limits_.rows_per_chunk);
  if (!Holds(chunk_index, local)) {
    hint_rec_ = 0;
    if (!Fetch(rec_no)) return StoredValue::Null();
  }
  const std::string& arena = chunks_[chunk_index]->arena;
  std::size_t offset;
  int at;
  if (hint_rec_ == rec_no && hint_field_ <= field) {
    offset = hint_offset_;
    at = hint_field_;
  } else {
    offset = chunks_[chunk_index]->row_offsets[local];
    at = 0;
  }
  const char* data = arena.data();
  auto length_at = [&](std::size_t pos) {
    std::uint32_t size;
    std::memcpy(&size, data + pos, sizeof size);
    return size;
  };
  for (; at < field; ++at) {
    switch (static_cast<unsigned char>(data[offset])) {
      case kNull:
        offset += 1;
        break;
      case kInteger:
      case kReal:
        offset += 1 + 8;
        break;
      default:
        offset += 1 + 4 + length_at(offset + 1);
        break;
    }
  }
  StoredValue value;
  std::size_t end = offset + 1;
  switch (static_cast<unsigned char>(data[offset])) {
    case kInteger:
      value.storage = StoredValue::Storage::kInteger;
      std::memcpy(&value.integer, data + offset + 1, 8);
      end += 8;
      break;
    case kReal:
      value.storage = StoredValue::Storage::kReal;
      std::memcpy(&value.real, data + offset + 1, 8);
      end += 8;
      break;
    case kText:
    case kBlob: {
      const std::uint32_t size = length_at(offset + 1);
      value.storage = data[offset] == kText ? StoredValue::Storage::kText
                                            : StoredValue::Storage::kBlob;
      value.bytes = std::string_view(data + offset + 5, size);
      end += 4 + size;
      break;
    }
    default:
      break;
  }
  hint_rec_ = rec_no;
  hint_field_ = field + 1;
  hint_offset_ = end;
  return value;
}

}  // namespace tableclip
