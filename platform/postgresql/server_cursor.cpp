#include "platform/postgresql/server_cursor.h"

#include <cstdlib>
#include <utility>

#include "platform/base/errors.h"
#include "platform/query/local_sql.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

constexpr char kCursorName[] = "tableclip_rows";

// The server's quoted, schema-qualified name of the table a reference's stem names
// in the search path: as written, else in lower case (an unquoted name is folded).
constexpr char kResolveTable[] =
    "SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname), "
    "current_setting('search_path') "
    "FROM (SELECT coalesce(to_regclass(quote_ident($1)), "
    "to_regclass(quote_ident(lower($1)))) AS oid) AS r "
    "LEFT JOIN pg_catalog.pg_class c ON c.oid = r.oid "
    "LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace";

std::string Stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return std::string(file_name.substr(0, dot == 0 ? file_name.size() : dot));
}

// The answers already here, taken without waiting; true when the command in flight is
// done.
bool TakeReadyAnswers(PGconn* connection) {
  if (PQconsumeInput(connection) == 0) return true;
  while (!PQisBusy(connection)) {
    PGresult* result = PQgetResult(connection);
    if (result == nullptr) return true;
    PQclear(result);
  }
  return false;
}

}  // namespace

ServerCursor::ServerCursor(ServerTarget target, std::string_view sql, Limits limits, Wait* wait)
    : target_(std::move(target)), limits_(limits), waiter_(wait), cache_(limits.budget_bytes) {
  if (limits_.rows_per_chunk < 1) limits_.rows_per_chunk = 1;
  connection_ = ConnectReadOnly(target_, waiter_);
  BeginRead();
  // A failure here ends the session, and with it the read.
  statement_ = ResolveTableReferences(target_, connection_.get(), waiter_, sql);
  DeclareCursor();
  // The cursor is a portal of the protocol too: its columns are known before any row.
  PgResult description = AwaitResults(target_, connection_.get(), waiter_,
                                      PQsendDescribePortal(connection_.get(), kCursorName));
  if (PQresultStatus(description.get()) != PGRES_COMMAND_OK) {
    Fail(description.get(), u"SQL を実行できません");
  }
  bool binary = limits_.binary;
  std::vector<ServerColumn> columns;
  for (int i = 0; i < PQnfields(description.get()); ++i) {
    columns.push_back(
        ColumnFromServerType(PQftype(description.get(), i), PQfmod(description.get(), i)));
    binary = binary && columns.back().has_binary_form;
    const char* name = PQfname(description.get(), i);
    columns_.push_back({name ? name : "", columns.back().kind, PQftable(description.get(), i),
                        PQftablecol(description.get(), i)});
  }
  // Time stamps are 64-bit microseconds on every server since 10; an older one may say
  // otherwise.
  const char* integer_times = PQparameterStatus(connection_.get(), "integer_datetimes");
  binary = binary && integer_times && std::string_view(integer_times) == "on";
  result_format_ = binary ? 1 : 0;
  const bool unchecked = ReadsUncheckedBytes(connection_.get());
  for (const ServerColumn& column : columns) {
    const ServerForm form = binary ? column.binary_form : column.form;
    forms_.push_back(unchecked ? UncheckedForm(form) : form);
  }
  LoadChunk(0);
}

ServerCursor::~ServerCursor() { EndRead(); }

int ServerCursor::ServerProcessId() const {
  return connection_ ? PQbackendPID(connection_.get()) : 0;
}

void ServerCursor::Fail(const PGresult* result, std::u16string_view what) {
  PGconn* connection = connection_.get();
  ahead_index_ = -1;  // a failed FETCH ahead is the one failing here
  // Build the error before the rollback replaces libpq's message.
  try {
    ThrowServerError(target_, connection, result, what);
  } catch (...) {
    // The answer is taken before the next command, as EndRead's is.
    if (in_read_ && !ConnectionLost(connection) && PQsendQuery(connection, "ROLLBACK") == 1) {
      unwanted_ = true;
    }
    in_read_ = false;
    cursor_declared_ = false;
    throw;
  }
}

PgResult ServerCursor::Run(const std::string& command, std::u16string_view what) {
  TakeAhead();
  PgResult result = Execute(target_, connection_.get(), waiter_, command);
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result.get(), what);
  return result;
}

bool ServerCursor::BeginRead() {
  const bool lost = ConnectionLost(connection_.get());
  if (in_read_ && !lost) return false;
  bool changed = false;
  if (lost) {
    ahead_index_ = -1;
    unwanted_ = commit_owed_ = false;
    in_read_ = false;
    connection_.reset();
    connection_ = ConnectReadOnly(target_, waiter_);
    changed = true;
  }
  cursor_declared_ = false;
  cursor_pos_ = 0;
  in_read_ = true;
  const PgResult result =
      Run("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY; SELECT pg_current_snapshot()::text",
          u"読み取りのトランザクションを始められません");
  const char* snapshot = PQntuples(result.get()) == 1 ? PQgetvalue(result.get(), 0, 0) : "";
  if (snapshot_ != snapshot) changed = true;
  snapshot_ = snapshot;
  if (changed) DropCache();
  return changed;
}

std::string ServerCursor::ExportSnapshot() {
  const PgResult result = Run("SELECT pg_export_snapshot()", u"SQL を実行できません");
  return PQntuples(result.get()) == 1 ? PQgetvalue(result.get(), 0, 0) : "";
}

void ServerCursor::EndRead() noexcept {
  if (!in_read_) return;
  in_read_ = false;
  cursor_declared_ = false;
  PGconn* connection = connection_.get();
  if (ConnectionLost(connection)) {
    ahead_index_ = -1;
    return;
  }
  // The FETCH sent ahead is dropped with the read; until its answer has come no COMMIT
  // can go, and the next command sends it.
  if (std::exchange(ahead_index_, -1) >= 0 && !TakeReadyAnswers(connection)) {
    unwanted_ = commit_owed_ = true;
    return;
  }
  if (unwanted_ && !TakeReadyAnswers(connection)) {
    commit_owed_ = true;
    return;
  }
  unwanted_ = false;
  // Nothing was written: the commit only ends the snapshot and drops the cursor.
  if (PQsendQuery(connection, "COMMIT") == 1) {
    unwanted_ = true;
    PQflush(connection);
  }
}

void ServerCursor::DropLeftovers() {
  PGconn* connection = connection_.get();
  if (ConnectionLost(connection)) {
    unwanted_ = commit_owed_ = false;
    return;
  }
  if (std::exchange(unwanted_, false)) AwaitResults(target_, connection, waiter_, 1);
  if (std::exchange(commit_owed_, false)) Execute(target_, connection, waiter_, "COMMIT");
}

std::string ResolveTableReferences(const ServerTarget& target, PGconn* connection,
                                   ServerWaiter& waiter, std::string_view sql) {
  const std::vector<TableFileReference> references = FindTableFileReferences(sql);
  std::map<std::string, std::string> resolved;
  std::vector<std::string> names;
  for (const TableFileReference& reference : references) {
    const std::string stem = Stem(reference.file_name);
    auto found = resolved.find(stem);
    if (found == resolved.end()) {
      const char* values[] = {stem.c_str()};
      PgResult result = AwaitResults(
          target, connection, waiter,
          PQsendQueryParams(connection, kResolveTable, 1, nullptr, values, nullptr, nullptr, 0));
      if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        ThrowServerError(target, connection, result.get(), u"テーブルを探せません");
      }
      if (PQgetisnull(result.get(), 0, 0)) {
        throw EDatabaseError(u"エイリアス '" + target.alias + u"' のサーバー " +
                             ServerName(connection) + u" の検索パス (" +
                             Utf8ToUtf16(PQgetvalue(result.get(), 0, 1)) + u") にテーブル '" +
                             Utf8ToUtf16(stem) + u"' がありません");
      }
      found = resolved.emplace(stem, PQgetvalue(result.get(), 0, 0)).first;
    }
    names.push_back(found->second);
  }
  return ReplaceTableFileReferences(sql, references, names);
}

void ServerCursor::DeclareCursor() {
  TakeAhead();
  if (cursor_declared_) Run("CLOSE " + std::string(kCursorName), u"カーソルを閉じられません");
  cursor_declared_ = false;
  // The extended protocol takes exactly one statement: nothing can follow the query.
  const std::string declare =
      "DECLARE " + std::string(kCursorName) + " NO SCROLL CURSOR FOR " + statement_;
  PgResult result = ExecuteOne(target_, connection_.get(), waiter_, declare);
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    Fail(result.get(), u"SQL を実行できません");
  }
  cursor_declared_ = true;
  cursor_pos_ = 0;
}

void ServerCursor::DropCache() {
  cache_.Clear();
  end_known_ = false;
  row_count_ = 0;
}

ServerCursor::Chunk* ServerCursor::LoadChunk(std::int64_t index) {
  BeginRead();
  if (ahead_index_ == index) {
    TakeAhead();
    Chunk* chunk = cache_.Find(index);
    if (chunk || end_known_) {
      // Still walking forward: the next one goes ahead too.
      if (!end_known_ && SendFetchNext()) ahead_index_ = index + 1;
      return chunk;
    }
  }
  // A FETCH ahead of another chunk moves the cursor: it is taken before the cursor's
  // position is looked at.
  TakeAhead();
  const std::int64_t n = limits_.rows_per_chunk;
  const std::int64_t first = index * n;  // rows before the chunk
  if (end_known_ && first >= row_count_) return nullptr;
  if (Chunk* chunk = cache_.Find(index)) return chunk;
  if (!cursor_declared_ || cursor_pos_ > first) DeclareCursor();
  if (cursor_pos_ < first) {
    const PgResult moved =
        Run("MOVE FORWARD " + std::to_string(first - cursor_pos_) + " FROM " + kCursorName,
            u"SQL を実行できません");
    const std::int64_t count = std::atoll(PQcmdTuples(moved.get()));
    const bool short_move = count < first - cursor_pos_;
    cursor_pos_ += count;
    if (short_move) {
      end_known_ = true;
      row_count_ = cursor_pos_;
      return nullptr;
    }
  }
  Chunk* chunk = StoreChunk(index, FetchNext());
  // A walk forward: the next chunk's rows are made while these are read.
  if (index == last_loaded_ + 1 && !end_known_ && SendFetchNext()) ahead_index_ = index + 1;
  last_loaded_ = index;
  return chunk;
}

PgResult ServerCursor::FetchNext() {
  TakeAhead();
  const std::string fetch =
      "FETCH FORWARD " + std::to_string(limits_.rows_per_chunk) + " FROM " + kCursorName;
  // Through the extended protocol, whose result format the FETCH takes.
  PgResult result = ExecuteOne(target_, connection_.get(), waiter_, fetch, result_format_);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) Fail(result.get(), u"SQL を実行できません");
  return result;
}

bool ServerCursor::SendFetchNext() {
  const std::string fetch =
      "FETCH FORWARD " + std::to_string(limits_.rows_per_chunk) + " FROM " + kCursorName;
  if (PQsendQueryParams(connection_.get(), fetch.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                        result_format_) != 1) {
    return false;
  }
  PQflush(connection_.get());  // what is left goes when the answer is waited for
  return true;
}

ServerCursor::Chunk* ServerCursor::StoreChunk(std::int64_t index, PgResult result) {
  ++chunks_fetched_;
  const std::int64_t n = limits_.rows_per_chunk;
  const int rows = PQntuples(result.get());
  cursor_pos_ += rows;
  if (rows < n) {
    end_known_ = true;
    row_count_ = index * n + rows;
  }
  if (rows == 0) return nullptr;

  Chunk chunk;
  chunk.rows = rows;
  const int fields = PQnfields(result.get());
  chunk.bytes = 1024 + std::size_t(rows) * fields * 24;
  for (int r = 0; r < rows; ++r) {
    for (int f = 0; f < fields; ++f) chunk.bytes += PQgetlength(result.get(), r, f);
  }
  chunk.result = std::move(result);
  return cache_.Keep(index, std::move(chunk));
}

void ServerCursor::TakeAhead() {
  DropLeftovers();
  if (ahead_index_ < 0) return;
  const std::int64_t index = ahead_index_;
  ahead_index_ = -1;
  PgResult result = AwaitResults(target_, connection_.get(), waiter_, 1);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) Fail(result.get(), u"SQL を実行できません");
  StoreChunk(index, std::move(result));
  last_loaded_ = index;
}

bool ServerCursor::Fetch(std::int64_t rec_no) {
  if (rec_no < 1) return false;
  BeginRead();
  if (end_known_ && rec_no > row_count_) return false;
  const std::int64_t index = (rec_no - 1) / limits_.rows_per_chunk;
  const Chunk* chunk = cache_.Find(index);
  if (!chunk) chunk = LoadChunk(index);
  return chunk && (rec_no - 1) % limits_.rows_per_chunk < chunk->rows;
}

StoredValue ServerCursor::Value(std::int64_t rec_no, int field) {
  const std::int64_t index = (rec_no - 1) / limits_.rows_per_chunk;
  const Chunk* chunk = cache_.Find(index);
  if (!chunk) chunk = LoadChunk(index);
  const int row = static_cast<int>((rec_no - 1) % limits_.rows_per_chunk);
  if (!chunk || row >= chunk->rows) return StoredValue::Null();
  const PGresult* result = chunk->result.get();
  // A NULL has length 0: only an empty value needs the second look.
  const int length = PQgetlength(result, row, field);
  if (length == 0 && PQgetisnull(result, row, field)) return StoredValue::Null();
  const std::string_view text(PQgetvalue(result, row, field), static_cast<std::size_t>(length));
  return ReadServerValue(forms_[field], text, scratch_);
}

}  // namespace tableclip
