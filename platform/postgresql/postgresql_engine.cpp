#include "platform/postgresql/postgresql_engine.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/postgresql/server_cursor.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// Counts the rows of the statement on a connection of its own, in the background, in
// the snapshot the reads' transaction exported, so that the count is of the very rows the
// reads see.
class BackgroundCount {
 public:
  // `sql` as the query has it (the count finds its tables itself); `snapshot_id` from
  // pg_export_snapshot() in the running read, which must stay open until Imported().
  BackgroundCount(ServerTarget target, std::string sql, std::string snapshot_id)
      : thread_([this, target = std::move(target), sql = std::move(sql),
                 id = std::move(snapshot_id)] { Run(target, sql, id); }) {}
  ~BackgroundCount() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (cancel_) PQcancel(cancel_, nullptr, 0);
    }
    thread_.join();
  }

  // Waits (a connection's time at most, 5 s at the very most) until the count has taken
  // the snapshot or given up: only then may the read that exported it end.
  void AwaitImport() noexcept {
    std::unique_lock lock(mutex_);
    imported_changed_.wait_for(lock, std::chrono::seconds(5), [this] { return imported_; });
  }

  // The count once done; nothing before, or when it failed (the grid goes on without it).
  std::optional<std::int64_t> Result() {
    std::lock_guard lock(mutex_);
    return result_;
  }

 private:
  void Run(const ServerTarget& target, const std::string& sql, const std::string& id) {
    std::optional<std::int64_t> found;
    PgConnection connection;
    std::string statement;
    bool in_snapshot = false;
    try {
      connection = ConnectReadOnly(target);
      statement = ResolveTableReferences(target, connection.get(), sql);
      // The identifier is the server's own ("00000003-0000001B-1"); it is checked all
      // the same before it goes into the command.
      const bool plain = !id.empty() && id.find_first_not_of("0123456789ABCDEF-") == std::string::npos;
      const std::string begin = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY;"
                                "SET TRANSACTION SNAPSHOT '" + id + "'";
      const PgResult result(plain ? PQexec(connection.get(), begin.c_str()) : nullptr);
      in_snapshot = PQresultStatus(result.get()) == PGRES_COMMAND_OK;
    } catch (...) {
      // The query's own reads report what is wrong.
    }
    {
      std::lock_guard lock(mutex_);
      imported_ = true;
      if (in_snapshot && !stopping_) cancel_ = PQgetCancel(connection.get());
    }
    imported_changed_.notify_all();
    if (!cancel_) return;
    // One statement through the extended protocol: nothing in the query can end the count
    // early and run something else; a trailing comment ends at the line break.
    const std::string count = "SELECT count(*) FROM (" + statement + "\n) AS counted";
    const PgResult result(
        PQexecParams(connection.get(), count.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1) {
      found = std::atoll(PQgetvalue(result.get(), 0, 0));
    }
    std::lock_guard lock(mutex_);
    PQfreeCancel(cancel_);
    cancel_ = nullptr;
    result_ = found;
  }

  std::mutex mutex_;
  std::condition_variable imported_changed_;
  bool imported_ = false;
  bool stopping_ = false;
  PGcancel* cancel_ = nullptr;
  std::optional<std::int64_t> result_;
  std::thread thread_;
};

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
    if (count_) count_->AwaitImport();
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
    return count_->Result().value_or(-1);
  }

 private:
  // Starts the count in the running read's snapshot; none when no read runs.
  void StartCount() {
    count_.reset();
    if (!cursor_->InRead()) return;
    counted_in_ = cursor_->Snapshot();
    count_ = std::make_unique<BackgroundCount>(ServerTarget{request_.alias, request_.connection},
                                               request_.sql, cursor_->ExportSnapshot());
  }

  QueryRequest request_;
  std::unique_ptr<ServerCursor> cursor_;
  std::unique_ptr<BackgroundCount> count_;
  std::string counted_in_;  // the snapshot of the reads the count was started in
};

}  // namespace

std::unique_ptr<QueryEngine> MakePostgresqlEngine(QueryRequest request) {
  return std::make_unique<PostgresqlEngine>(std::move(request));
}

}  // namespace tableclip
