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
    // Room for the new chunk comes from the farthest ones; the last one dropped lends
    // its storage, so a long walk reuses the same memory instead of faulting in more.
    std::unique_ptr<Chunk> recycled;
    while (bytes_ + arena_estimate_ > limits_.budget_bytes) {
      std::unique_ptr<Chunk> victim = EvictFarthestFrom(chunk_index);
      if (!victim) break;
      recycled = std::move(victim);
    }
    if (recycled) {
      chunk = std::move(recycled);
      chunk->arena.clear();
      chunk->row_offsets.clear();
    } else {
      chunk = std::make_unique<Chunk>();
      chunk->arena.reserve(arena_estimate_);
      chunk->row_offsets.reserve(limits_.rows_per_chunk);
    }
    present_.insert(chunk_index);
    bytes_ += chunk->Bytes();
  }
  {
    // The chunk's growth is counted on every way out, a failed step included.
    struct CountGrowth {
      std::size_t& bytes;
      const Chunk& chunk;
      std::size_t before = chunk.Bytes();
      ~CountGrowth() { bytes = bytes - before + chunk.Bytes(); }
    } count_growth{bytes_, *chunk};
    FillUpTo(chunk_index, local, *chunk);
  }
  if (static_cast<int>(chunk->row_offsets.size()) == limits_.rows_per_chunk) {
    arena_estimate_ = chunk->arena.size() + chunk->arena.size() / 8;
  }
  while (bytes_ > limits_.budget_bytes && EvictFarthestFrom(chunk_index)) {
  }
  return Holds(chunk_index, local);
}

void RowCache::FillUpTo(std::int64_t chunk_index, int local, Chunk& chunk) {
  // The next row to append is the one after the chunk's last; the statement must not
  // have passed it.
  const std::int64_t next = chunk_index * limits_.rows_per_chunk +
                            static_cast<std::int64_t>(chunk.row_offsets.size()) + 1;
  if (statement_finished_ || statement_pos_ >= next) Restart();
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
  auto put = [&arena](unsigned char tag, const void* bytes, std::size_t size) {
    arena += static_cast<char>(tag);
    arena.append(static_cast<const char*>(bytes), size);
  };
  for (int i = 0; i < column_count_; ++i) {
    // The column's value is read through one handle: each sqlite3_column_* call costs a
    // lookup of its own, and a walk makes millions of them. The connection has no mutex
    // and the value is read before the next step, so the unprotected handle is safe.
    sqlite3_value* value = sqlite3_column_value(statement_, i);
    switch (sqlite3_value_type(value)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_value_int64(value);
        put(kInteger, &v, sizeof v);
        break;
      }
      case SQLITE_FLOAT: {
        const double v = sqlite3_value_double(value);
        put(kReal, &v, sizeof v);
        break;
      }
      case SQLITE_TEXT: {
        const unsigned char* bytes = sqlite3_value_text(value);
        const std::uint32_t size = static_cast<std::uint32_t>(sqlite3_value_bytes(value));
        put(kText, &size, sizeof size);
        arena.append(reinterpret_cast<const char*>(bytes), size);
        break;
      }
      case SQLITE_BLOB: {
        const void* bytes = sqlite3_value_blob(value);
        const std::uint32_t size = static_cast<std::uint32_t>(sqlite3_value_bytes(value));
        put(kBlob, &size, sizeof size);
        if (size > 0) arena.append(static_cast<const char*>(bytes), size);
        break;
      }
      default:
        put(kNull, nullptr, 0);
        break;
    }
  }
}

std::unique_ptr<RowCache::Chunk> RowCache::EvictFarthestFrom(std::int64_t hot_chunk) {
  if (present_.empty()) return nullptr;
  const std::int64_t low = *present_.begin();
  const std::int64_t high = *present_.rbegin();
  const std::int64_t victim = hot_chunk - low >= high - hot_chunk ? low : high;
  if (victim == hot_chunk) return nullptr;
  std::unique_ptr<Chunk> chunk = std::move(chunks_[victim]);
  bytes_ -= chunk->Bytes();
  present_.erase(victim);
  hint_rec_ = 0;
  return chunk;
}

StoredValue RowCache::Value(std::int64_t rec_no, int field) {
  assert(field >= 0 && field < column_count_);
  const Chunk* chunk;
  std::size_t offset;
  int at;
  if (hint_rec_ == rec_no && hint_field_ <= field) {
    // The next field of the same row: no chunk lookup (its division is what a walk over
    // millions of fields would feel).
    chunk = hint_chunk_;
    offset = hint_offset_;
    at = hint_field_;
  } else {
    const std::int64_t chunk_index = (rec_no - 1) / limits_.rows_per_chunk;
    const int local = static_cast<int>((rec_no - 1) % limits_.rows_per_chunk);
    if (!Holds(chunk_index, local) && !Fetch(rec_no)) return StoredValue::Null();
    chunk = chunks_[chunk_index].get();
    offset = chunk->row_offsets[local];
    at = 0;
  }
  const char* data = chunk->arena.data();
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
      value.storage =
          data[offset] == kText ? StoredValue::Storage::kText : StoredValue::Storage::kBlob;
      value.bytes = std::string_view(data + offset + 5, size);
      end += 4 + size;
      break;
    }
    default:
      break;
  }
  hint_rec_ = rec_no;
  hint_chunk_ = chunk;
  hint_field_ = field + 1;
  hint_offset_ = end;
  return value;
}

}  // namespace tableclip
