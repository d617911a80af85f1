#pragma once

// The rows of a prepared statement, fetched forward on demand and kept in a bounded
// cache.
//
// Rows live in chunks of consecutive rows. A chunk is one byte arena holding its rows
// one after another (row_encoding.h), plus the offset of each row in it: any field of a
// cached row is read without walking the others. When the chunks outgrow the budget, those farthest
// from the row just asked for are dropped (never its own): so one chunk may exceed the budget by
// itself, when its rows are larger than the budget allows (a chunk of 100 MB texts), and the cache
// then holds that chunk alone. Asking for a dropped row behind the statement's position runs the
// statement again and steps to the chunk's first row without copying the rows it passes, or, for a
// keyed statement (SeekByKeys), starts it at that chunk's first key. A forward walk steps each row
// once.
//
// A forward walk (a copy to the end) reads each row once and moves on: the rows it has
// passed are of no more use to it than rows it never read. So when the statement is keyed,
// a chunk that the walk itself stepped into from the chunk before is dropped once the walk
// is two chunks past it, and its storage takes the walk's next chunk: a walk of any length
// holds the chunk it started in, the one it reads, the one behind that and the ones read
// ahead, and reuses the same memory all the way. A chunk dropped that way is read again
// by its key, one chunk of steps. Without a key, reading it again would run the statement
// from its start, so the rows a walk passes stay within the budget as any others.
//
// The statement must see the same rows on every run: the caller keeps one read
// transaction open while the cache uses it. Between reads the cache holds no statement
// (Detach); the next read hands it the same statement prepared again (Rebind), and the
// rows already cached are used as they are.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "platform/query/cache_limits.h"
#include "platform/sqlite/row_encoding.h"
#include "record_text/stored_value.h"

namespace tableclip {

class RowCache {
 public:
  struct Limits {
    int rows_per_chunk = kDefaultRowsPerChunk;
    std::size_t budget_bytes = kDefaultCacheBudgetBytes;
  };
  // Called with SQLite's result code when a step fails; it must throw.
  using StepFailure = std::function<void(int result_code)>;

  // `statement` stays the caller's, freshly prepared or reset, and outlives the cache.
  RowCache(sqlite3_stmt* statement, Limits limits, StepFailure on_failure);
  ~RowCache();
  RowCache(const RowCache&) = delete;
  RowCache& operator=(const RowCache&) = delete;

  // Reading ahead: once a walk has filled a chunk and the statement stands at its end, a
  // thread of the cache's reads the chunks after it, up to kChunksAhead of them before
  // the walk takes one, while the caller reads the rows it has; one thread for the whole
  // walk, so that a busy machine's delay in starting a thread is paid once. One thread
  // uses the statement at a time: before anything of its own steps, resets or rebinds the
  // statement, the caller stops the thread, which stops between two rows, and takes in
  // what it read (a new read drops it). The thread holds half of the budget at most, its
  // chunks waiting and the one it fills counted, and the cache keeps its own chunks within
  // the other half meanwhile; a walk whose chunks do not fit in half of the budget reads
  // without a thread. A thread that cannot be started fails the Fetch that would have
  // started it (EDatabaseError), and the walk goes on without one. Off unless enabled.
  void EnableReadAhead() { read_ahead_ = true; }

  // From now on (before the first Fetch), a text or blob longer than `heads` allows is kept
  // as its head alone (row_encoding.h); Value gives that head, WholeBytes its length.
  // Every value is kept whole unless this is called.
  void KeepHeads(ValueHeads heads) { heads_ = heads; }

  // Drops the statement, which the caller is about to finalize; the rows stay. Nothing but
  // Rebind may be called until the cache has a statement again.
  void Detach() noexcept {
    DropAhead();
    statement_ = nullptr;
    statement_finished_ = true;
    fill_next_ = 0;
  }
  // Takes `statement`, freshly prepared and giving the same rows, in place of the one the
  // rows came from.
  void Rebind(sqlite3_stmt* statement) {
    DropAhead();
    statement_ = statement;
    // A keyed statement keeps the key it last started at: it runs from the start again.
    if (keyed_) sqlite3_bind_int64(statement_, 1, INT64_MIN);
    statement_pos_ = 0;
    statement_finished_ = false;
    fill_next_ = 0;
  }

  // Makes row `rec_no` (1-based) readable; false when the result has fewer rows. A failed
  // step throws what `on_failure` throws (std::bad_alloc when memory runs out); the rows
  // already cached stay readable.
  bool Fetch(std::int64_t rec_no) {
    // A forward walk appends to the chunk being filled: nothing to look up.
    if (rec_no == fill_next_ && rec_no == statement_pos_ + 1) return AppendNext();
    return FetchAny(rec_no);
  }

  // Field `field` of row `rec_no`, which Fetch has found (fetched again if it was
  // dropped). Text and blob bytes are borrowed until the next call; of a value longer
  // than KeepHeads allows, they are its head.
  StoredValue Value(std::int64_t rec_no, int field) {
    // The fields of one row are read one after another: its start is looked up once.
    const char* row = rec_no == hint_rec_ ? hint_row_ : FindRow(rec_no);
    if (!row) return StoredValue::Null();
    return Decode(row, field);
  }
  // The whole length of that field's text or blob, which Value may give only the head
  // of; 0 for any other value.
  std::size_t WholeBytes(std::int64_t rec_no, int field) {
    const char* row = rec_no == hint_rec_ ? hint_row_ : FindRow(rec_no);
    return row ? DecodeWholeSize(row, column_count_, field) : 0;
  }
  // Stops the thread reading ahead, if one reads, taking in what it read (throws what
  // reading it threw), so that the caller may use the statement's connection for a
  // statement of its own; the next Fetch starts it again. `rec_no`: the row the caller
  // wants kept.
  void StopReadingAhead(std::int64_t rec_no) {
    if (ahead_) TakeAllAhead((rec_no - 1) / limits_.rows_per_chunk);
  }

  // The statement is keyed: its column 0 is a key that grows strictly from row to row,
  // and its parameter 1 is the least key it gives (bound to the least int64 for a run
  // from the start). From now on the cache notes the key of each chunk's first row as the
  // statement passes it, and a row of a chunk the statement has passed is reached by
  // starting the statement at the chunk's key instead of running it from the start.
  void SeekByKeys() {
    keyed_ = true;
    next_key_row_ = static_cast<std::int64_t>(first_keys_.size()) * limits_.rows_per_chunk + 1;
  }
  // The same, with `first_keys[c]` the key of chunk c's first row for every chunk of the
  // result, known beforehand (a count of the keys): a row far ahead of the statement is
  // then reached by its chunk's key too.
  void SeekByKeys(std::vector<std::int64_t> first_keys) {
    if (first_keys.size() > first_keys_.size()) first_keys_ = std::move(first_keys);
    SeekByKeys();
  }

  // Called with the size of every byte arena the cache is about to allocate, before it
  // does; it may throw (std::bad_alloc), which then reaches the caller of Fetch or Value
  // as a failed allocation would. Tests use it to fail an allocation on demand.
  using AllocationHook = std::function<void(std::size_t bytes)>;
  void SetAllocationHook(AllocationHook hook) { allocation_hook_ = std::move(hook); }
  // Called before the thread reading ahead is started; it may throw std::system_error,
  // which then counts as the thread's start failing. Tests use it to fail a start.
  void SetThreadStartHook(std::function<void()> hook) { thread_start_hook_ = std::move(hook); }

  // Bytes the chunks hold now, and how many chunks: what the budget bounds.
  std::size_t CachedBytes() const { return bytes_; }
  std::size_t CachedChunkCount() const { return present_.size(); }
  // Bytes the thread reading ahead holds now (chunks not yet taken in, the one it fills,
  // storage lent to it); 0 when none reads.
  std::size_t ReadAheadBytes() const;
  // Rows stepped since the statement was created: each run counts its rows again.
  std::int64_t RowsStepped() const { return rows_stepped_; }

 private:
  struct Chunk;
  struct ReadChunk;  // a chunk read ahead, waiting to be taken in
  struct Ahead;      // the thread reading ahead, and the chunks it read

  bool FetchAny(std::int64_t rec_no);
  // Steps once and appends the row to the chunk being filled (rec_no == fill_next_).
  bool AppendNext();
  // The start of row `rec_no` in its chunk, fetched again if it was dropped; null when
  // there is no such row. Remembers it for the next Value.
  const char* FindRow(std::int64_t rec_no);
  StoredValue Decode(const char* row, int field) const {
    return DecodeField(row, column_count_, field);
  }

  bool Holds(std::int64_t chunk, int local) const;
  // Steps the statement (run again when it has passed the chunk's end) and appends rows
  // to `chunk` until it holds row `local`, or the result ends.
  void FillUpTo(std::int64_t chunk_index, int local, Chunk& chunk);
  // `counted`: the chunk is one of the cache's, whose bytes the budget counts and whose
  // rows the hint may point at; a chunk being read ahead is not.
  void AppendCurrentRow(Chunk& chunk, bool counted = true);
  // Makes room in `chunk` for `need` bytes, keeping its first `keep`; its rows move, and
  // so may the hint's.
  void Grow(Chunk& chunk, std::size_t need, std::size_t keep, bool counted);
  // Chunks the thread reads before the caller has taken them in.
  static constexpr std::size_t kChunksAhead = 3;
  // Starts reading the chunks after the statement's place ahead, when it stands at a full
  // chunk's end and no thread reads already.
  void StartAhead();
  // The thread's part: steps the statement into chunk `next` and the ones after it, until
  // the result ends or the caller stops it. Each chunk takes the storage of one the walk
  // has passed, or a new arena of `estimate` bytes. `walked_into`: the statement went on
  // into chunk `next` from the end of the chunk before.
  void ReadAhead(Ahead& ahead, std::int64_t next, std::size_t estimate, bool walked_into) noexcept;
  // Hands the storage of `passed`, a chunk the walk has dropped, to the thread for a chunk
  // it reads next; frees it when no thread reads.
  void GiveSpare(std::unique_ptr<Chunk> passed);
  // Waits for the next chunk read ahead and takes it in; when it was the thread's last,
  // the statement is the caller's again. Throws what reading it threw.
  void TakeAhead(std::int64_t hot_chunk);
  // Stops the thread and takes in every chunk it read; the statement is the caller's.
  void TakeAllAhead(std::int64_t hot_chunk);
  // Counts `read` in and stores its chunk; `hot_chunk` is the one the caller wants.
  void TakeIn(ReadChunk& read, std::int64_t hot_chunk);
  // Stops the thread and drops what it read.
  void DropAhead() noexcept;
  // Tells the thread to stop after the chunk it reads, and waits for it.
  static void StopAhead(std::unique_ptr<Ahead>& ahead) noexcept;
  void Step(int& result_code);
  void Restart();
  // Starts the statement at the first row of chunk `chunk_index`, whose key is known.
  void SeekTo(std::int64_t chunk_index);
  // Drops the present chunk farthest from `hot_chunk` (never that one) and returns it;
  // null when there is none to drop.
  std::unique_ptr<Chunk> EvictFarthestFrom(std::int64_t hot_chunk);
  // A walk now reading chunk `walk_chunk`: drops and returns the chunk two behind it when
  // the walk stepped into that one from the chunk before and its key finds it again;
  // null when it stays.
  std::unique_ptr<Chunk> DropPassed(std::int64_t walk_chunk);
  std::unique_ptr<Chunk> Drop(std::int64_t chunk_index);
  // Whether the statement, standing at the start of chunk `chunk_index`, walked there
  // through the whole chunk before it.
  bool WalkedInto(std::int64_t chunk_index) const;
  void NoteFirstKey(std::int64_t key) {
    first_keys_.push_back(key);
    next_key_row_ += limits_.rows_per_chunk;
  }
  // After a chunk grew: drops the farthest chunks while the budget (less the share of
  // a thread reading ahead) is exceeded.
  void KeepWithinBudget(std::int64_t hot_chunk);
  // Where the chunk being filled takes its next row, or 0 when there is none.
  void NoteFill(std::int64_t chunk_index, const Chunk& chunk);

  // A new arena of `bytes`, after the hook has had its say.
  std::unique_ptr<char[]> NewArena(std::size_t bytes) {
    if (allocation_hook_) allocation_hook_(bytes);
    return std::unique_ptr<char[]>(new char[bytes]);
  }

  sqlite3_stmt* statement_;
  Limits limits_;
  StepFailure on_failure_;
  AllocationHook allocation_hook_;
  std::function<void()> thread_start_hook_;
  bool read_ahead_ = false;
  ValueHeads heads_;
  std::unique_ptr<Ahead> ahead_;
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
  bool keyed_ = false;
  std::vector<std::int64_t> first_keys_;
  // The first row of the first chunk whose key is not known yet; 0 while not keyed.
  std::int64_t next_key_row_ = 0;

  // The chunk being filled: the statement stands on the row before fill_next_, which the
  // chunk takes next. fill_next_ is 0 when no chunk is ready for it.
  std::int64_t fill_next_ = 0;
  std::int64_t fill_chunk_index_ = 0;
  Chunk* fill_chunk_ = nullptr;

  // The row the last Value read; 0 and null when none (its chunk may have moved or gone).
  std::int64_t hint_rec_ = 0;
  const char* hint_row_ = nullptr;
  // The chunk FindRow last found, and the number of its first row; null once dropped.
  const Chunk* found_chunk_ = nullptr;
  std::int64_t found_first_ = 0;
};

}  // namespace tableclip
