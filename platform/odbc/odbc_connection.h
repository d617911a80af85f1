#pragma once

// A connection to the data source an alias's ODBC connection string names, set up for
// reading only, and the errors of its calls.
//
// Set-up: a login timeout (the string's, else the alias's default) that our own wait
// keeps too, for a driver that ignores it; the connection read-only (SQL_ATTR_ACCESS_MODE,
// and the session's own setting where the database has one: MariaDB's READ ONLY
// transactions, PostgreSQL's default_transaction_read_only, SQLite's query_only; another
// database has only the attribute, which its driver may ignore), autocommit off, so that a
// read is one transaction, at the isolation that gives one state without blocking
// writers:
//
//   MariaDB, MySQL   REPEATABLE READ, each read START TRANSACTION WITH CONSISTENT
//                    SNAPSHOT, READ ONLY; state: the server's next transaction number
//   PostgreSQL       REPEATABLE READ; state: the transaction's snapshot
//   SQLite           SERIALIZABLE (its only level); state: PRAGMA data_version
//   SQL Server       SNAPSHOT where the database allows it (snapshot_isolation_state),
//                    else as any other; no state known
//   any other        the strongest level the driver offers; no state known
//
// A read's state says when two reads see the same data: the same non-empty state, the
// same rows (BeginRead). It is empty when it changed as the read began. The same rows
// come in the same order: PostgreSQL's synchronized scans, which start a scan of a large
// table where the last one stopped, are off.
//
// Waits: every call that may wait for the server runs through OdbcCalls (odbc_calls.h).
// A wait given up cancels the statement and loses the connection; a lost one (given up,
// or the server gone) is made again by the next read.
//
// Errors: EDatabaseError naming the alias and the data source, with the driver's
// diagnostics ("[08001] ...") after a colon.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/errors.h"
#include "platform/odbc/odbc_api.h"
#include "platform/odbc/odbc_calls.h"
#include "platform/odbc/odbc_types.h"
#include "platform/query/cache_limits.h"
#include "platform/query/query_engine.h"

namespace tableclip {

// Where the data lives: the alias that names it and its ODBC connection string.
struct OdbcTarget {
  std::u16string alias;
  std::string connection;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
};

// Throws EDatabaseError naming the alias when `target.connection` cannot be read as a
// connection string or holds a password.
void CheckOdbcConnectionString(const OdbcTarget& target);

struct OdbcDiagnostic {
  std::string state;  // SQLSTATE, "08001"
  std::u16string text;
};

// The diagnostics of `handle` after a call failed or gave information: state and text.
std::vector<OdbcDiagnostic> DiagnosticsOf(SQLSMALLINT type, SQLHANDLE handle);

// What a connection's calls share with the thread they run on (odbc_calls.h): everything
// the driver may still write to after a wait was given up.
struct OdbcHandles {
  EnvironmentHandle environment;
  ConnectionHandle connection;
  StatementHandle rows;   // the cursor's statement
  StatementHandle other;  // the state, lookups, the count
  bool connected = false;
  std::atomic<bool> cancelled{false};
  // The cursor's bound buffers (odbc_cursor.cpp), which the driver fills.
  std::shared_ptr<void> bound;

  OdbcHandles() = default;
  OdbcHandles(const OdbcHandles&) = delete;
  OdbcHandles& operator=(const OdbcHandles&) = delete;
  ~OdbcHandles();
};

// What a call returned and, when it did not succeed plainly, what the driver said.
struct OdbcResult {
  SQLRETURN code = SQL_SUCCESS;
  std::vector<OdbcDiagnostic> diagnostics;
  bool Ok() const { return Succeeded(code); }
};

// The rows a driver that reads a result through a server's cursor brings per round trip
// (the PostgreSQL driver brings the rows of a block too, when they are more): a chunk's
// worth, so that a window showing the first rows of a large result waits for no more than
// of a small one; more per round trip makes a copy no faster.
inline constexpr int kOdbcStreamRows = kDefaultRowsPerChunk;

class OdbcConnection {
 public:
  enum class Dbms { kMariaDb, kPostgresql, kSqlite, kSqlServer, kOther };

  // Connects through `waiter`. Throws EDatabaseError: no such data source or driver, the
  // driver not loadable, the login refused, the server unreachable or past the login
  // timeout, "... への接続を取り消しました" when the waiter gives up.
  OdbcConnection(OdbcTarget target, OdbcWaiter waiter);
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  const OdbcTarget& Target() const { return target_; }
  Dbms Kind() const { return dbms_; }
  // The driver's identifier quote (SQL_IDENTIFIER_QUOTE_CHAR); empty when it has none.
  const std::string& IdentifierQuote() const { return quote_; }
  // How the database folds an unquoted name (SQL_IDENTIFIER_CASE).
  SQLUSMALLINT IdentifierCase() const { return identifier_case_; }
  // How texts are fetched from the driver (odbc_types.h).
  OdbcTextFetch Texts() const { return texts_; }
  // What SQLGetData may read besides unbound columns in order (SQL_GETDATA_EXTENSIONS).
  SQLUINTEGER GetDataExtensions() const { return getdata_extensions_; }

  // Whether the connection is lost: a wait given up, or the server gone.
  bool Lost() const;

  // Runs `call` on the connection's thread; throws what it throws, and "...
  // の応答を待つのを取り消しました" when the wait is given up (the connection is lost).
  void Run(std::function<void(OdbcHandles&)> call);
  // Runs `call` on the connection's thread without waiting: the next Run waits for it.
  // What it throws is dropped; it reports through what it owns.
  void Post(std::function<void(OdbcHandles&)> call);
  // Waits, as Run does, until `ready()` or the thread has nothing left to run
  // (OdbcCalls::Await): for what a call posted before makes ready while it runs, telling
  // it by what Notifier gives.
  void Await(const std::function<bool()>& ready);
  std::function<void()> Notifier() const { return calls_.Notifier(); }
  // A call of the driver on the connection's thread: its return code and diagnostics
  // (of `handle(handles)`).
  OdbcResult Call(std::function<SQLRETURN(OdbcHandles&)> call,
                  std::function<std::pair<SQLSMALLINT, SQLHANDLE>(OdbcHandles&)> handle);
  // `statement` run on the statement `other`, its first column of each row as text.
  // Throws the driver's error, "<what>" saying what was being done.
  std::vector<std::string> Rows(const std::string& statement, std::u16string_view what);

  // Begins a read: its transaction, and the state it sees: empty when it changed as the
  // read began, nullopt when the database has none known here. `snapshot`, when given,
  // is one another connection's read exported (ExportSnapshot), which this read then
  // sees: its state is that read's.
  std::optional<std::string> BeginRead(const std::string& snapshot = {});
  // The running read's snapshot for another connection to take (PostgreSQL's
  // pg_export_snapshot), while the read lasts; empty where the database has none to give.
  std::string ExportSnapshot();
  // Ends the read: its commit is sent without waiting for the answer, which the next call
  // waits for first. Never throws.
  void EndRead() noexcept;

  // The error of a failed call: the connection lost, a table missing (42S02, 42P01), or
  // "<what>" (e.g. "SQL を実行できません"), with the diagnostics.
  [[noreturn]] void Fail(const OdbcResult& result, std::u16string_view what);
  // "エイリアス 'SHOP' のデータソース 'DSN=shop'".
  std::u16string SourceName() const;

  // The thread of the calls, for the tests: whether it was given up.
  bool GivenUp() const { return calls_.GivenUp(); }

 private:
  void Connect();
  void SetUpSession();
  // What a wait given up runs: the statements cancelled.
  std::function<void()> Cancel() const;
  std::string State();
  // Whether the driver's 8-bit texts are the UTF-8 it was given (a probe on `other`).
  bool TextsComeAsUtf8();

  OdbcTarget target_;
  OdbcWaiter waiter_;
  std::shared_ptr<OdbcHandles> handles_;
  OdbcCalls calls_;
  Dbms dbms_ = Dbms::kOther;
  std::string quote_;
  SQLUSMALLINT identifier_case_ = SQL_IC_MIXED;
  OdbcTextFetch texts_ = OdbcTextFetch::kUtf16;
  SQLUINTEGER getdata_extensions_ = 0;
  bool lost_ = false;
};

// Whether a diagnostic's state says the connection is gone (class 08, and the drivers'
// own "server has gone away").
bool ConnectionGone(const std::vector<OdbcDiagnostic>& diagnostics);

// "[08001] text; [01000] text": the diagnostics as the message ends with them.
std::u16string DiagnosticText(const std::vector<OdbcDiagnostic>& diagnostics);

}  // namespace tableclip
