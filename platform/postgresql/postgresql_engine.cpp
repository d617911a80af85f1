#include "platform/postgresql/postgresql_engine.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/postgresql/server_cursor.h"
#include "platform/query/background_count.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// The hand-over of the reads' snapshot to the count: the read that exported it may not
// end before the count has taken it (or given up).
class SnapshotImport {
 public:
  void Taken() noexcept {
    {
      std::lock_guard lock(mutex_);
      imported_ = true;
    }
    imported_changed_.notify_all();
  }
  // Waits (a connection's time at most, 5 s at the very most) until the count has taken
  // the snapshot or given up.
  void Await() noexcept {
    std::unique_lock lock(mutex_);
    imported_changed_.wait_for(lock, std::chrono::seconds(5), [this] { return imported_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable imported_changed_;
  bool imported_ = false;
};

struct FreeCancel {
  void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};

// The rows of the statement, counted on a connection of its own in the snapshot the
// reads' transaction exported, so that the count is of the very rows the reads see.
// `sql` as the query has it (the count finds its tables itself); `id` from
// pg_export_snapshot() in the running read, which stays open until `import` is taken.
// Nothing when the count fails (the grid goes on without it) or is stopped: `stop`
// cancels the server's count.
std::optional<std::int64_t> CountInSnapshot(const ServerTarget& target, const std::string& sql,
                                            const std::string& id, SnapshotImport& import,
                                            std::stop_token stop) {
  PgConnection connection;
  std::string statement;
  bool in_snapshot = false;
  try {
    connection = ConnectReadOnly(target);
    statement = ResolveTableReferences(target, connection.get(), sql);
    // The identifier is the server's own ("00000003-0000001B-1"); it is checked all
    // the same before it goes into the command.
    const bool plain =
        !id.empty() && id.find_first_not_of("0123456789ABCDEF-") == std::string::npos;
    const std::string begin =
        "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY;"
        "SET TRANSACTION SNAPSHOT '" +
        id + "'";
    const PgResult result(plain ? PQexec(connection.get(), begin.c_str()) : nullptr);
    in_snapshot = PQresultStatus(result.get()) == PGRES_COMMAND_OK;
  } catch (...) {
    // The query's own reads report what is wrong.
  }
  import.Taken();
  if (!in_snapshot) return std::nullopt;
  const std::unique_ptr<PGcancel, FreeCancel> cancel(PQgetCancel(connection.get()));
  if (!cancel) return std::nullopt;
  const std::stop_callback cancel_on_stop(stop, [&cancel] { PQcancel(cancel.get(), nullptr, 0); });
  // A stop that came before the callback had nothing to cancel: the count is not started.
  if (stop.stop_requested()) return std::nullopt;
  // One statement through the extended protocol: nothing in the query can end the count
  // early and run something else; a trailing comment ends at the line break.
  const std::string count = "SELECT count(*) FROM (" + statement + "\n) AS counted";
  const PgResult result(
      PQexecParams(connection.get(), count.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
  if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1) {
    return std::atoll(PQgetvalue(result.get(), 0, 0));
  }
  return std::nullopt;
}

using ServerCount = BackgroundCount<std::optional<std::int64_t>>;

class PostgresqlEngine : public QueryEngine {
 public:
  explicit PostgresqlEngine(QueryRequest request) : request_(std::move(request)) {}

  std::vector<ResultField> Open() override {
    cursor_ = std::make_unique<ServerCursor>(
        ServerTarget{request_.alias, request_.connection}, request_.sql,
        ServerCursor::Limits{request_.rows_per_chunk, request_.budget_bytes});
    std::vector<ResultField> fields;
    for (const ServerCursor::Column& column : cursor_->Columns()) {
      fields.push_back({Utf8ToUtf16(column.name), column.kind});
    }
    return fields;
  }

  bool BeginRead() override {
    const bool changed = cursor_->BeginRead();
    if (changed && count_) StartCount();
    return changed;
  }
  void EndRead() noexcept override {
    if (count_) import_->Await();
    cursor_->EndRead();
  }
  bool Fetch(std::int64_t rec_no) override {
    // Counting takes the server a scan of the whole result: it starts once the rows are
    // read past the first chunk, not for a window that only shows the first rows.
    if (!count_ && rec_no > request_.rows_per_chunk && cursor_->KnownRowCount() < 0) {
      StartCount();
    }
    return cursor_->Fetch(rec_no);
  }
  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    tableclip::AppendFieldText(cursor_->Columns()[field].kind, cursor_->Value(rec_no, field),
                               *request_.text_settings, out);
  }
  std::int64_t RecordCount() override {
    if (cursor_->KnownRowCount() >= 0) return cursor_->KnownRowCount();
    if (!count_ || counted_in_ != cursor_->Snapshot()) return -1;
    return count_->Done() ? count_->Done()->value_or(-1) : -1;
  }

 private:
  // Starts the count in the running read's snapshot; none when no read runs.
  void StartCount() {
    count_.reset();
    if (!cursor_->InRead()) return;
    counted_in_ = cursor_->Snapshot();
    import_ = std::make_shared<SnapshotImport>();
    count_ = std::make_unique<ServerCount>(
        [target = ServerTarget{request_.alias, request_.connection}, sql = request_.sql,
         id = cursor_->ExportSnapshot(), import = import_](std::stop_token stop) {
          return CountInSnapshot(target, sql, id, *import, std::move(stop));
        });
  }

  QueryRequest request_;
  std::unique_ptr<ServerCursor> cursor_;
  std::shared_ptr<SnapshotImport> import_;  // of the count's snapshot, which it shares
  std::unique_ptr<ServerCount> count_;
  std::string counted_in_;  // the snapshot of the reads the count was started in
};

}  // namespace

std::unique_ptr<QueryEngine> MakePostgresqlEngine(QueryRequest request) {
  return std::make_unique<PostgresqlEngine>(std::move(request));
}

}  // namespace tableclip
