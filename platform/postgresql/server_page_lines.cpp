#include "platform/postgresql/server_page_lines.h"

#include <string_view>

#include "platform/base/errors.h"

namespace tableclip {

std::string SnapshotImportCommand(const std::string& id) {
  // The identifier is the server's own; it is checked all the same before it goes into
  // the command.
  if (id.empty() || id.find_first_not_of("0123456789ABCDEF-") != std::string::npos) return "";
  // A session of a copy waits for no lock: one it waited for could be queued behind a
  // change that waits for the copy's own sessions. Past the timeout its statement fails,
  // and the copy goes on without the session, or fails, but never waits for good.
  return "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY; SET TRANSACTION SNAPSHOT '" + id +
         "'; SET LOCAL lock_timeout = '1s'";
}

ServerPageLines::ServerPageLines(const ServerPageCopy& copy)
    : copy_(copy), waiter_(nullptr, copy.stop), line_(copy.format) {}

std::unique_ptr<ServerPageLines> ServerPageLines::Open(const ServerPageCopy& copy) {
  const std::string import = SnapshotImportCommand(copy.snapshot);
  if (import.empty()) return nullptr;
  try {
    std::unique_ptr<ServerPageLines> lines(new ServerPageLines(copy));
    lines->connection_ = ConnectReadOnly(copy.target, lines->waiter_);
    const PgResult begun =
        Execute(copy.target, lines->connection_.get(), lines->waiter_,
                import + ";LOCK TABLE ONLY " + copy.scan.table + " IN ACCESS SHARE MODE NOWAIT");
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK) return nullptr;
    // Checked again for this session, under its lock, as it reads every range.
    if (!ReadsPagesAsScanned(copy.target, lines->connection_.get(), lines->waiter_, copy.scan)) {
      return nullptr;
    }
    return lines;
  } catch (const EDatabaseError&) {
    // A session that cannot be had takes no part; the others read its pieces.
    return nullptr;
  }
}

std::int64_t ServerPageLines::Make(std::int64_t index, std::string& out) {
  const std::int64_t first = index * copy_.pages_per_piece;
  const std::int64_t end = index + 1 < copy_.pieces ? first + copy_.pages_per_piece : -1;
  const PgResult rows = ExecuteOne(copy_.target, connection_.get(), waiter_,
                                   PagesStatement(copy_.scan, first, end), copy_.result_format);
  if (PQresultStatus(rows.get()) != PGRES_TUPLES_OK) {
    ThrowServerError(copy_.target, connection_.get(), rows.get(), u"SQL を実行できません");
  }
  const PGresult* const result = rows.get();
  const int count = PQntuples(result);
  for (int row = 0; row < count; ++row) {
    for (const int column : copy_.columns) {
      // A NULL has length 0: only an empty value needs the second look.
      const int length = PQgetlength(result, row, column);
      const StoredValue value =
          length == 0 && PQgetisnull(result, row, column)
              ? StoredValue::Null()
              : ReadServerValue(copy_.forms[static_cast<std::size_t>(column)],
                                std::string_view(PQgetvalue(result, row, column),
                                                 static_cast<std::size_t>(length)),
                                scratch_);
      line_.AddValue(copy_.kinds[static_cast<std::size_t>(column)], value, *copy_.settings);
    }
    line_.EndRecord(out);
  }
  return count;
}

}  // namespace tableclip
