#pragma once

// The engine behind a TQuery: the record source (platform/data/record_source.h, whose
// contract it keeps) that runs the query's statement on one kind of database. The alias's
// `driver` picks the engine (engine_factory.h); the request says what it runs and how.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wait.h"
#include "platform/data/record_source.h"
#include "platform/os/threads.h"
#include "platform/query/aliases.h"
#include "platform/query/cache_limits.h"
#include "record_text/text_settings.h"

namespace tableclip {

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
  Wait* wait = nullptr;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;

  // The threads a copy to the end runs on: copy_threads, or the machine's when it is 0.
  int CopyThreads() const { return copy_threads > 0 ? copy_threads : MachineThreads(); }
};

// An engine is made for one request and opens nothing until Open.
class QueryEngine : public RecordSource {};

// Makes the engine of an alias's driver for a request; it opens nothing yet
// (QueryEngine::Open does). The program's own is MakeQueryEngine (engines/engine_factory.h),
// the one place that knows every engine; a test may hand TQuery another.
using QueryEngineFactory =
    std::function<std::unique_ptr<QueryEngine>(AliasTarget::Driver, QueryRequest)>;

}  // namespace tableclip
