#pragma once

// The row cache's reading ahead (row_cache.h, EnableReadAhead): the thread, the chunks it
// read and the storage the walk lends it. Shared by row_cache.cpp, whose members own it,
// and row_read_ahead.cpp, which runs it; no one else sees it.
//
// One thread uses the statement at a time. The thread reads up to kChunksAhead chunks
// before the caller takes one in; the caller stops it (after the chunk it reads) before
// anything of its own steps, resets or rebinds the statement. A chunk read ahead counts
// against the budget once it is taken in; a failure of the thread's is handed over with
// the chunk it failed in.

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sqlite/row_chunk.h"

namespace tableclip {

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
  std::deque<ReadChunk> done;                 // in the order read
  std::vector<std::unique_ptr<Chunk>> spare;  // storage of chunks the walk has passed
  bool stop = false;                          // the caller needs the statement back
  bool finished = false;                      // the thread reads no more
  std::thread thread;
};

}  // namespace tableclip
