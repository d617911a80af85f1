#include "platform/postgresql/postgresql_engine.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stop_token>

#include "platform/base/errors.h"
#include "platform/base/pieces_in_order.h"
#include "platform/postgresql/server_cursor.h"
#include "platform/postgresql/server_page_lines.h"
#include "platform/postgresql/server_table_scan.h"
#include "platform/query/cursor_engine.h"
#include "platform/query/snapshot_import.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// While a piece of a copy is late, the window shows the wait as it shows any wait for
// the server; given up there, every session's wait is stopped first, so that the copy
// ends at once, with the walk's error.
class LatePieceWait final : public Wait {
 public:
  LatePieceWait(Wait* shown, std::stop_source& stop, EDatabaseError given_up)
      : shown_(shown), stop_(stop), given_up_(std::move(given_up)) {}

  bool Waiting(const WaitState& state) override {
    if (shown_ == nullptr || shown_->Waiting(state)) return true;
    stop_.request_stop();
    throw given_up_;
  }
  void Done() noexcept override {
    if (shown_ != nullptr) shown_->Done();
  }

 private:
  Wait* shown_;
  std::stop_source& stop_;
  EDatabaseError given_up_;
};

// Stops the sessions of a copy when the taking of a piece ends the copy: said so, or
// thrown.
struct StopUnlessGoingOn {
  explicit StopUnlessGoingOn(std::stop_source& source) : stop(source) {}
  ~StopUnlessGoingOn() {
    if (!going_on) stop.request_stop();
  }
  StopUnlessGoingOn(const StopUnlessGoingOn&) = delete;
  StopUnlessGoingOn& operator=(const StopUnlessGoingOn&) = delete;

  std::stop_source& stop;
  bool going_on = false;
};

// The rows of the statement, counted on a connection of its own in the snapshot the
// reads' transaction exported, so that the count is of the very rows the reads see.
// `sql` as the query has it (the count finds its tables itself); `id` from
// pg_export_snapshot() in the running read. Nothing when the count fails (the grid goes
// on without it), misses the read, or is stopped: `stop` ends every wait of its own
// within a slice, and cancels the server's count.
std::optional<std::int64_t> CountInSnapshot(const ServerTarget& target, const std::string& sql,
                                            const std::string& id, SnapshotImport& import,
                                            std::stop_token stop) {
  ServerWaiter waiter(nullptr, std::move(stop));
  const PgConnection connection = ConnectReadOnly(target, waiter);
  const std::string statement = ResolveTableReferences(target, connection.get(), waiter, sql);
  // The identifier is the server's own ("00000003-0000001B-1"); it is checked all the
  // same before it goes into the command.
  if (id.empty() || id.find_first_not_of("0123456789ABCDEF-") != std::string::npos) {
    return std::nullopt;
  }
  if (!import.Begin()) return std::nullopt;
  bool in_snapshot = false;
  {
    // Taken whatever happens: the read's end waits for nothing more.
    const std::unique_ptr<SnapshotImport, void (*)(SnapshotImport*)> taken(
        &import, [](SnapshotImport* i) { i->Taken(); });
    const PgResult result = Execute(target, connection.get(), waiter,
                                    "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY;"
                                    "SET TRANSACTION SNAPSHOT '" +
                                        id + "'");
    in_snapshot = PQresultStatus(result.get()) == PGRES_COMMAND_OK;
  }
  if (!in_snapshot) return std::nullopt;
  // One statement through the extended protocol: nothing in the query can end the count
  // early and run something else; a trailing comment ends at the line break.
  const PgResult result = ExecuteOne(target, connection.get(), waiter,
                                     "SELECT count(*) FROM (" + statement + "\n) AS counted");
  if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1) {
    return std::atoll(PQgetvalue(result.get(), 0, 0));
  }
  return std::nullopt;
}

class PostgresqlEngine final
    : public CursorEngine<ServerCursor, ServerTarget, std::optional<std::int64_t>> {
 public:
  using CursorEngine::CursorEngine;

  void AppendFieldHead(std::int64_t rec_no, int field, std::size_t max_bytes,
                       std::string& out) override {
    StoredValue value = cursor_->Value(rec_no, field);
    value.bytes = value.bytes.substr(0, max_bytes);
    tableclip::AppendFieldText(cursor_->Columns()[field].kind, value, *request_.text_settings, out);
  }
  std::size_t FieldBytes(std::int64_t rec_no, int field) override {
    return cursor_->Value(rec_no, field).bytes.size();
  }
  // A scan of one table whole, from its first row, is read by several sessions at once,
  // each a range of its pages, in the snapshot this read exports: every row comes from
  // the one state the read sees (server_page_lines.h).
  bool AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, LineFormat format,
                       const LineTaker& take, const RecordRoom* room) override {
    thread_.Assert();
    const int threads = request_.CopyThreads();
    if (threads < 2 || rec_no != 1) return false;
    std::stop_source stop;
    ServerPageCopy copy;
    copy.stop = stop.get_token();
    copy.target = RequestTarget();
    copy.snapshot = cursor_->ExportSnapshot();
    copy.columns = columns;
    for (const ServerCursor::Column& column : cursor_->Columns()) copy.kinds.push_back(column.kind);
    copy.forms = cursor_->Forms();
    copy.result_format = cursor_->ResultFormat();
    copy.settings = request_.text_settings.get();
    copy.format = format;
    // The first session looks the table up, in the snapshot its pieces are read in.
    std::unique_ptr<ServerPageLines> first;
    std::optional<LatePieceWait> late;
    {
      ServerWaiter waiter(request_.wait);
      try {
        const PgConnection lookup = ConnectReadOnly(copy.target, waiter);
        late.emplace(request_.wait, stop, WaitGivenUp(copy.target, lookup.get()));
        const std::string import = SnapshotImportCommand(copy.snapshot);
        if (import.empty()) return false;
        const PgResult begun = Execute(copy.target, lookup.get(), waiter, import);
        if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK) return false;
        std::optional<TableScan> scan = FindTableScan(copy.target, lookup.get(), waiter,
                                                      cursor_->Statement(), cursor_->Columns());
        if (!scan) return false;
        copy.scan = std::move(*scan);
      } catch (const EDatabaseError&) {
        // No session to spare (a limit of connections reached), or one lost: the walk
        // copies on the read's own session. Only the user's キャンセル ends the copy here.
        if (waiter.GaveUp()) throw;
        return false;
      }
    }
    const std::int64_t pages = std::max<std::int64_t>(copy.scan.pages, 1);
    const double rows_per_page =
        copy.scan.rows > 0 ? copy.scan.rows / static_cast<double>(pages) : 32;
    copy.pages_per_piece = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(request_.copy_piece_rows / std::max(rows_per_page, 1.0)));
    copy.pieces = (pages + copy.pages_per_piece - 1) / copy.pages_per_piece;
    if (copy.pieces < 2) return false;
    std::vector<char> refused(static_cast<std::size_t>(copy.pieces));
    copy.room = room;
    copy.refused = &refused;
    first = ServerPageLines::Open(copy);
    if (!first) return false;
    std::int64_t rows = 0;
    std::size_t next_piece = 0;
    const bool finished = MakePiecesInOrder(
        copy.pieces, std::move(first), threads,
        [&copy](int) { return ServerPageLines::Open(copy); },
        [&](std::string_view text, std::int64_t records) {
          rows += records;
          const bool piece_refused = refused[next_piece++] != 0;
          // Once the copy stops, however it stops, no session waits for the rest.
          StopUnlessGoingOn taking(stop);
          taking.going_on = take(text, records);
          if (piece_refused && taking.going_on) {
            taking.going_on = false;
            room->Refuse(rec_no + rows);
          }
          return taking.going_on;
        },
        &*late);
    // Through to the end, the pieces counted the rows of this snapshot: the data set goes
    // to the last one without a walk there.
    if (finished) {
      copied_rows_ = rows;
      copied_in_ = cursor_->Snapshot();
    }
    return true;
  }
  std::int64_t RecordCount() override {
    thread_.Assert();
    if (cursor_->KnownRowCount() >= 0) return cursor_->KnownRowCount();
    if (copied_rows_ >= 0 && copied_in_ == cursor_->Snapshot()) return copied_rows_;
    if (counted_in_ != cursor_->Snapshot()) return -1;
    const std::optional<std::int64_t>* counted = CountDone();
    return counted ? counted->value_or(-1) : -1;
  }

 private:
  // In the running read's snapshot, which the count is then given for.
  Count CountOfRead() override {
    counted_in_ = cursor_->Snapshot();
    return [target = RequestTarget(), sql = request_.sql, id = cursor_->ExportSnapshot()](
               SnapshotImport& import, std::stop_token stop) {
      return CountInSnapshot(target, sql, id, import, std::move(stop));
    };
  }

  std::string counted_in_;         // the snapshot of the reads the count was started in
  std::int64_t copied_rows_ = -1;  // the rows a copy read through to the end, or -1
  std::string copied_in_;          // the snapshot of the reads that copy saw
};

}  // namespace

std::unique_ptr<QueryEngine> MakePostgresqlEngine(QueryRequest request) {
  return std::make_unique<PostgresqlEngine>(std::move(request));
}

}  // namespace tableclip
