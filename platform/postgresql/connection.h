#pragma once

// A libpq connection to the server an alias names, set up for reading only.
//
// The alias's `connection` is a libpq connection string (keyword/value or URI). A
// password is never taken from it: the alias file is no place for a secret, so a
// `password` keyword or a password in the URI is refused; libpq's own environment and
// files (PGPASSFILE, ~/.pgpass, PGSERVICEFILE, PGHOST...) work as they always do.
//
// Every session is read-only (default_transaction_read_only) and speaks UTF-8 (but on a
// SQL_ASCII database, whose bytes the server never checked, it takes them as they are:
// ReadsUncheckedBytes), with the
// text forms the values are read in: ISO dates, shortest exact floats, hex bytea, money
// in the C locale, and no synchronized scans (a statement run again in one snapshot sees
// its rows in the same order). The session's time zone is left as libpq and the server
// set it.
//
// Waits: every wait for the server goes through a ServerWaiter (server_waits.h), so that
// none blocks for good. A connect ends at its deadline: the string's connect_timeout (or
// PGCONNECT_TIMEOUT's), else the alias's default. A peer that vanishes is noticed by TCP
// keepalives (idle 15 s, then 3 probes 5 s apart) and tcp_user_timeout (30 s of data
// unacknowledged), unless the string sets those itself. The connection's socket is
// non-blocking once it is made. A command given up (the waiter stopped, the user pressed
// キャンセル) sends the server a cancel request from a thread of its own (libpq's PQcancel
// waits for the server's answer, which a stopped server never gives) and shuts the socket:
// the connection is lost then (ConnectionLost), and nothing it still owes can be taken
// for the result of a later command.

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/postgresql/server_waits.h"
#include "platform/query/query_engine.h"

namespace tableclip {

struct FinishConnection {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgConnection = std::unique_ptr<PGconn, FinishConnection>;
using PgResult = std::unique_ptr<PGresult, ClearResult>;

// Where the data lives: the alias that names it and its libpq connection string.
struct ServerTarget {
  std::u16string alias;
  std::string connection;
  // The deadline of a connect when neither the string nor the environment sets one.
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
};

// Throws EDatabaseError naming the alias when `target.connection` cannot be read as a
// connection string or holds a password.
void CheckConnectionString(const ServerTarget& target);

// A new read-only session, waited for through `waiter`. Throws EDatabaseError naming the
// alias and the server, with libpq's message, when the server cannot be reached (its
// deadline passed: "timeout expired"), refuses the login, has no such database, or fails
// to set the session up; "... への接続を取り消しました" when the waiter gives up.
PgConnection ConnectReadOnly(const ServerTarget& target, ServerWaiter& waiter);

// The results of the command in flight on `connection` (`sent`: what the PQsend... call
// that sent it returned), waited for through `waiter`: the last one, as PQexec gives it;
// null when nothing was sent (LibpqMessage says why). Throws EDatabaseError "...
// の応答を待つのを取り消しました" when the waiter gives up: the command is cancelled and
// the connection lost then.
PgResult AwaitResults(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                      int sent);
// A command (several statements allowed) run through `waiter`, as PQexec runs it.
PgResult Execute(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                 const std::string& command);
// One statement through the extended protocol, its rows in `result_format` (1: binary).
PgResult ExecuteOne(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                    const std::string& statement, int result_format = 0);

// The server and database of `connection` as errors name them: '/run/postgresql:5432/shop'.
std::u16string ServerName(PGconn* connection);

// The error of a wait for the server on `connection` that was given up: "...
// の応答を待つのを取り消しました".
EDatabaseError WaitGivenUp(const ServerTarget& target, PGconn* connection);

// libpq's `message` as the end of one of ours: after ": ", or in parentheses when it ends
// with a question mark, so that the error box adds no full stop after it.
std::u16string LibraryDetail(std::u16string_view message);

// libpq's message for the last failure of `connection` (or of `result` when given),
// without its trailing line break.
std::u16string LibpqMessage(PGconn* connection, const PGresult* result = nullptr);

// The error of a failed statement on the alias's server: the connection lost, permission
// denied, or the statement refused; "<what>" says what was being done when it is not one
// of those. libpq's message ends the text.
[[noreturn]] void ThrowServerError(const ServerTarget& target, PGconn* connection,
                                   const PGresult* result, std::u16string_view what);

// Whether the texts of `connection` are the database's bytes unchecked (a SQL_ASCII
// database), not UTF-8 the server made sure of: each byte that is not part of well-formed
// UTF-8 is then read as U+FFFD.
bool ReadsUncheckedBytes(PGconn* connection);

// Whether `connection` was lost (the server went away or ended the session).
bool ConnectionLost(PGconn* connection);

}  // namespace tableclip
