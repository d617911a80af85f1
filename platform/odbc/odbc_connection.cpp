#include "platform/odbc/odbc_connection.h"

#include <algorithm>
#include <utility>

#include "platform/odbc/connection_string.h"
#include "platform/query/quoted.h"
#include "record_text/ascii.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

std::u16string AliasPart(const OdbcTarget& target) { return u"エイリアス '" + target.alias + u"'"; }

// Room for the driver's message; a longer one is cut, which no diagnostic needs.
constexpr SQLSMALLINT kMessageUnits = 1024;

// A driver's text of SQLGetInfoW.
std::string InfoText(SQLHDBC connection, SQLUSMALLINT info) {
  SQLWCHAR text[256] = {};
  SQLSMALLINT bytes = 0;
  if (!Succeeded(SQLGetInfoW(connection, info, text, sizeof text, &bytes))) return {};
  return Utf16ToUtf8(WideText(
      text,
      std::min<std::size_t>(
          static_cast<std::size_t>(std::max<SQLSMALLINT>(bytes, 0)) / sizeof(SQLWCHAR), 255)));
}

template <typename Number>
Number InfoNumber(SQLHDBC connection, SQLUSMALLINT info) {
  Number value = 0;
  if (!Succeeded(SQLGetInfoW(connection, info, &value, sizeof value, nullptr))) return 0;
  return value;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool Contains(const std::vector<OdbcDiagnostic>& diagnostics, std::u16string_view text) {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [&](const OdbcDiagnostic& d) {
    return d.text.find(text) != std::u16string::npos;
  });
}

bool HasState(const std::vector<OdbcDiagnostic>& diagnostics, std::string_view state) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [&](const OdbcDiagnostic& d) { return d.state == state; });
}

std::pair<SQLSMALLINT, SQLHANDLE> OfConnection(OdbcHandles& h) {
  return {SQL_HANDLE_DBC, h.connection.get()};
}
std::pair<SQLSMALLINT, SQLHANDLE> OfOther(OdbcHandles& h) {
  return {SQL_HANDLE_STMT, h.other.get()};
}

// The isolation of each read, by database (see the header); for another one the
// strongest its driver offers.
SQLULEN Isolation(OdbcConnection::Dbms dbms, SQLUINTEGER offered) {
  switch (dbms) {
    case OdbcConnection::Dbms::kMariaDb:
    case OdbcConnection::Dbms::kPostgresql:
      return SQL_TXN_REPEATABLE_READ;
    case OdbcConnection::Dbms::kSqlite:
      return SQL_TXN_SERIALIZABLE;
    case OdbcConnection::Dbms::kSqlServer:
    case OdbcConnection::Dbms::kOther:
      break;
  }
  for (const SQLULEN level : {SQL_TXN_SERIALIZABLE, SQL_TXN_REPEATABLE_READ, SQL_TXN_READ_COMMITTED,
                              SQL_TXN_READ_UNCOMMITTED}) {
    if (offered & level) return level;
  }
  return 0;
}

}  // namespace

OdbcHandles::~OdbcHandles() {
  rows.reset();
  other.reset();
  if (connected) {
    // A transaction still open would keep the driver from disconnecting.
    SQLEndTran(SQL_HANDLE_DBC, connection.get(), SQL_ROLLBACK);
    SQLDisconnect(connection.get());
  }
  connection.reset();
  environment.reset();
}

void CheckOdbcConnectionString(const OdbcTarget& target) {
  const auto pairs = ParseConnectionString(target.connection);
  if (!pairs) {
    throw EDatabaseError(AliasPart(target) +
                         u" の接続文字列 (connection) を読めません: '{' で始まる値が '}' "
                         u"で終わっていません");
  }
  if (HoldsPassword(*pairs)) {
    throw EDatabaseError(
        AliasPart(target) +
        u" の接続文字列 (connection) にパスワードは書けません. パスワードはデータソース (DSN) "
        u"の設定かドライバーの設定ファイルに書くか, 統合認証を使ってください");
  }
}

std::vector<OdbcDiagnostic> DiagnosticsOf(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<OdbcDiagnostic> diagnostics;
  if (handle == nullptr) return diagnostics;
  for (SQLSMALLINT record = 1; record <= 8; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[kMessageUnits] = {};
    SQLSMALLINT units = 0;
    const SQLRETURN code =
        SQLGetDiagRecW(type, handle, record, state, &native, text, kMessageUnits, &units);
    if (!Succeeded(code)) break;
    OdbcDiagnostic diagnostic;
    diagnostic.state = Utf16ToUtf8(WideText(state, 5));
    std::u16string message(WideText(
        text, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(units, 0)),
                                    kMessageUnits - 1)));
    while (!message.empty() && (message.back() == u'\n' || message.back() == u' ')) {
      message.pop_back();
    }
    diagnostic.text = std::move(message);
    diagnostics.push_back(std::move(diagnostic));
  }
  return diagnostics;
}

std::u16string DiagnosticText(const std::vector<OdbcDiagnostic>& diagnostics) {
  std::u16string text;
  for (const OdbcDiagnostic& d : diagnostics) {
    if (!text.empty()) text += u"; ";
    text += u"[" + Utf8ToUtf16(d.state) + u"] " + d.text;
  }
  return text;
}

bool ConnectionGone(const std::vector<OdbcDiagnostic>& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const OdbcDiagnostic& d) {
                       // Class 08, and the server ending the session (57P01...).
                       return d.state.starts_with("08") || d.state.starts_with("57P");
                     }) ||
         Contains(diagnostics, u"server has gone away") ||
         Contains(diagnostics, u"Lost connection");
}

OdbcConnection::OdbcConnection(OdbcTarget target, OdbcWaiter waiter)
    : target_(std::move(target)),
      waiter_(std::move(waiter)),
      handles_(std::make_shared<OdbcHandles>()) {
  CheckOdbcConnectionString(target_);
  Connect();
  SetUpSession();
}

OdbcConnection::~OdbcConnection() = default;

std::u16string OdbcConnection::SourceName() const {
  return AliasPart(target_) + u" のデータソース " + Quoted(target_.connection);
}

bool OdbcConnection::Lost() const { return lost_ || calls_.GivenUp(); }

std::function<void()> OdbcConnection::Cancel() const {
  // MariaDB's driver frees a statement's result in SQLCancel while the connection's thread
  // may still read it: there the connection is only abandoned, and its thread ends
  // whenever the server answers again.
  return [handles = handles_, may_cancel = dbms_ != Dbms::kMariaDb] {
    handles->cancelled = true;
    if (!may_cancel) return;
    if (handles->rows) SQLCancel(handles->rows.get());
    if (handles->other) SQLCancel(handles->other.get());
  };
}

void OdbcConnection::Run(std::function<void(OdbcHandles&)> call) {
  const OdbcCalls::Outcome outcome = calls_.Run(
      [handles = handles_, call = std::move(call)] { call(*handles); }, waiter_, Cancel());
  if (outcome != OdbcCalls::Outcome::kDone) {
    lost_ = true;
    throw EDatabaseError(SourceName() + u" の応答を待つのを取り消しました");
  }
}

void OdbcConnection::Await(const std::function<bool()>& ready) {
  if (calls_.Await(ready, waiter_, Cancel()) != OdbcCalls::Outcome::kDone) {
    lost_ = true;
    throw EDatabaseError(SourceName() + u" の応答を待つのを取り消しました");
  }
}

void OdbcConnection::Post(std::function<void(OdbcHandles&)> call) {
  calls_.Post([handles = handles_, call = std::move(call)] { call(*handles); });
}

OdbcResult OdbcConnection::Call(
    std::function<SQLRETURN(OdbcHandles&)> call,
    std::function<std::pair<SQLSMALLINT, SQLHANDLE>(OdbcHandles&)> handle) {
  auto result = std::make_shared<OdbcResult>();
  Run([result, call = std::move(call), handle = std::move(handle)](OdbcHandles& h) {
    result->code = call(h);
    if (result->code != SQL_SUCCESS && result->code != SQL_NO_DATA) {
      const auto [type, raw] = handle(h);
      result->diagnostics = DiagnosticsOf(type, raw);
    }
  });
  if (!result->Ok() && result->code != SQL_NO_DATA && ConnectionGone(result->diagnostics)) {
    lost_ = true;
  }
  return std::move(*result);
}

void OdbcConnection::Connect() {
  const auto pairs = ParseConnectionString(target_.connection).value();
  const std::chrono::milliseconds timeout = LoginTimeoutOf(pairs).value_or(
      std::chrono::duration_cast<std::chrono::seconds>(target_.connect_timeout));
  OdbcHandles& h = *handles_;
  SQLHANDLE raw = nullptr;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw))) {
    throw EDatabaseError(SourceName() +
                         u" に接続できません: ODBC のドライバーマネージャーを使えません");
  }
  h.environment.reset(raw);
  SQLSetEnvAttr(raw, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, h.environment.get(), &raw))) {
    throw EDatabaseError(SourceName() + u" に接続できません: " +
                         DiagnosticText(DiagnosticsOf(SQL_HANDLE_ENV, h.environment.get())));
  }
  h.connection.reset(raw);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  SQLSetConnectAttrW(h.connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
  // Before the login too: a driver may open the session read-only from the start.
  SQLSetConnectAttrW(h.connection.get(), SQL_ATTR_ACCESS_MODE,
                     reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);

  // The driver's own deadline comes first; ours is for a driver that ignores it.
  const OdbcCalls::Clock::time_point deadline =
      seconds > 0 ? OdbcCalls::Clock::now() + timeout + std::chrono::seconds(2)
                  : OdbcCalls::Clock::time_point::max();
  // The PostgreSQL driver reads the whole result as the statement runs unless told to read
  // it through a cursor, a block at a time: it is, unless the string says how.
  std::u16string streaming;
  if (!FindValue(pairs, "UseDeclareFetch")) {
    streaming = Utf8ToUtf16(";UseDeclareFetch=1;Fetch=" + std::to_string(kOdbcStreamRows));
  }
  std::string connection = target_.connection;
  while (!connection.empty() && (connection.back() == ';' || connection.back() == ' ')) {
    connection.pop_back();
  }
  auto result = std::make_shared<OdbcResult>();
  const OdbcCalls::Outcome outcome = calls_.Run(
      [handles = handles_, result, text = Utf8ToUtf16(connection), streaming]() mutable {
        SQLWCHAR out[1024];
        SQLSMALLINT out_units = 0;
        SQLHDBC dbc = handles->connection.get();
        result->code = SQLDriverConnectW(dbc, nullptr, WideArgument(text),
                                         static_cast<SQLSMALLINT>(text.size()), out, 1024,
                                         &out_units, SQL_DRIVER_NOPROMPT);
        // Which driver answered is known only once connected: the login is made again.
        if (Succeeded(result->code) && !streaming.empty() &&
            StartsWithIgnoringCase(InfoText(dbc, SQL_DRIVER_NAME), "psqlodbc")) {
          SQLDisconnect(dbc);
          text += streaming;
          result->code = SQLDriverConnectW(dbc, nullptr, WideArgument(text),
                                           static_cast<SQLSMALLINT>(text.size()), out, 1024,
                                           &out_units, SQL_DRIVER_NOPROMPT);
        }
        handles->connected = Succeeded(result->code);
        if (result->code != SQL_SUCCESS) {
          result->diagnostics = DiagnosticsOf(SQL_HANDLE_DBC, handles->connection.get());
        }
      },
      waiter_, nullptr, deadline);
  if (outcome == OdbcCalls::Outcome::kGivenUp) {
    lost_ = true;
    throw EDatabaseError(SourceName() + u" への接続を取り消しました");
  }
  if (outcome == OdbcCalls::Outcome::kDeadline) {
    lost_ = true;
    throw EDatabaseError(SourceName() + u" に接続できません: " +
                         Utf8ToUtf16(std::to_string(seconds)) + u" 秒待っても応答がありません");
  }
  if (result->Ok()) return;
  const std::vector<OdbcDiagnostic>& d = result->diagnostics;
  const std::u16string detail = u": " + DiagnosticText(d);
  const std::optional<std::string> dsn = FindValue(pairs, "DSN");
  const std::optional<std::string> driver = FindValue(pairs, "Driver");
  // The driver manager of Linux names a driver it cannot find "Can't open lib ...".
  const bool no_library = Contains(d, u"Can't open lib");
  if (HasState(d, "IM002") || (no_library && Contains(d, u"file not found"))) {
    if (driver) {
      throw EDatabaseError(AliasPart(target_) + u" の ODBC ドライバー " + Quoted(*driver) +
                           u" が見つかりません" + detail);
    }
    throw EDatabaseError(AliasPart(target_) + u" の ODBC データソース " + Quoted(dsn.value_or("")) +
                         u" が見つかりません" + detail);
  }
  if (no_library || HasState(d, "IM003") || HasState(d, "IM004") || HasState(d, "IM005")) {
    throw EDatabaseError(AliasPart(target_) + u" の ODBC ドライバー " +
                         Quoted(driver.value_or(dsn.value_or(""))) + u" を読み込めません" + detail);
  }
  if (HasState(d, "28000") || HasState(d, "28P01") || Contains(d, u"authentication failed") ||
      Contains(d, u"no password supplied") || Contains(d, u"Access denied")) {
    const std::string user =
        FindValue(pairs, "UID")
            .value_or(FindValue(pairs, "User").value_or(FindValue(pairs, "Username").value_or("")));
    throw EDatabaseError(SourceName() + u" でユーザー " + Quoted(user) + u" の認証に失敗しました" +
                         detail);
  }
  throw EDatabaseError(SourceName() + u" に接続できません" + detail);
}

void OdbcConnection::SetUpSession() {
  // What the driver knows of itself once connected: no call to the server.
  SQLHDBC dbc = handles_->connection.get();
  const std::string name = InfoText(dbc, SQL_DBMS_NAME);
  if (StartsWithIgnoringCase(name, "MariaDB") || StartsWithIgnoringCase(name, "MySQL")) {
    dbms_ = Dbms::kMariaDb;
  } else if (StartsWithIgnoringCase(name, "PostgreSQL")) {
    dbms_ = Dbms::kPostgresql;
  } else if (StartsWithIgnoringCase(name, "SQLite")) {
    dbms_ = Dbms::kSqlite;
  } else if (StartsWithIgnoringCase(name, "Microsoft SQL Server")) {
    dbms_ = Dbms::kSqlServer;
  }
  quote_ = InfoText(dbc, SQL_IDENTIFIER_QUOTE_CHAR);
  if (quote_ == " ") quote_.clear();
  identifier_case_ = InfoNumber<SQLUSMALLINT>(dbc, SQL_IDENTIFIER_CASE);
  getdata_extensions_ = InfoNumber<SQLUINTEGER>(dbc, SQL_GETDATA_EXTENSIONS);
  const SQLULEN isolation =
      Isolation(dbms_, InfoNumber<SQLUINTEGER>(dbc, SQL_TXN_ISOLATION_OPTION));

  OdbcResult set = Call(
      [isolation](OdbcHandles& h) {
        SQLHDBC c = h.connection.get();
        SQLSetConnectAttrW(c, SQL_ATTR_ACCESS_MODE,
                           reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        SQLRETURN code = SQLSetConnectAttrW(c, SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        if (Succeeded(code) && isolation != 0) {
          code = SQLSetConnectAttrW(c, SQL_ATTR_TXN_ISOLATION,
                                    reinterpret_cast<SQLPOINTER>(isolation), 0);
        }
        if (!Succeeded(code)) return code;
        SQLHANDLE raw = nullptr;
        code = SQLAllocHandle(SQL_HANDLE_STMT, c, &raw);
        if (!Succeeded(code)) return code;
        h.rows.reset(raw);
        code = SQLAllocHandle(SQL_HANDLE_STMT, c, &raw);
        if (!Succeeded(code)) return code;
        h.other.reset(raw);
        return code;
      },
      OfConnection);
  if (!set.Ok()) Fail(set, u"読み取り専用のセッションを始められません");
  // The session's own read-only setting, where the database has one.
  const char* setup = dbms_ == Dbms::kMariaDb      ? "SET SESSION TRANSACTION READ ONLY"
                      : dbms_ == Dbms::kPostgresql ? "SET default_transaction_read_only = on"
                      : dbms_ == Dbms::kSqlite     ? "PRAGMA query_only = ON"
                                                   : nullptr;
  if (setup != nullptr) Rows(setup, u"読み取り専用のセッションを始められません");
  // A scan of a large table starts where another one last was (a synchronized scan): a
  // statement run again to read rows behind the cursor must give them in the same order.
  if (dbms_ == Dbms::kPostgresql) {
    Rows("SET synchronize_seqscans = off", u"読み取り専用のセッションを始められません");
  }
  // The MariaDB driver cuts some wide texts short; its 8-bit ones are the session's
  // character set, taken as they are where that is UTF-8.
  if (dbms_ == Dbms::kMariaDb &&
      InfoText(dbc, SQL_DRIVER_NAME).find("maodbc") != std::string::npos) {
    const auto results =
        Rows("SELECT @@character_set_results", u"読み取り専用のセッションを始められません");
    if (!results.empty() && results.front().starts_with("utf8")) texts_ = OdbcTextFetch::kUtf8;
  }
  // SQL Server reads one state without blocking writers only at its snapshot level, which
  // the database must allow (ALLOW_SNAPSHOT_ISOLATION); else the strongest offered stays.
  bool snapshot = false;
  if (dbms_ == Dbms::kSqlServer) {
    const auto allowed =
        Rows("SELECT snapshot_isolation_state FROM sys.databases WHERE database_id = DB_ID()",
             u"読み取り専用のセッションを始められません");
    snapshot = !allowed.empty() && allowed.front() == "1";
  }
  const OdbcResult committed = Call(
      [](OdbcHandles& h) { return SQLEndTran(SQL_HANDLE_DBC, h.connection.get(), SQL_COMMIT); },
      OfConnection);
  if (!committed.Ok()) Fail(committed, u"読み取り専用のセッションを始められません");
  if (snapshot) {
    // The driver's own attribute and level (SQL_COPT_SS_TXN_ISOLATION, SQL_TXN_SS_SNAPSHOT),
    // set between transactions.
    constexpr SQLINTEGER kSqlServerIsolation = 1227;
    constexpr SQLULEN kSqlServerSnapshot = 0x20;
    const OdbcResult level = Call(
        [](OdbcHandles& h) {
          return SQLSetConnectAttrW(h.connection.get(), kSqlServerIsolation,
                                    reinterpret_cast<SQLPOINTER>(kSqlServerSnapshot), 0);
        },
        OfConnection);
    if (!level.Ok()) Fail(level, u"読み取り専用のセッションを始められません");
  }
  // The PostgreSQL driver gives its 8-bit texts in the character set of the locale it
  // finds (EUC-JP under ja_JP.eucJP): taken as they are where a probe comes back as the
  // UTF-8 it was, which spares it and us the round trip through UTF-16.
  if (dbms_ == Dbms::kPostgresql &&
      StartsWithIgnoringCase(InfoText(dbc, SQL_DRIVER_NAME), "psqlodbc") && TextsComeAsUtf8()) {
    texts_ = OdbcTextFetch::kUtf8;
  }
}

bool OdbcConnection::TextsComeAsUtf8() {
  // Two bytes, three and four in UTF-8: no other character set gives these bytes back.
  static constexpr char16_t kProbe[] = u"\u00e9\u6f22\U00020b9f";
  auto bytes = std::make_shared<std::string>();
  const OdbcResult result = Call(
      [bytes](OdbcHandles& h) -> SQLRETURN {
        SQLHSTMT s = h.other.get();
        SQLFreeStmt(s, SQL_CLOSE);
        std::u16string text = u"SELECT '" + std::u16string(kProbe) + u"'";
        SQLRETURN code =
            SQLExecDirectW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
        if (Succeeded(code)) code = SQLFetch(s);
        char value[64] = {};
        SQLLEN length = 0;
        if (Succeeded(code)) code = SQLGetData(s, 1, SQL_C_CHAR, value, sizeof value, &length);
        if (Succeeded(code) && length >= 0 && length < SQLLEN{sizeof value}) {
          bytes->assign(value, static_cast<std::size_t>(length));
        }
        SQLFreeStmt(s, SQL_CLOSE);
        // In a transaction of its own: a failed probe ends nothing the session set.
        SQLEndTran(SQL_HANDLE_DBC, h.connection.get(), SQL_ROLLBACK);
        return code;
      },
      OfOther);
  // A server that cannot hold the characters fails the probe: texts come as UTF-16.
  return result.Ok() && *bytes == Utf16ToUtf8(kProbe);
}

std::vector<std::string> OdbcConnection::Rows(const std::string& statement,
                                              std::u16string_view what) {
  auto texts = std::make_shared<std::vector<std::string>>();
  const OdbcResult result = Call(
      [texts, text = Utf8ToUtf16(statement)](OdbcHandles& h) mutable -> SQLRETURN {
        SQLHSTMT s = h.other.get();
        SQLFreeStmt(s, SQL_CLOSE);
        SQLRETURN code =
            SQLExecDirectW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
        if (code == SQL_NO_DATA) return SQL_SUCCESS;
        if (!Succeeded(code)) return code;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(s, &columns);
        if (columns == 0) return code;
        while (Succeeded(code = SQLFetch(s))) {
          std::string row;
          for (SQLUSMALLINT column = 1; column <= columns; ++column) {
            SQLWCHAR value[256] = {};
            SQLLEN length = 0;
            SQLGetData(s, column, SQL_C_WCHAR, value, sizeof value, &length);
            if (column > 1) row += '\t';
            if (length > 0) {
              row += Utf16ToUtf8(WideText(
                  value,
                  std::min<std::size_t>(static_cast<std::size_t>(length) / sizeof(SQLWCHAR), 255)));
            }
          }
          texts->push_back(std::move(row));
        }
        if (code != SQL_NO_DATA) return code;
        return SQLFreeStmt(s, SQL_CLOSE);
      },
      OfOther);
  if (!result.Ok()) Fail(result, what);
  return std::move(*texts);
}

std::string OdbcConnection::State() {
  switch (dbms_) {
    case Dbms::kMariaDb: {
      const auto rows =
          Rows("SHOW GLOBAL STATUS LIKE 'Innodb_max_trx_id'", u"読み取りを始められません");
      return rows.empty() ? "" : rows.front();
    }
    case Dbms::kPostgresql: {
      const auto rows = Rows("SELECT pg_current_snapshot()::text", u"読み取りを始められません");
      return rows.empty() ? "" : rows.front();
    }
    case Dbms::kSqlite: {
      const auto rows = Rows("PRAGMA data_version", u"読み取りを始められません");
      return rows.empty() ? "" : rows.front();
    }
    case Dbms::kSqlServer:
    case Dbms::kOther:
      break;
  }
  return {};
}

std::string OdbcConnection::ExportSnapshot() {
  if (dbms_ != Dbms::kPostgresql) return {};
  auto value = std::make_shared<std::string>();
  const OdbcResult result = Call(
      [value](OdbcHandles& h) -> SQLRETURN {
        SQLHSTMT s = h.other.get();
        SQLFreeStmt(s, SQL_CLOSE);
        std::u16string text = u"SELECT pg_export_snapshot()";
        SQLRETURN code =
            SQLExecDirectW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
        if (Succeeded(code)) code = SQLFetch(s);
        if (!Succeeded(code)) return code;
        char id[64] = {};
        SQLLEN length = 0;
        code = SQLGetData(s, 1, SQL_C_CHAR, id, sizeof id, &length);
        if (Succeeded(code) && length > 0) *value = id;
        SQLFreeStmt(s, SQL_CLOSE);
        return code;
      },
      OfOther);
  // A driver that runs each statement in a savepoint of its own (the PostgreSQL driver's
  // statement-level rollback) cannot export one; the transaction goes on, and the count
  // is given only where its own state is the reads'.
  if (!result.Ok() && HasState(result.diagnostics, "25001")) return {};
  if (!result.Ok()) Fail(result, u"SQL を実行できません");
  return *value;
}

std::optional<std::string> OdbcConnection::BeginRead(const std::string& snapshot) {
  switch (dbms_) {
    case Dbms::kMariaDb: {
      // The counter before and after the snapshot: equal, no transaction ended between,
      // and the snapshot holds what had ended by then.
      const std::string before = State();
      Rows("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY",
           u"読み取りのトランザクションを始められません");
      const std::string after = State();
      return before == after ? after : "";
    }
    case Dbms::kPostgresql:
      // The identifier is the server's own ("00000003-0000001B-1"); it is checked all the
      // same before it goes into the command.
      if (!snapshot.empty() &&
          snapshot.find_first_not_of("0123456789ABCDEF-") == std::string::npos) {
        Rows("SET TRANSACTION SNAPSHOT '" + snapshot + "'",
             u"読み取りのトランザクションを始められません");
      }
      // The first statement takes the transaction's snapshot, which it names.
      return State();
    case Dbms::kSqlite: {
      const std::string before = State();
      Rows("SELECT count(*) FROM sqlite_master", u"読み取りのトランザクションを始められません");
      const std::string after = State();
      return before == after ? after : "";
    }
    case Dbms::kSqlServer:
    case Dbms::kOther:
      break;
  }
  return std::nullopt;
}

void OdbcConnection::EndRead() noexcept {
  if (Lost()) return;
  try {
    calls_.Post([handles = handles_] {
      SQLFreeStmt(handles->rows.get(), SQL_CLOSE);
      SQLFreeStmt(handles->other.get(), SQL_CLOSE);
      SQLEndTran(SQL_HANDLE_DBC, handles->connection.get(), SQL_COMMIT);
    });
  } catch (...) {
    // No memory for the call: the connection is given up, and the next read makes a new one.
    lost_ = true;
  }
}

void OdbcConnection::Fail(const OdbcResult& result, std::u16string_view what) {
  const std::u16string detail = u": " + DiagnosticText(result.diagnostics);
  if (Lost() || ConnectionGone(result.diagnostics)) {
    lost_ = true;
    throw EDatabaseError(SourceName() + u" との接続が切れました" + detail);
  }
  if (HasState(result.diagnostics, "42501")) {
    throw EDatabaseError(SourceName() + u" で読み取りの権限がありません" + detail);
  }
  const bool spaced = !what.empty() && what.front() < 0x80;
  throw EDatabaseError(SourceName() + (spaced ? u" で " : u" で") + std::u16string(what) + detail);
}

}  // namespace tableclip
