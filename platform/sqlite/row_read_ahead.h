#pragma once

// The row cache's reading ahead (row_cache.h, EnableReadAhead): the thread, the chunks it
// read and the storage the walk lends it. Shared by row_cache.cpp, whose members own it,
// and row_read_ahead.cpp, which runs it; no one else sees it.
//
// One thread uses the statement at a time. The thread reads up to kChunksAhead chunks
// before the caller takes one in, and holds no more than its share of the budget: the
// chunks waiting, the storage lent to it and the chunk it fills count, and a chunk that
// would take it past its share is handed over as far as it got, the thread's last. The
// caller stops it before anything of its own steps, resets or rebinds the statement; the
// thread sees that between two rows and hands over the chunk it was filling as far as it
// got. A failure of the thread's is handed over with the chunk it failed in.
//
// The thread exists before anything waits on it: an Ahead is published only once its
// thread runs.

#include <atomic>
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
  explicit Ahead(std::size_t share) : share(share) {}

  const std::size_t share;  // the bytes the thread may hold
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ReadChunk> done;                 // in the order read
  std::vector<std::unique_ptr<Chunk>> spare;  // storage of chunks the walk has passed
  // The bytes of `done` and `spare`, changed under the mutex; read by the thread between
  // rows without it.
  std::atomic<std::size_t> held{0};
  std::atomic<std::size_t> filling{0};  // the bytes of the chunk the thread fills
  std::atomic<bool> stop{false};        // the caller needs the statement back
  bool finished = false;                // the thread reads no more
  std::thread thread;
};

}  // namespace tableclip
