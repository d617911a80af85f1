#include "platform/odbc/odbc_engine.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

#include "platform/base/thread_check.h"
#include "platform/odbc/odbc_cursor.h"
#include "platform/query/background_count.h"
#include "platform/query/snapshot_import.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

struct Counted {
  std::int64_t rows = -1;
  std::optional<std::string> state;  // the state of the count's read
};

// The rows of `statement` (table references resolved), counted on a connection of its
// own, in the reads' `snapshot` where there is one; -1 when the count fails, misses the
// read or is stopped.
Counted CountRows(const OdbcTarget& target, const std::string& statement,
                  const std::string& snapshot, SnapshotImport& import, std::stop_token stop) {
  OdbcConnection connection(target, OdbcWaiter{nullptr, std::move(stop)});
  Counted counted;
  if (snapshot.empty()) {
    counted.state = connection.BeginRead();
  } else {
    if (!import.Begin()) return {};
    // Taken whatever happens: the read's end waits for nothing more.
    const std::unique_ptr<SnapshotImport, void (*)(SnapshotImport*)> taken(
        &import, [](SnapshotImport* i) { i->Taken(); });
    counted.state = connection.BeginRead(snapshot);
  }
  // A trailing comment of the statement ends at the line break.
  const std::vector<std::string> rows = connection.Rows(
      "SELECT count(*) FROM (" + statement + "\n) counted", u"行数を数えられません");
  connection.EndRead();
  if (rows.size() != 1) return {};
  std::int64_t value = -1;
  const auto [end, error] = std::from_chars(rows[0].data(), rows[0].data() + rows[0].size(), value);
  if (error != std::errc() || end != rows[0].data() + rows[0].size()) return {};
  counted.rows = value;
  return counted;
}

using OdbcCount = BackgroundCount<Counted>;

class OdbcEngine : public QueryEngine {
 public:
  explicit OdbcEngine(QueryRequest request) : request_(std::move(request)) {}

  std::vector<ResultField> Open() override {
    thread_.Assert();
    cursor_ = std::make_unique<OdbcCursor>(
        Target(), request_.sql, OdbcCursor::Limits{request_.rows_per_chunk, request_.budget_bytes},
        request_.wait);
    std::vector<ResultField> fields;
    for (const OdbcCursor::Column& column : cursor_->Columns()) {
      fields.push_back({Utf8ToUtf16(column.name), column.kind});
    }
    return fields;
  }

  bool BeginRead() override {
    thread_.Assert();
    const bool changed = cursor_->BeginRead();
    if (changed && count_) StartCount();
    return changed;
  }
  void EndRead() noexcept override {
    thread_.Assert();
    if (import_) import_->Close();
    cursor_->EndRead();
  }
  bool Fetch(std::int64_t rec_no) override {
    thread_.Assert();
    // Counting takes the server a pass over the whole result: it starts once the rows are
    // read past the first chunk, not for a window that only shows the first rows.
    // A count that missed its read starts again.
    if (rec_no > request_.rows_per_chunk && cursor_->KnownRowCount() < 0 &&
        (!count_ || (count_->Done() && import_->Missed()))) {
      StartCount();
    }
    return cursor_->Fetch(rec_no);
  }
  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    tableclip::AppendFieldText(cursor_->Columns()[static_cast<std::size_t>(field)].kind,
                               cursor_->Value(rec_no, field), *request_.text_settings, out);
  }
  // The walk's lines, made while the connection's thread fetches the next rows; on one
  // thread alone, the walk.
  bool AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, LineFormat format,
                       const LineTaker& take, const RecordRoom* room) override {
    thread_.Assert();
    if (request_.CopyThreads() < 2) return false;
    return cursor_->AppendLinesFrom(rec_no, columns, format, *request_.text_settings, take, room);
  }
  std::int64_t RecordCount() override {
    thread_.Assert();
    if (cursor_->KnownRowCount() >= 0) return cursor_->KnownRowCount();
    if (!count_ || !count_->Done()) return -1;
    const Counted& counted = *count_->Done();
    const std::optional<std::string>& state = cursor_->State();
    if (!state || state->empty() || counted.state != state) return -1;
    return counted.rows;
  }

 private:
  OdbcTarget Target() const {
    return {request_.alias, request_.connection, request_.connect_timeout};
  }
  // Starts the count, in the running read's snapshot where the database gives one.
  void StartCount() {
    count_.reset();
    if (!cursor_->InRead()) return;
    import_ = std::make_shared<SnapshotImport>();
    count_ = std::make_unique<OdbcCount>([target = Target(), statement = cursor_->Statement(),
                                          snapshot = cursor_->ExportSnapshot(),
                                          import = import_](std::stop_token stop) {
      return CountRows(target, statement, snapshot, *import, std::move(stop));
    });
  }

  QueryRequest request_;
  std::unique_ptr<OdbcCursor> cursor_;
  std::shared_ptr<SnapshotImport> import_;  // of the count's snapshot, which it shares
  std::unique_ptr<OdbcCount> count_;
  [[no_unique_address]] ThreadCheck thread_;
};

}  // namespace

std::unique_ptr<QueryEngine> MakeOdbcEngine(QueryRequest request) {
  return std::make_unique<OdbcEngine>(std::move(request));
}

}  // namespace tableclip
