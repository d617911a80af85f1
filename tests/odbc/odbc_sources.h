#pragma once

// The data sources of the ODBC tests: the drivers registered in an odbcinst.ini and
// odbc.ini of the tests' own (ODBCSYSINI, ODBCINI; never the system's), the throw-away
// MariaDB server that ctest starts (mariadb_server.sh, TABLECLIP_MY_DIR), the PostgreSQL
// one of the server tests (TABLECLIP_PG_DIR; its database tableclip_odbc), and SQLite
// files. The tests read as a user that may only read; the admin connection writes what a
// test needs.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/connection_alias.h"
#include "tests/support/test_database.h"

namespace tableclip::testing {

enum class Source { kMariaDb, kPostgresql, kSqlite };

const char* SourceName(Source source);

// What is missing to test `source` here (the driver's or the server's package), or empty.
// Sets the driver manager up first.
std::string MissingFor(Source source);

// The connection string of the reading user on `source`, with `extra` ("KEY=value;")
// after it; for SQLite, of the file `file`. `user` is another user that may read the
// tables, for a test that ends its sessions from outside (goner).
std::string ReaderConnection(Source source, std::string_view extra = "",
                             const std::filesystem::path& file = {},
                             std::string_view user = "reader");

// The directory of the tables' SQLite files (customer.db, kinds.db), which the fixture
// odbc_tables (load_tables.cpp) made and loaded into each server (TABLECLIP_ODBC_TABLES).
std::filesystem::path TableFiles();

// Runs `sql` (one statement) as the admin on `source` (SQLite: on `file`); aborts with the
// driver's message on failure.
void AdminRun(Source source, const std::string& sql, const std::filesystem::path& file = {});

// The first column of each row of `sql` run as the admin on `source`.
std::vector<std::string> AdminQuery(Source source, const std::string& sql);

// Makes table `table` on `source` with `ddl` (the column list) and copies into it the rows
// of the table of the same name in the SQLite file `from`, value by value; the reader
// may read it.
void LoadTable(Source source, const std::string& table, const std::string& ddl,
               const std::filesystem::path& from);

// The alias SHOP on `connection` through ODBC, and the TQuerys on it.
struct OdbcAlias : ConnectionAlias {
  explicit OdbcAlias(const std::string& connection) : ConnectionAlias("odbc", connection) {}
};

}  // namespace tableclip::testing
