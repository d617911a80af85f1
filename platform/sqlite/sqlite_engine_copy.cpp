// The SQLite engine's copy to the end in pieces: readers of their own over ranges of keys,
// each record handed to the record line writer (key_range_lines.h).

#include <algorithm>

#include "platform/base/pieces_in_order.h"
#include "platform/sqlite/key_range_lines.h"
#include "platform/sqlite/sqlite_engine_class.h"

namespace tableclip {

bool SqliteEngine::AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns,
                                   LineFormat format, const LineTaker& take) {
  const int threads = request_.CopyThreads();
  if (threads < 2 || key_columns_ != 1 || resolved_.files.size() != 1 || last_key_sql_.empty()) {
    return false;
  }
  if (IsWalHeader(read_header_) && !policy_.Immutable()) return false;
  KeyRangeCopy copy;
  copy.columns = columns;
  copy.kinds = kinds_;
  copy.settings = request_.text_settings.get();
  copy.format = format;
  copy.on_failure = [this](int step_rc, const std::string& message) {
    StepFailedWith(step_rc, message);
  };
  Database db;
  Statement statement;
  if (!OpenRangeReader(db, statement)) return false;
  const std::int64_t first_key = rows_->Value(rec_no, 0).integer;
  copy.starts = PieceStarts(rec_no, first_key, db.get());
  if (copy.starts.empty()) return false;
  // The first key of every chunk, so that once the copy is through, the row cache
  // reaches any row by its chunk's key, as after a count: the keys of the chunks
  // before `rec_no` first, the others from the pieces as they come.
  const int per_chunk = request_.rows_per_chunk;
  const bool count_keys = count_ready_ && !count_->Done()->first_keys.empty();
  std::vector<std::int64_t> chunk_keys;
  if (!count_keys &&
      !ChunkKeysBefore(db.get(), count_sql_, rec_no, first_key, per_chunk, chunk_keys)) {
    return false;
  }
  copy.keys.resize(copy.starts.size());
  std::int64_t next_row = rec_no;
  std::size_t next_piece = 0;
  const bool finished = MakePiecesInOrder(
      static_cast<std::int64_t>(copy.starts.size()),
      std::make_unique<KeyRangeLines>(std::move(db), std::move(statement), copy), threads,
      [this, &copy](int) -> std::unique_ptr<PieceMaker> {
        Database thread_db;
        Statement thread_statement;
        if (!OpenRangeReader(thread_db, thread_statement)) return nullptr;
        return std::make_unique<KeyRangeLines>(std::move(thread_db), std::move(thread_statement),
                                               copy);
      },
      [&](std::string_view text, std::int64_t records) {
        // Each piece as a walk compares each chunk: an immutable file must still be the
        // one opened. Only then are the files looked at: there may be thousands of pieces,
        // and a look at a file costs a system call or three (far more under Windows).
        if (policy_.Immutable() && policy_.ChangedUnderRead(States())) ThrowChangedDuringRead();
        std::vector<std::int64_t> keys;
        keys.swap(copy.keys[next_piece++]);
        for (std::size_t i = 0; !count_keys && i < keys.size(); ++i) {
          if ((next_row + static_cast<std::int64_t>(i) - 1) % per_chunk == 0) {
            chunk_keys.push_back(keys[i]);
          }
        }
        next_row += records;
        return take(text, records);
      });
  if (finished) {
    // The copy has seen every row of this read's state: their number is known.
    copied_count_ = next_row - 1;
    if (!count_keys) rows_->SeekByKeys(std::move(chunk_keys));
  }
  return true;
}

bool SqliteEngine::OpenRangeReader(Database& db, Statement& statement) const {
  const TableFile& file = resolved_.files[0];
  if (!SameFilesReadAlike({StateOf(file.path)}, policy_.OpenedStates(), policy_.Immutable())) {
    return false;
  }
  db = OpenReaderConnection(file, policy_.Immutable());
  if (db) statement = BeginKeyedRead(db.get(), sql_, read_header_, signature_);
  if (!statement) db.reset();
  return statement != nullptr;
}

std::vector<std::int64_t> SqliteEngine::PieceStarts(std::int64_t rec_no, std::int64_t first_key,
                                                    sqlite3* db) const {
  const std::int64_t per_chunk = request_.rows_per_chunk;
  const std::int64_t piece_rows = std::max(1, request_.copy_piece_rows);
  if (count_ready_ && !count_->Done()->first_keys.empty()) {
    const std::vector<std::int64_t>& keys = count_->Done()->first_keys;
    const std::int64_t chunks = std::max<std::int64_t>(1, piece_rows / per_chunk);
    std::vector<std::int64_t> starts{first_key};
    for (std::int64_t c = (rec_no - 1) / per_chunk + chunks;
         c < static_cast<std::int64_t>(keys.size()); c += chunks) {
      starts.push_back(keys[static_cast<std::size_t>(c)]);
    }
    return starts;
  }
  std::int64_t last_key = 0;
  if (!GreatestKey(db, last_key_sql_, last_key) || last_key < first_key) return {};
  // Bounded, so that keys with wide gaps cost a few empty pieces, not millions.
  constexpr std::int64_t kMostPieces = 1 << 16;
  return EvenKeyRanges(first_key, last_key, piece_rows, kMostPieces);
}

}  // namespace tableclip
