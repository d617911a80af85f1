#include "platform/postgresql/postgresql_engine.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/postgresql/server_cursor.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// Counts the rows of the statement on a connection of its own, in the background.
class BackgroundCount {
 public:
  // `sql` as the query has it: the count finds its tables itself, so that it can start
  // at once, beside the query's own open.
  BackgroundCount(ServerTarget target, std::string sql)
      : thread_([this, target = std::move(target), sql = std::move(sql)] { Run(target, sql); }) {}
  ~BackgroundCount() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (cancel_) PQcancel(cancel_, nullptr, 0);
    }
    thread_.join();
  }

  // The count, once done; nothing before, or when the count failed (the grid then goes
  // on without it).
  std::optional<std::int64_t> Result() {
    std::lock_guard lock(mutex_);
    return result_;
  }

 private:
  void Run(const ServerTarget& target, const std::string& sql) {
    PgConnection connection;
    std::string statement;
    try {
      connection = ConnectReadOnly(target);
      statement = ResolveTableReferences(target, connection.get(), sql);
    } catch (...) {
      return;  // the query's own open reports what is wrong
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      cancel_ = PQgetCancel(connection.get());
    }
    // One statement through the extended protocol: nothing in the query can end the count
    // early and run something else; a trailing comment ends at the line break.
    const std::string count = "SELECT count(*) FROM (" + statement + "\n) AS counted";
    std::optional<std::int64_t> found;
    PgResult begin(PQexec(connection.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
    if (PQresultStatus(begin.get()) == PGRES_COMMAND_OK) {
      const PgResult result(
          PQexecParams(connection.get(), count.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
      if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1) {
        found = std::atoll(PQgetvalue(result.get(), 0, 0));
      }
    }
    std::lock_guard lock(mutex_);
    PQfreeCancel(cancel_);
    cancel_ = nullptr;
    result_ = std::move(found);
  }

  std::mutex mutex_;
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
  void EndRead() noexcept override { cursor_->EndRead(); }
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
    if (!count_) return -1;
    // The count started after the reads last saw a change (BeginRead starts it again on
    // one). Its snapshot cannot be the reads' own: any commit anywhere on the server moves
    // the snapshot, so waiting for equal snapshots would on a busy server never end.
    const auto result = count_->Result();
    return result ? *result : -1;
  }

 private:
  void StartCount() {
    count_.reset();
    count_ = std::make_unique<BackgroundCount>(ServerTarget{request_.alias, request_.connection},
                                               request_.sql);
  }

  QueryRequest request_;
  std::unique_ptr<ServerCursor> cursor_;
  std::unique_ptr<BackgroundCount> count_;
};

}  // namespace

std::unique_ptr<QueryEngine> MakePostgresqlEngine(QueryRequest request) {
  return std::make_unique<PostgresqlEngine>(std::move(request));
}

}  // namespace tableclip
