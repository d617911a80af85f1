#pragma once

// A chunk of the row cache's rows (row_cache.h): consecutive rows in one byte arena laid
// out as row_encoding.h says, the offset of each row in it, and whether a walk filled it.
// Shared by the cache's parts (row_cache.cpp, row_cache_budget.cpp, row_read_ahead.cpp,
// row_seek.cpp); no one else sees it.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/sqlite/row_cache.h"

namespace tableclip {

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

}  // namespace tableclip
