#include "platform/odbc/odbc_engine.h"

#include <charconv>
#include <optional>
#include <stop_token>

#include "platform/odbc/odbc_cursor.h"
#include "platform/query/cursor_engine.h"
#include "platform/query/snapshot_import.h"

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

class OdbcEngine final : public CursorEngine<OdbcCursor, OdbcTarget, Counted> {
 public:
  using CursorEngine::CursorEngine;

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
    const Counted* counted = CountDone();
    if (!counted) return -1;
    const std::optional<std::string>& state = cursor_->State();
    if (!state || state->empty() || counted->state != state) return -1;
    return counted->rows;
  }

 private:
  // In the running read's snapshot where the database gives one.
  Count CountOfRead() override {
    return [target = RequestTarget(), statement = cursor_->Statement(),
            snapshot = cursor_->ExportSnapshot()](SnapshotImport& import, std::stop_token stop) {
      return CountRows(target, statement, snapshot, import, std::move(stop));
    };
  }
};

}  // namespace

std::unique_ptr<QueryEngine> MakeOdbcEngine(QueryRequest request) {
  return std::make_unique<OdbcEngine>(std::move(request));
}

}  // namespace tableclip
