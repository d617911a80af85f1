/*
 * Reads the rows of a keyed statement one key range at a time and turns them into record lines,
 * with helpers that cut the ranges and begin the reads. Make binds a piece's start key, steps
 * until the next piece's start, and passes each field through ColumnValue to the line writer.
 * Makers share one KeyRangeCopy, but a call writes only its own piece's entry in keys, so calls
 * for different pieces do not collide. The functions that take a connection report failure by
 * their return value, while a failing step in Make goes to on_failure.
 */
#include "platform/sqlite/key_range_lines.h"

#include <algorithm>
#include <string_view>

#include "platform/sqlite/query_statement.h"
#include "platform/sqlite/sqlite_text.h"

namespace tableclip {

KeyRangeLines::KeyRangeLines(Database db, Statement statement, KeyRangeCopy& copy)
    : copy_(copy), db_(std::move(db)), statement_(std::move(statement)), line_(copy.format) {}

std::int64_t KeyRangeLines::Make(std::int64_t index, std::string& out) {
  sqlite3_stmt* const statement = statement_.get();
  const std::size_t at = static_cast<std::size_t>(index);
  const bool last = at + 1 == copy_.starts.size();
  const std::int64_t end = last ? 0 : copy_.starts[at + 1];
  // SQLite refuses to bind on a statement that is mid-run, and one stays so when on_failure throws
  // past the reset at the end.
  sqlite3_reset(statement);
  sqlite3_bind_int64(statement, 1, copy_.starts[at]);
  std::vector<std::int64_t>& keys = copy_.keys[at];
  std::int64_t records = 0;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const std::int64_t key = sqlite3_column_int64(statement, 0);
    // The row that ends a piece is read but dropped here; the next piece starts at its key or
    // before it.
    if (!last && key >= end) break;
    keys.push_back(key);
    for (const int column : copy_.columns) {
      line_.AddValue(copy_.kinds[static_cast<std::size_t>(column)], ColumnValue(column),
                     *copy_.settings);
    }
    line_.EndRecord(out);
    ++records;
  }
  // Leaving the loop by the break keeps rc at SQLITE_ROW, which is a normal end just like
  // SQLITE_DONE.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) copy_.on_failure(rc, sqlite3_errmsg(db_.get()));
  // A statement left standing on a row keeps its read of the table going for nothing.
  sqlite3_reset(statement);
  return records;
}

StoredValue KeyRangeLines::ColumnValue(int column) {
  // Read as the row cache reads a row: the value's own handle, its type, then its bytes.
  sqlite3_value* const value = sqlite3_column_value(statement_.get(), column + 1);
  StoredValue stored;
  const int type = sqlite3_value_type(value);
  switch (type) {
    case SQLITE_INTEGER:
      stored = StoredValue::Integer(sqlite3_value_int64(value));
      break;
    case SQLITE_FLOAT:
      stored = StoredValue::Real(sqlite3_value_double(value));
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const bool text = type == SQLITE_TEXT;
      const void* bytes =
          text ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
      // Asked for after the bytes, because fetching text may convert it and change its length.
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      // An empty blob also comes back as a null pointer, but with size 0; null with a size means
      // memory ran out.
      if (bytes == nullptr && size > 0)
        copy_.on_failure(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
      const std::string_view view(static_cast<const char*>(bytes), bytes ? size : 0);
      stored = text ? StoredValue::Text(view) : StoredValue::Blob(view);
      break;
    }
    default:
      break;
  }
  // A real that its field's kind cannot read shows as SQLite itself writes it.
  stored.real_text = AppendSqliteRealText;
  return stored;
}

std::vector<std::int64_t> EvenKeyRanges(std::int64_t first, std::int64_t last,
                                        std::int64_t piece_keys, std::int64_t max_pieces) {
  // Unsigned: the span of two int64 keys may not fit in an int64.
  const std::uint64_t span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
  std::uint64_t width = static_cast<std::uint64_t>(std::max<std::int64_t>(piece_keys, 1));
  const auto most = static_cast<std::uint64_t>(std::max<std::int64_t>(max_pieces, 1));
  // With keys 1 to 10 and piece_keys 4, the span is 9 and the starts are 1, 5, 9. If max_pieces is
  // 2, the width grows to 9 / 2 + 1 = 5 and the starts are 1, 6.
  if (span / width + 1 > most) width = span / most + 1;
  std::vector<std::int64_t> starts;
  for (std::uint64_t offset = 0;; offset += width) {
    starts.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + offset));
    // Compares what is left instead of adding width to offset, a sum that could wrap around.
    if (span - offset < width) break;
  }
  return starts;
}

Statement BeginKeyedRead(sqlite3* db, const std::string& sql, const FileHeader& header,
                         const std::string& signature) {
  // The read begins with the first statement after BEGIN and lasts as long as the
  // connection: the schema version is read to begin it.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &raw, nullptr);
  Statement version(raw);
  // The step must come before HeaderOf, so that the header is compared within the read that has
  // begun.
  if (raw == nullptr || sqlite3_step(raw) != SQLITE_ROW || HeaderOf(db) != header) {
    return nullptr;
  }
  raw = nullptr;
  sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  Statement statement(raw);
  if (raw == nullptr || ColumnSignature(raw) != signature) return nullptr;
  return statement;
}

bool GreatestKey(sqlite3* db, const std::string& last_key_sql, std::int64_t& key) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, last_key_sql.c_str(), -1, &raw, nullptr);
  const Statement statement(raw);
  // max() over an empty table still gives one row, holding NULL, so the type check is what detects
  // that there is no key.
  if (raw == nullptr || sqlite3_step(raw) != SQLITE_ROW ||
      sqlite3_column_type(raw, 0) != SQLITE_INTEGER) {
    return false;
  }
  key = sqlite3_column_int64(raw, 0);
  return true;
}

// On false, keys may already hold some of the appended entries.
bool ChunkKeysBefore(sqlite3* db, const std::string& keys_sql, std::int64_t rec_no,
                     std::int64_t key_at_rec_no, int rows_per_chunk,
                     std::vector<std::int64_t>& keys) {
  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(db, keys_sql.c_str(), -1, &raw, nullptr);
  const Statement statement(raw);
  if (raw == nullptr) return false;
  sqlite3_bind_int64(raw, 1, INT64_MIN);
  for (std::int64_t row = 1; row <= rec_no; ++row) {
    if (sqlite3_step(raw) != SQLITE_ROW) return false;
    const std::int64_t key = sqlite3_column_int64(raw, 0);
    if (row == rec_no) return key == key_at_rec_no;
    // With 4 rows per chunk and rec_no 10, this takes the keys of rows 1, 5 and 9. Row rec_no
    // itself returns above, so it is not added even when it starts a chunk.
    if ((row - 1) % rows_per_chunk == 0) keys.push_back(key);
  }
  return false;
}

}  // namespace tableclip
