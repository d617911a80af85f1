#pragma once

// The lines of a keyed statement's rows (keyed_form.h), one range of keys at a time, on
// a connection of the maker's own: the pieces of a copy that several threads read at
// once (pieces_in_order.h).
//
// Piece i holds the rows whose keys run from starts[i] up to, but not including,
// starts[i + 1]; the last piece holds every row from its start on. The starts grow
// strictly, so the pieces in order are the statement's rows in order, each once. Each row
// is handed to the record line writer (record_lines.h) as its fields in the order of
// `columns` with their kinds: the text the walk over the same rows builds, byte for byte.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/pieces_in_order.h"
#include "platform/sqlite/read_only_connection.h"
#include "platform/sqlite/sqlite_handles.h"
#include "record_text/field_kind.h"
#include "record_text/record_lines.h"
#include "record_text/text_settings.h"

namespace tableclip {

// What every maker of one copy shares; it outlives them.
struct KeyRangeCopy {
  std::vector<std::int64_t> starts;
  std::vector<int> columns;      // result columns after the key, in the order written
  std::vector<FieldKind> kinds;  // of each result column after the key
  const TextSettings* settings;  // safe to use from several threads
  LineFormat format = LineFormat::kTabs;
  // The key of each row of piece i, in keys[i] (one entry per piece, sized beforehand):
  // written by the piece's maker, read and freed by the taker once it has the piece.
  std::vector<std::vector<std::int64_t>> keys;
  // Called on the maker's thread with SQLite's result code and message when a step
  // fails; it must throw.
  std::function<void(int result_code, const std::string& message)> on_failure;
};

class KeyRangeLines final : public PieceMaker {
 public:
  // `statement`, the keyed statement prepared on `db` in a read that sees the state the
  // copy reads, is the maker's from now on; `copy` outlives it.
  KeyRangeLines(Database db, Statement statement, KeyRangeCopy& copy);

  std::int64_t Make(std::int64_t index, std::string& out) override;

 private:
  // The stored value of result column `column` in the row the statement stands on.
  StoredValue ColumnValue(int column);

  KeyRangeCopy& copy_;
  // Declared in this order so that the statement is finalized before its connection.
  Database db_;
  Statement statement_;
  RecordLineWriter line_;
};

// The starts of the pieces from key `first` to key `last` (first <= last), about
// `piece_keys` keys each and at most `max_pieces` of them: for keys that follow each
// other without gaps, pieces of about `piece_keys` rows.
std::vector<std::int64_t> EvenKeyRanges(std::int64_t first, std::int64_t last,
                                        std::int64_t piece_keys, std::int64_t max_pieces);

// Begins a read on `db`, a reader's connection (OpenReaderConnection), and prepares the
// keyed statement `sql` on it: null, the read left to end with the connection, when the
// read does not find the file as `header` says the engine's own read found it, or the
// statement does not give the columns of `signature` (query_statement.h). Never throws.
Statement BeginKeyedRead(sqlite3* db, const std::string& sql, const FileHeader& header,
                         const std::string& signature);

// The greatest key, by `last_key_sql` (keyed_form.h) on `db`; false when there is none or
// it cannot be read.
bool GreatestKey(sqlite3* db, const std::string& last_key_sql, std::int64_t& key);

// Appends to `keys` the first key of every chunk of `rows_per_chunk` rows that starts
// before row `rec_no`, stepping the keys alone (`keys_sql`, bound to the least key);
// false when they cannot be read or row `rec_no` does not hold `key_at_rec_no`.
bool ChunkKeysBefore(sqlite3* db, const std::string& keys_sql, std::int64_t rec_no,
                     std::int64_t key_at_rec_no, int rows_per_chunk,
                     std::vector<std::int64_t>& keys);

}  // namespace tableclip
