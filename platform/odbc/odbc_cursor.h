#pragma once

// The rows of a statement on an ODBC data source, fetched in blocks and kept in a
// bounded cache, for a data set that shows them.
//
// Table references: a table written as a file name (`customer.db`, or quoted
// `"my table.db"`, as for table files) names the table called after its stem
// (`customer`) in the connection's default catalog and schema; it is replaced by the
// stem between the driver's identifier quotes, folded first as the database folds an
// unquoted name (SQL_IDENTIFIER_CASE). The rest of the statement goes to the driver as
// written.
//
// Reads: every access happens inside a read, one transaction of the connection
// (odbc_connection.h), begun by the first access after EndRead, which commits it without
// waiting: between reads the data source holds nothing for us. A read whose state
// differs from the previous one's (or is unknown as it began, or is on a new connection)
// drops the cached rows; where the database has no state known here, the cache stays
// valid across reads.
//
// Fetching: the statement's rows are bound column-wise, a block of rows per SQLFetch
// (SQL_ATTR_ROW_ARRAY_SIZE). Long columns (odbc_types.h) are bound too, with a bounded
// buffer, a value longer than it read again whole by SQLGetData, where the driver allows
// that for a bound column (SQL_GD_BOUND) and for any row of a block (SQL_GD_BLOCK; else
// one row per SQLFetch); a driver that allows neither gives the long columns and every
// column after the first of them by SQLGetData, one row at a time. The PostgreSQL
// driver is told to read the result through a cursor, kOdbcStreamRows at a time, unless
// the connection string says how (UseDeclareFetch). The cache holds chunks
// of `rows_per_chunk` consecutive rows; over the budget, those farthest from the row just
// asked for are dropped (never its own). On a walk forward the next chunk is fetched on
// the connection's thread while the rows of this one are read, where the driver brings
// the rows from the server as they are fetched (not MariaDB's, which holds the result).
// A chunk behind the cursor is read by running the statement again, in the same read,
// and fetching past the rows before it.
//
// A copy to the end (AppendLinesFrom) takes the rows the cache has, then fetches the rest
// by one call on the connection's thread into two parts of the bound blocks in turn
// (SQL_ATTR_ROW_BIND_OFFSET_PTR), each of whole chunks and one SQLFetch where the driver
// lets it, while the lines of the other part are made here: the driver's work and ours go
// on at once, the PostgreSQL driver brings a part's rows a round trip, and the rows pass
// through no cache (only the last two chunks are kept, where the walk would end).
//
// Key pages: a statement that reads one MariaDB table's columns is read a page at a time
// by the table's primary key instead (odbc_key_pages.h), so that the driver, which reads a
// whole result as it runs, holds one page; what qualifies is looked up at the first chunk
// of each state. A chunk is then read again from the key before it, one page, and a walk
// forward drops the chunks it has passed by two, which it stepped into one after another:
// a copy to the end holds a few chunks, not the cache's budget.
//
// Failures throw EDatabaseError naming the alias and the data source with the driver's
// diagnostics; a missing table: "... にテーブル 'customer' がありません: [42S02] ...".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/odbc_connection.h"
#include "platform/odbc/odbc_key_pages.h"
#include "platform/odbc/odbc_types.h"
#include "platform/query/cache_limits.h"
#include "platform/query/chunk_cache.h"
#include "record_text/field_kind.h"
#include "record_text/record_lines.h"
#include "record_text/stored_value.h"
#include "record_text/text_settings.h"

namespace tableclip {

// `sql` with each table reference replaced by the table it names on `connection`.
std::string ResolveOdbcTableReferences(const OdbcConnection& connection, std::string_view sql);

// Rows of a result as the cache holds them: each value's storage, its number, and its
// bytes in one buffer of the chunk.
struct OdbcChunk {
  struct Cell {
    StoredValue::Storage storage = StoredValue::Storage::kNull;
    std::int64_t integer = 0;
    double real = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  int rows = 0;
  std::vector<Cell> cells;  // row by row
  std::string bytes;
  std::size_t Bytes() const { return 256 + cells.capacity() * sizeof(Cell) + bytes.capacity(); }
};

class OdbcCursor {
 public:
  struct Limits {
    int rows_per_chunk = kDefaultRowsPerChunk;
    std::size_t budget_bytes = kDefaultCacheBudgetBytes;
  };
  struct Column {
    std::string name;  // UTF-8
    FieldKind kind;
  };

  // Connects, begins a read, resolves the table references of `sql` (UTF-8), runs it and
  // fetches the first chunk. Throws EDatabaseError: the connection errors, a table
  // missing, the driver rejecting the statement. `wait` (may be null) hears every wait
  // for the data source, and outlives the cursor.
  OdbcCursor(OdbcTarget target, std::string_view sql, Limits limits, Wait* wait = nullptr);
  ~OdbcCursor();
  OdbcCursor(const OdbcCursor&) = delete;
  OdbcCursor& operator=(const OdbcCursor&) = delete;

  const std::vector<Column>& Columns() const { return columns_; }

  // Begins a read unless one is open. Returns true when the rows may differ from those
  // seen before: the cache was dropped. Throws the connection errors.
  bool BeginRead();
  // Ends the open read, if any. Never throws.
  void EndRead() noexcept;
  bool InRead() const { return in_read_; }

  // Makes row `rec_no` (1-based) readable, beginning a read if needed; false when the
  // result has fewer rows.
  bool Fetch(std::int64_t rec_no);
  // Field `field` of row `rec_no`, which Fetch found (read again if it was dropped).
  // Bytes are borrowed until the cache changes.
  StoredValue Value(std::int64_t rec_no, int field);

  // The lines of row `rec_no` and of every row after it, the fields `columns` in that
  // order, handed to `take` a chunk at a time (RecordSource::AppendLinesFrom, whose
  // `room` it asks). The rows past the cache are fetched into one part of the bound
  // blocks while the lines of the other are made, and not cached, but for the last two
  // chunks. False, having handed nothing, where the driver leaves columns unbound or
  // holds the whole result anyway (MariaDB's).
  bool AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, LineFormat format,
                       const TextSettings& settings, const LineTaker& take, const RecordRoom* room);

  // The statement as the driver runs it (table references resolved), and the state the
  // reads see (odbc_connection.h): nullopt when none is known, empty when unstable.
  const std::string& Statement() const { return statement_; }
  const std::optional<std::string>& State() const { return state_; }
  // The running read's snapshot for another connection (OdbcConnection::ExportSnapshot).
  std::string ExportSnapshot() { return in_read_ ? connection_->ExportSnapshot() : ""; }

  // The number of rows, once a chunk met the end; else -1.
  std::int64_t KnownRowCount() const { return end_known_ ? row_count_ : -1; }
  std::size_t CachedChunkCount() const { return cache_.Count(); }
  std::int64_t ChunksFetched() const { return chunks_fetched_; }
  // Whether the connection of the last read was given up, for the tests.
  bool ConnectionGivenUp() const { return connection_ && connection_->GivenUp(); }
  // Whether the rows are read in key pages, for the tests.
  bool ReadsKeyPages() const { return pages_.has_value(); }

 private:
  void Connect();
  // Runs the statement (again), or `page` of it, its cursor before the first row.
  void Execute(const OdbcKeyPageReader::Page* page = nullptr);
  // Runs the key page that holds the chunk from row `first`, unless the running one goes
  // on to it; false when there is no such row.
  bool RunPageFor(std::int64_t first);
  // Notes chunk `index`, just read, with the key pages; `walked_into` from the chunk before.
  void NotePaged(std::int64_t index, const OdbcChunk& chunk, bool walked_into);
  const OdbcChunk* LoadChunk(std::int64_t index);
  [[noreturn]] void ThrowTruncated(int column);
  // Keeps the rows a FetchRows call fetched (a Fetched) as chunk `index`; throws its
  // failure.
  const OdbcChunk* StoreFetched(std::int64_t index, const std::shared_ptr<void>& rows);
  // Fetches chunk `index` on the connection's thread without waiting, when the cursor is
  // right before it.
  void SendAhead(std::int64_t index);
  // Waits for the chunk fetched ahead, if any, and keeps it (null when it has no rows).
  const OdbcChunk* TakeAhead();
  void DropCache();

  OdbcTarget target_;
  std::string sql_;
  Limits limits_;
  Wait* wait_;
  std::unique_ptr<OdbcConnection> connection_;
  std::string statement_;
  std::vector<std::string> tables_;  // the stems the statement names, for messages
  std::vector<Column> columns_;
  std::vector<OdbcColumn> odbc_columns_;
  std::shared_ptr<void> binding_;  // the bound buffers, shared with the calls' thread

  bool in_read_ = false;
  std::optional<std::string> state_;
  bool executed_ = false;
  std::int64_t position_ = 0;  // rows fetched since the statement ran; read in pages: the row
                               // the running page gives next
  std::optional<OdbcKeyPageReader> pages_;
  bool pages_known_ = false;  // looked up for the reads' state
  std::int64_t last_loaded_ = -1;
  std::int64_t ahead_index_ = -1;  // the chunk being fetched ahead, or -1
  std::shared_ptr<void> ahead_;    // its Fetched, which the connection's thread fills

  ChunkCache<OdbcChunk> cache_;
  bool end_known_ = false;
  std::int64_t row_count_ = 0;
  std::int64_t chunks_fetched_ = 0;
};

}  // namespace tableclip
