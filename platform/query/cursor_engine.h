#pragma once

// What the two server engines (the PostgreSQL one and ODBC's) do alike over a cursor that
// reads its rows in chunks: the columns as the result's fields, reads begun and ended on
// the cursor, and the record count in the background (background_count.h) in the reads'
// snapshot (snapshot_import.h). Counting takes the server a pass over the whole result:
// it starts once the rows are read past the first chunk, not for a window that only shows
// the first rows; a count that missed its read, and any count once a read sees a change,
// starts again. What the count runs, when its result is given, and the copy to the end
// are each engine's own.
//
// `Cursor` has Columns() (name, kind), Limits{rows_per_chunk, budget_bytes}, BeginRead,
// EndRead, InRead, Fetch, Value and KnownRowCount, as the two cursors do; `Target` is the
// engine's {alias, connection, connect_timeout}; `Result` is what its count gives.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/base/thread_check.h"
#include "platform/query/background_count.h"
#include "platform/query/query_engine.h"
#include "platform/query/snapshot_import.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {

template <typename Cursor, typename Target, typename Result>
class CursorEngine : public QueryEngine {
 public:
  explicit CursorEngine(QueryRequest request) : request_(std::move(request)) {}

  std::vector<ResultField> Open() override {
    thread_.Assert();
    cursor_ = std::make_unique<Cursor>(
        RequestTarget(), request_.sql,
        typename Cursor::Limits{request_.rows_per_chunk, request_.budget_bytes}, request_.wait);
    std::vector<ResultField> fields;
    for (const typename Cursor::Column& column : cursor_->Columns()) {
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
    // Past the first chunk; a count that missed its read starts again.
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

 protected:
  using Count = std::function<Result(SnapshotImport&, std::stop_token)>;

  // The count of the running read's rows, to run on the count's own thread with the
  // hand-over of the read's snapshot; asked for as the count starts, in a read.
  virtual Count CountOfRead() = 0;

  Target RequestTarget() const {
    return {request_.alias, request_.connection, request_.connect_timeout};
  }
  // The count's result once it is done, else null.
  const Result* CountDone() const { return count_ ? count_->Done() : nullptr; }

  QueryRequest request_;
  std::unique_ptr<Cursor> cursor_;
  // Reads are driven from the data set's thread; only field texts may be formatted elsewhere.
  [[no_unique_address]] ThreadCheck thread_;

 private:
  // Starts the count; none when no read runs.
  void StartCount() {
    count_.reset();
    if (!cursor_->InRead()) return;
    Count count = CountOfRead();
    import_ = std::make_shared<SnapshotImport>();
    count_ = std::make_unique<BackgroundCount<Result>>(
        [count = std::move(count), import = import_](std::stop_token stop) {
          return count(*import, std::move(stop));
        });
  }

  std::shared_ptr<SnapshotImport> import_;  // of the count's snapshot, which it shares
  std::unique_ptr<BackgroundCount<Result>> count_;
};

}  // namespace tableclip
