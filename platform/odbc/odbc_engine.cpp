#include "platform/odbc/odbc_engine.h"

#include <charconv>
#include <optional>
#include <stop_token>

#include "platform/base/thread_check.h"
#include "platform/odbc/odbc_cursor.h"
#include "platform/query/background_count.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

struct Counted {
  std::int64_t rows = -1;
  std::optional<std::string> state;  // the state of the count's read
};

// The rows of `statement` (table references resolved), counted on a connection of its
// own; -1 when the count fails or is stopped.
Counted CountRows(const OdbcTarget& target, const std::string& statement, std::stop_token stop) {
  OdbcConnection connection(target, OdbcWaiter{nullptr, std::move(stop)});
  Counted counted;
  counted.state = connection.BeginRead();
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
    cursor_->EndRead();
  }
  bool Fetch(std::int64_t rec_no) override {
    thread_.Assert();
    // Counting takes the server a pass over the whole result: it starts once the rows are
    // read past the first chunk, not for a window that only shows the first rows.
    if (rec_no > request_.rows_per_chunk && cursor_->KnownRowCount() < 0 && !count_) StartCount();
    return cursor_->Fetch(rec_no);
  }
  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    tableclip::AppendFieldText(cursor_->Columns()[static_cast<std::size_t>(field)].kind,
                               cursor_->Value(rec_no, field), *request_.text_settings, out);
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
  void StartCount() {
    count_.reset();
    count_ = std::make_unique<OdbcCount>(
        [target = Target(), statement = cursor_->Statement()](std::stop_token stop) {
          return CountRows(target, statement, std::move(stop));
        });
  }

  QueryRequest request_;
  std::unique_ptr<OdbcCursor> cursor_;
  std::unique_ptr<OdbcCount> count_;
  [[no_unique_address]] ThreadCheck thread_;
};

}  // namespace

std::unique_ptr<QueryEngine> MakeOdbcEngine(QueryRequest request) {
  return std::make_unique<OdbcEngine>(std::move(request));
}

}  // namespace tableclip
