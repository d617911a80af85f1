/*
 * Gives the PostgreSQL tests their connection strings and runs their set-up SQL. Connection
 * strings are built on ServerSocketDir; ScratchSchema and TerminateBackend work through AdminRun,
 * which opens a connection of its own for each call. A failure in any of these steps aborts the
 * process instead of failing a single test.
 */
#include "tests/postgresql/test_server.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tableclip::testing {
namespace {

[[noreturn]] void Abort(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

}  // namespace

const std::string& ServerSocketDir() {
  // Runs once, on the first call, so the variables below are cleared before ServerConnection
  // returns its first string.
  static const std::string dir = [] {
    const char* value = std::getenv("TABLECLIP_PG_DIR");
    if (!value || !*value) {
      Abort(
          "TABLECLIP_PG_DIR is not set: run these tests through ctest, which starts the "
          "PostgreSQL test server (tests/postgresql/test_server.sh)");
    }
    // The caller's own libpq settings would change what the tests connect to.
    for (const char* name : {"PGPASSWORD", "PGSERVICE", "PGSERVICEFILE", "PGOPTIONS", "PGTZ",
                             "PGPASSFILE", "PGCONNECT_TIMEOUT", "PGSSLMODE"}) {
      unsetenv(name);
    }
    return std::string(value);
  }();
  return dir;
}

std::string ServerConnection(std::string_view user, std::string_view extra) {
  std::string connection = "host=" + ServerSocketDir() + " port=5432 dbname=tableclip_test user=";
  connection += user;
  // Comes last because libpq lets a later keyword win: the dbname from AdminRun replaces
  // tableclip_test.
  if (!extra.empty()) connection += " " + std::string(extra);
  return connection;
}

void AdminRun(std::string_view sql, std::string_view database) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
      PQconnectdb(ServerConnection("tableclip_admin", "dbname=" + std::string(database)).c_str()),
      &PQfinish);
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    Abort("admin connection: " + std::string(PQerrorMessage(connection.get())));
  }
  PGresult* result = PQexec(connection.get(), std::string(sql).c_str());
  const ExecStatusType status = PQresultStatus(result);
  // Copied, since PQclear frees the text along with the result.
  const std::string message = PQresultErrorMessage(result);
  PQclear(result);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    Abort("admin SQL failed: " + message + "\n" + std::string(sql));
  }
}

void TerminateBackend(int pid) {
  // The second argument makes the server wait up to 10000 ms for the process to end.
  AdminRun("SELECT pg_terminate_backend(" + std::to_string(pid) + ", 10000)");
}

ScratchSchema::ScratchSchema(std::string name, std::string_view sql) : name_(std::move(name)) {
  // The name goes in unquoted, so it must be a plain identifier. The grant on all tables covers
  // only tables that exist by then, hence its place after `sql`.
  AdminRun("DROP SCHEMA IF EXISTS " + name_ + " CASCADE; CREATE SCHEMA " + name_ +
           "; SET search_path = " + name_ + "; " + std::string(sql) + "; GRANT USAGE ON SCHEMA " +
           name_ +
           " TO reader, clerk; GRANT SELECT ON ALL TABLES "
           "IN SCHEMA " +
           name_ + " TO reader, clerk");
}

ScratchSchema::~ScratchSchema() { AdminRun("DROP SCHEMA IF EXISTS " + name_ + " CASCADE"); }

std::string ScratchSchema::Connection() const {
  return ServerConnection("reader", "options='-c search_path=" + name_ + "'");
}

}  // namespace tableclip::testing
