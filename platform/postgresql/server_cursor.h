#pragma once

// The rows of a statement on a PostgreSQL server, read through a server-side cursor in
// chunks and kept in a bounded cache, for a data set that shows them.
//
// Table references: a table written as a file name (`customer.db`, or quoted
// `"my table.db"`, as for table files) names the table called after its stem
// (`customer`) in the session's search path, the name as written or else in lower case,
// as an unquoted name would be; it is replaced by that table's quoted, schema-qualified
// name. The rest of the statement goes to the server as written, as one statement.
//
// Reads: every access happens inside a read, one REPEATABLE READ, READ ONLY transaction,
// begun by the first access after EndRead. A read sees one snapshot, and blocks no
// writer. EndRead commits it, which also drops the server-side cursor, so between reads
// the server holds nothing for us. A read that finds the server's snapshot changed since
// the previous one (another session committed something) drops the cached rows: they are
// read again, and so show the change; otherwise the cache stays valid across reads.
//
// Cache: chunks of `rows_per_chunk` consecutive rows, each the result of one FETCH. When
// chunks are read one after another (a walk forward), the FETCH of the next one is sent
// as soon as a chunk has come, so that the server makes those rows while we read these.
// When the chunks outgrow the budget, those farthest from the row just asked for are
// dropped (never its own). A dropped chunk, or any chunk behind the cursor, is read by
// declaring the cursor again and moving it forward on the server (MOVE, no rows sent).
//
// Failures throw EDatabaseError naming the alias and the server with libpq's message
// (connection.h). A failed read is rolled back at once; a lost connection (a wait given
// up included) is made again by the next read, which then counts as a change.
//
// Waits: each one goes through the Wait given (connection.h), whose キャンセル gives
// up the command. EndRead never waits: it sends the COMMIT (after the FETCH sent ahead,
// when that has come) and the next command takes its answer first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/postgresql/connection.h"
#include "platform/postgresql/server_types.h"
#include "platform/query/cache_limits.h"
#include "platform/query/chunk_cache.h"
#include "record_text/field_kind.h"
#include "record_text/stored_value.h"

namespace tableclip {

// `sql` with each table reference replaced by the table it names on `connection`.
// Throws EDatabaseError naming the alias, the server and the table when there is no such
// table, and the server's error when the lookup fails.
std::string ResolveTableReferences(const ServerTarget& target, PGconn* connection,
                                   ServerWaiter& waiter, std::string_view sql);

class ServerCursor {
 public:
  struct Limits {
    int rows_per_chunk = kDefaultRowsPerChunk;
    std::size_t budget_bytes = kDefaultCacheBudgetBytes;
    // Rows in the binary format where every column has one (server_types.h); false
    // keeps the text format (the tests compare the two).
    bool binary = true;
  };
  struct Column {
    std::string name;  // UTF-8
    FieldKind kind;
    // The table column it shows as is (PQftable, PQftablecol), or 0, 0 for anything else.
    unsigned table = 0;
    int table_column = 0;
  };

  // Connects, begins a read, resolves the table references of `sql` (UTF-8), declares
  // the cursor and reads the first chunk. Throws EDatabaseError: the connection errors,
  // a table missing ("... の検索パスにテーブル 'customer' がありません"), permission
  // denied, or the server rejecting the statement.
  // `wait` (may be null) hears every wait for the server, and outlives the cursor.
  ServerCursor(ServerTarget target, std::string_view sql, Limits limits, Wait* wait = nullptr);
  ~ServerCursor();
  ServerCursor(const ServerCursor&) = delete;
  ServerCursor& operator=(const ServerCursor&) = delete;

  const std::vector<Column>& Columns() const { return columns_; }

  // Begins a read unless one is open. Returns true when the rows may differ from those
  // seen before (another state, or a new connection): the cache was dropped. Throws
  // the connection errors.
  bool BeginRead();
  // Ends the open read, if any. Never throws: a failure here means the connection is
  // gone, and the next read makes a new one.
  void EndRead() noexcept;
  bool InRead() const { return in_read_; }

  // Makes row `rec_no` (1-based) readable, beginning a read if needed; false when the
  // result has fewer rows.
  bool Fetch(std::int64_t rec_no);
  // Field `field` of row `rec_no`, which Fetch found (read again if it was dropped).
  // Bytes are borrowed until the next call.
  StoredValue Value(std::int64_t rec_no, int field);

  // How each column's bytes are read (ReadServerValue), and the rows' format (1: binary),
  // for another session that reads the same columns.
  const std::vector<ServerForm>& Forms() const { return forms_; }
  int ResultFormat() const { return result_format_; }

  // The statement as the server runs it (table references resolved), and the server's
  // snapshot of the current or last read ("xmin:xmax:xip,..."): two reads with the same
  // snapshot see the same rows.
  const std::string& Statement() const { return statement_; }
  const std::string& Snapshot() const { return snapshot_; }

  // The running read's snapshot, exported for another session to take (SET TRANSACTION
  // SNAPSHOT) while this read lasts. Throws the server's error.
  std::string ExportSnapshot();

  // The number of rows, once a chunk met the end; else -1.
  std::int64_t KnownRowCount() const { return end_known_ ? row_count_ : -1; }
  // What the tests look at: the session's server process, the chunks held, the FETCHes
  // and MOVEs sent.
  int ServerProcessId() const;
  std::size_t CachedChunkCount() const { return cache_.Count(); }
  std::size_t CachedBytes() const { return cache_.Bytes(); }
  std::int64_t ChunksFetched() const { return chunks_fetched_; }

 private:
  struct Chunk {
    PgResult result;
    int rows = 0;
    std::size_t bytes = 0;
    std::size_t Bytes() const { return bytes; }
  };

  PgResult Run(const std::string& command, std::u16string_view what);
  [[noreturn]] void Fail(const PGresult* result, std::u16string_view what);
  void DeclareCursor();
  // The FETCH of the next `rows_per_chunk` rows, in the rows' format.
  PgResult FetchNext();
  bool SendFetchNext();
  // Reads chunk `index` (rows index * n + 1 ...); the chunk, or null past the end.
  Chunk* LoadChunk(std::int64_t index);
  // Keeps the rows of a FETCH that covered chunk `index`; null when it had none.
  Chunk* StoreChunk(std::int64_t index, PgResult result);
  // Takes the result of the FETCH sent ahead, if one is on its way, and keeps its chunk,
  // after what EndRead left (DropLeftovers). Throws the server's error.
  void TakeAhead();
  // Takes, and drops, the answers EndRead did not wait for, and sends the COMMIT it owes.
  void DropLeftovers();
  void DropCache();

  ServerTarget target_;
  Limits limits_;
  ServerWaiter waiter_;
  PgConnection connection_;
  std::string statement_;  // the rewritten statement the cursor runs
  std::vector<Column> columns_;
  std::vector<ServerForm> forms_;
  int result_format_ = 0;  // 1: binary

  bool in_read_ = false;
  std::string snapshot_;  // the server's snapshot at the last read
  bool cursor_declared_ = false;
  std::int64_t cursor_pos_ = 0;  // rows the cursor has passed in this read

  ChunkCache<Chunk> cache_;
  bool end_known_ = false;
  std::int64_t row_count_ = 0;
  std::int64_t chunks_fetched_ = 0;
  std::int64_t last_loaded_ = -2;  // the chunk the last FETCH read
  std::int64_t ahead_index_ = -1;  // the chunk whose FETCH was sent ahead, or -1
  bool unwanted_ = false;          // a command's answer is on its way, to be dropped
  bool commit_owed_ = false;       // the COMMIT of the last read is still to be sent
  std::string scratch_;
};

}  // namespace tableclip
