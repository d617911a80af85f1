#pragma once

// The engine behind a TQuery: what runs its statement on one kind of database. TQuery
// keeps the cursor, the window and the reads' rules (data_set.h); an engine opens the
// source, runs the statement and hands out the rows by number. The alias's `driver`
// picks the engine (engine_factory.h).
//
// Contract, call by call:
//   Open       once, first. Opens the source, runs the statement and reads the first
//              row (so that a fault shows at open, not as an empty data set), and
//              describes the result. The read it starts stays running.
//   BeginRead  starts a read; the calls below see one consistent state of the source
//              until EndRead. Returns true when the source changed since the last read:
//              the engine has then dropped every row it held.
//   EndRead    ends the read: the engine holds no lock and nothing open that keeps other
//              programs from writing. Never throws.
//   Fetch, AppendFieldText, RecordCount: only while a read runs.
// Every failure is an EDatabaseError naming what is wrong (the file, the column, the
// server), with the engine's own message after a colon where there is one. An engine is
// used from the thread that made it; it may run work of its own on other threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/query/aliases.h"
#include "platform/query/cache_limits.h"
#include "record_text/field_kind.h"
#include "record_text/record_lines.h"
#include "record_text/text_settings.h"

namespace tableclip {

class ServerWait;

// How long a server engine waits for a connection when neither the connection string
// nor the environment (PGCONNECT_TIMEOUT) says.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout = std::chrono::seconds(10);

// What a query asks of its engine.
struct QueryRequest {
  std::u16string alias;             // the alias's name, for messages
  std::filesystem::path directory;  // the alias's directory (file engines)
  std::string connection;           // the alias's libpq connection string (server engines)
  std::string sql;                  // UTF-8
  int rows_per_chunk = kDefaultRowsPerChunk;  // how the engine caches rows, and how much
  std::size_t budget_bytes = kDefaultCacheBudgetBytes;
  // The threads of a copy to the end (0: as many as the machine lets the process run; 1:
  // the walk alone), and about how many rows each of its pieces holds.
  int copy_threads = 0;
  int copy_piece_rows = 1024;
  std::shared_ptr<const TextSettings> text_settings;  // never null
  // Server engines: the waits for the server made on the engine's thread report here, and
  // end when it says stop (null: only their deadlines end them); it outlives the engine.
  // The engine's own threads never use it.
  ServerWait* wait = nullptr;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
};

struct ResultField {
  std::u16string name;
  FieldKind kind;
};

class QueryEngine {
 public:
  virtual ~QueryEngine() = default;

  virtual std::vector<ResultField> Open() = 0;
  virtual bool BeginRead() = 0;
  virtual void EndRead() noexcept = 0;
  // Makes row `rec_no` (1-based) readable; false when the result has fewer rows.
  virtual bool Fetch(std::int64_t rec_no) = 0;
  // Appends the text of result column `field` of row `rec_no`, which Fetch has found, as
  // the column's kind gives it (field_text.h).
  virtual void AppendFieldText(std::int64_t rec_no, int field, std::string& out) = 0;
  // TDataSet::DoAppendLinesFrom: the lines of row `rec_no`, which Fetch has found, and of
  // every row after it, in pieces made on several threads; false, having handed
  // nothing, when the engine cannot do it faster than the walk.
  virtual bool AppendLinesFrom(std::int64_t /*rec_no*/, const std::vector<int>& /*columns*/,
                               LineFormat /*format*/, const LineTaker& /*take*/) {
    return false;
  }
  // The number of rows once the engine knows it without fetching them all, else -1.
  // Never blocks.
  virtual std::int64_t RecordCount() { return -1; }
};

// Makes the engine of an alias's driver for a request; it opens nothing yet
// (QueryEngine::Open does). The program's own is MakeQueryEngine (engines/engine_factory.h),
// the one place that knows every engine; a test may hand TQuery another.
using QueryEngineFactory =
    std::function<std::unique_ptr<QueryEngine>(AliasTarget::Driver, QueryRequest)>;

}  // namespace tableclip
