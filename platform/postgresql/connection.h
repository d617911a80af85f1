#pragma once

// A libpq connection to the server an alias names, set up for reading only.
//
// The alias's `connection` is a libpq connection string (keyword/value or URI). A
// password is never taken from it: the alias file is no place for a secret, so a
// `password` keyword or a password in the URI is refused; libpq's own environment and
// files (PGPASSFILE, ~/.pgpass, PGSERVICEFILE, PGHOST...) work as they always do.
//
// Every session is read-only (default_transaction_read_only) and speaks UTF-8, with the
// text forms the values are read in: ISO dates, shortest exact floats, hex bytea, money
// in the C locale, and no synchronized scans (a statement run again in one snapshot sees
// its rows in the same order). The session's time zone is left as libpq and the server
// set it.

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>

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
};

// Throws EDatabaseError naming the alias when `target.connection` cannot be read as a
// connection string or holds a password.
void CheckConnectionString(const ServerTarget& target);

// A new read-only session. Throws EDatabaseError naming the alias and the server, with
// libpq's message, when the server cannot be reached, refuses the login, has no such
// database, or fails to set the session up.
PgConnection ConnectReadOnly(const ServerTarget& target);

// The server and database of `connection` as errors name them: '/run/postgresql:5432/shop'.
std::u16string ServerName(PGconn* connection);

// libpq's message for the last failure of `connection` (or of `result` when given),
// without its trailing line break.
std::u16string LibpqMessage(PGconn* connection, const PGresult* result = nullptr);

// The error of a failed statement on the alias's server: the connection lost, permission
// denied, or the statement refused; "<what>" says what was being done when it is not one
// of those. libpq's message ends the text.
[[noreturn]] void ThrowServerError(const ServerTarget& target, PGconn* connection,
                                   const PGresult* result, std::u16string_view what);

// Whether `connection` was lost (the server went away or ended the session).
bool ConnectionLost(PGconn* connection);

}  // namespace tableclip
