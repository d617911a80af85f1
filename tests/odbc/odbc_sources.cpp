/*
 * Prepares the data sources the ODBC tests read and gives the tests two ways in. Connection
 * strings for the reader are only built here and handed to the caller, while the writing
 * connections are opened here through the raw ODBC calls and kept for the life of the process.
 * Both ways first write a private driver manager configuration and point the environment at it,
 * which has to happen before the driver manager reads its settings. Tables reach a server by
 * reading a SQLite file row by row and sending the rows as INSERT statements over the writing
 * connection. Failures in this setup end the process instead of being returned.
 */
#include "tests/odbc/odbc_sources.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/base/utf8_path.h"
#include "platform/odbc/odbc_api.h"
#include "platform/odbc/odbc_connection.h"
#include "record_text/utf.h"
#include "tests/support/environment.h"

namespace tableclip::testing {
namespace {

namespace fs = std::filesystem;

// Never returns, so callers go on as if the step before had succeeded and carry no error path of
// their own.
[[noreturn]] void Abort(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

struct Driver {
  const char* name;     // as the tests' odbcinst.ini registers it
  const char* library;  // in the system's ODBC driver directory
  const char* package;
};

// The enumerator's value is the index, so the rows must stand in the order in which Source
// declares its sources.
const Driver& DriverOf(Source source) {
  static const Driver drivers[] = {
      {"MariaDB Test", "libmaodbc.so", "odbc-mariadb"},
      {"PostgreSQL Test", "psqlodbcw.so", "odbc-postgresql"},
      {"SQLite3 Test", "libsqlite3odbc.so", "libsqliteodbc"},
  };
  return drivers[static_cast<int>(source)];
}

// An unset variable and an empty one look the same to the callers.
std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string MariaDbSocket() { return EnvironmentValue("TABLECLIP_MY_DIR") + "/socket"; }

// The tests' own driver manager settings, written once before any ODBC call.
const fs::path& ConfigDir() {
  // The initializer of a static runs once, even with several threads calling. The TempDir is never
  // deleted, so its destructor does not run at exit while drivers may still be in use.
  static const TempDir* dir = [] {
    auto* made = new TempDir();
    {
      // The inner block closes the stream, so the driver list is on disk before the variables
      // below point at it.
      std::ofstream drivers(made->path() / "odbcinst.ini");
      for (const Source source : {Source::kMariaDb, Source::kPostgresql, Source::kSqlite}) {
        const Driver& driver = DriverOf(source);
        drivers << "[" << driver.name << "]\nDriver = " << TABLECLIP_ODBC_DRIVER_DIR << "/"
                << driver.library << "\n\n";
      }
    }
    // The DSN carries the user, as a user's own would carry the credentials.
    std::ofstream(made->path() / "odbc.ini")
        << "[shop_mariadb]\nDriver = MariaDB Test\nSOCKET = " << MariaDbSocket()
        << "\nDATABASE = tableclip_test\nUSER = reader\n";
    // The last argument replaces a value already set, so the machine's own ODBC settings do not
    // decide which drivers the tests load.
    setenv("ODBCSYSINI", Utf8FromPath(made->path()).c_str(), 1);
    setenv("ODBCINI", Utf8FromPath(made->path() / "odbc.ini").c_str(), 1);
    return made;
  }();
  return dir->path();
}

// `file` means something different for each source: MariaDB ignores it, PostgreSQL takes it as a
// database name with tableclip_odbc when it is empty, and SQLite takes it as the path of the
// database.
std::string AdminConnection(Source source, const fs::path& file) {
  switch (source) {
    case Source::kMariaDb:
      return "Driver={MariaDB Test};SOCKET=" + MariaDbSocket() +
             ";DATABASE=tableclip_test;UID=root";
    case Source::kPostgresql:
      return "Driver={PostgreSQL Test};Servername=" + EnvironmentValue("TABLECLIP_PG_DIR") +
             ";Port=5432;Database=" + (file.empty() ? "tableclip_odbc" : file.string()) +
             ";Username=tableclip_admin";
    case Source::kSqlite:
      return "Driver={SQLite3 Test};Database=" + Utf8FromPath(file);
  }
  return {};
}

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  return Utf16ToUtf8(DiagnosticText(DiagnosticsOf(type, handle)));
}

// A writing connection, autocommit on; one per source (SQLite: per file), kept.
SQLHDBC AdminHandle(Source source, const fs::path& file) {
  // Held through the lookup and the connecting, so two threads asking for the same source cannot
  // both open a connection.
  static std::mutex mutex;
  static std::map<std::string, SQLHDBC> connections;
  static SQLHENV environment = [] {
    ConfigDir();
    SQLHENV env = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // ODBC wants the version declared before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return env;
  }();
  const std::string text = AdminConnection(source, file);
  std::lock_guard lock(mutex);
  // The whole connection string is the key, so each SQLite file or PostgreSQL database gets a
  // connection of its own.
  if (const auto found = connections.find(text); found != connections.end()) return found->second;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_DBC, environment, &dbc);
  std::u16string wide = Utf8ToUtf16(text);
  if (!Succeeded(SQLDriverConnectW(dbc, nullptr, WideArgument(wide),
                                   static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT))) {
    Abort("admin connection " + text + ": " + Diagnostics(SQL_HANDLE_DBC, dbc));
  }
  connections.emplace(text, dbc);
  if (source == Source::kMariaDb) {
    // Quotes are doubled in the tests' literals, never escaped.
    SQLHSTMT statement = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement);
    // CONCAT keeps the modes already on. With this one added a backslash is an ordinary character,
    // which Literal relies on since it doubles quotes only. The setting belongs to the session, so
    // once per new connection is enough.
    std::u16string mode = u"SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')";
    SQLExecDirectW(statement, WideArgument(mode), static_cast<SQLINTEGER>(mode.size()));
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
  }
  return dbc;
}

// `text` as a string literal of SQL.
std::string Literal(std::string_view text) {
  // For example, it's becomes 'it''s'.
  std::string literal = "'";
  for (const char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

}  // namespace

const char* SourceName(Source source) {
  switch (source) {
    case Source::kMariaDb:
      return "MariaDB";
    case Source::kPostgresql:
      return "PostgreSQL";
    case Source::kSqlite:
      return "SQLite";
  }
  return "";
}

// An empty result means the source can be used; otherwise the text is the reason to skip. A
// missing driver or MariaDB socket skips, but an unset PostgreSQL directory aborts. Calling it
// also puts the tests' driver manager settings in place, and some tests call it for that alone.
std::string MissingFor(Source source) {
  ConfigDir();
  const Driver& driver = DriverOf(source);
  if (!fs::exists(fs::path(TABLECLIP_ODBC_DRIVER_DIR) / driver.library)) {
    return std::string("the ODBC driver ") + driver.library + " is not installed (Debian package " +
           driver.package + ")";
  }
  if (source == Source::kMariaDb && !fs::exists(MariaDbSocket())) {
    return "no MariaDB test server (packages mariadb-server and mariadb-client)";
  }
  if (source == Source::kPostgresql && EnvironmentValue("TABLECLIP_PG_DIR").empty()) {
    Abort("TABLECLIP_PG_DIR is not set: run these tests through ctest");
  }
  return {};
}

// For MariaDB the DSN already names reader, so UID is added for other users only: goner gives
// "DSN=shop_mariadb;UID=goner;". `file` counts for SQLite alone, and `extra` goes last, as it
// stands.
std::string ReaderConnection(Source source, std::string_view extra, const fs::path& file,
                             std::string_view user) {
  ConfigDir();
  std::string connection;
  switch (source) {
    case Source::kMariaDb:
      connection = user == "reader" ? "DSN=shop_mariadb;"
                                    : "DSN=shop_mariadb;UID=" + std::string(user) + ";";
      break;
    case Source::kPostgresql:
      connection = "Driver={PostgreSQL Test};Servername=" + EnvironmentValue("TABLECLIP_PG_DIR") +
                   ";Port=5432;Database=tableclip_odbc;Username=" + std::string(user) +
                   // Booleans as booleans, and no savepoint around each statement, which
                   // would keep a read from handing its snapshot to the count.
                   ";BoolsAsChar=0;Protocol=7.4-1;";
      break;
    case Source::kSqlite:
      connection = "Driver={SQLite3 Test};Database=" + Utf8FromPath(file) + ";";
      break;
  }
  return connection + std::string(extra);
}

void AdminRun(Source source, const std::string& sql, const fs::path& file) {
  SQLHDBC dbc = AdminHandle(source, file);
  SQLHSTMT statement = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement);
  std::u16string wide = Utf8ToUtf16(sql);
  const SQLRETURN code =
      SQLExecDirectW(statement, WideArgument(wide), static_cast<SQLINTEGER>(wide.size()));
  // ODBC 3 returns SQL_NO_DATA for an UPDATE or DELETE that touched no row, which is no failure
  // here.
  if (!Succeeded(code) && code != SQL_NO_DATA) {
    Abort("admin SQL failed: " + Diagnostics(SQL_HANDLE_STMT, statement) + "\n" + sql);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

// Gives the first column of each row as text. A NULL has a negative length and comes back as an
// empty string, like an empty value. The buffer holds 255 bytes and the terminator, so it suits
// short values such as counts and ids.
std::vector<std::string> AdminQuery(Source source, const std::string& sql) {
  SQLHDBC dbc = AdminHandle(source, {});
  SQLHSTMT statement = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement);
  std::u16string wide = Utf8ToUtf16(sql);
  if (!Succeeded(
          SQLExecDirectW(statement, WideArgument(wide), static_cast<SQLINTEGER>(wide.size())))) {
    Abort("admin SQL failed: " + Diagnostics(SQL_HANDLE_STMT, statement) + "\n" + sql);
  }
  std::vector<std::string> values;
  while (Succeeded(SQLFetch(statement))) {
    char value[256] = {};
    SQLLEN length = 0;
    SQLGetData(statement, 1, SQL_C_CHAR, value, sizeof value, &length);
    values.emplace_back(length > 0 ? value : "");
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
  return values;
}

// Replaces the table with the rows of the table of the same name in `from`. The grants follow the
// CREATE because PostgreSQL drops a table's privileges along with the table.
void LoadTable(Source source, const std::string& table, const std::string& ddl,
               const fs::path& from) {
  AdminRun(source, "DROP TABLE IF EXISTS " + table);
  AdminRun(source, "CREATE TABLE " + table + " (" + ddl + ")");
  if (source == Source::kMariaDb) {
    AdminRun(source,
             "GRANT SELECT ON tableclip_test." + table + " TO reader@localhost, goner@localhost");
  } else if (source == Source::kPostgresql) {
    AdminRun(source, "GRANT SELECT ON " + table + " TO reader, goner");
  }
  sqlite3* db = nullptr;
  sqlite3_open_v2(Utf8FromPath(from).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* rows = nullptr;
  // The order of rowid makes the rows go in as the file holds them.
  if (sqlite3_prepare_v2(db, ("SELECT * FROM " + table + " ORDER BY rowid").c_str(), -1, &rows,
                         nullptr) != SQLITE_OK) {
    Abort("reading " + table + ": " + sqlite3_errmsg(db));
  }
  std::string insert;
  int in_insert = 0;
  // Does nothing without pending rows, so an empty table, or one of exactly 400 rows, sends no
  // empty statement at the end.
  const auto flush = [&] {
    if (in_insert > 0) AdminRun(source, insert);
    insert.clear();
    in_insert = 0;
  };
  while (sqlite3_step(rows) == SQLITE_ROW) {
    // The first row of a batch opens the statement and later ones extend it: INSERT INTO t VALUES
    // (1, 'a'), (2, NULL).
    insert += in_insert == 0 ? "INSERT INTO " + table + " VALUES (" : ", (";
    for (int i = 0; i < sqlite3_column_count(rows); ++i) {
      if (i > 0) insert += ", ";
      switch (sqlite3_column_type(rows, i)) {
        case SQLITE_NULL:
          insert += "NULL";
          break;
        case SQLITE_INTEGER:
          // PostgreSQL takes a boolean from a quoted 1 or 0 only; MariaDB's BIT needs a number.
          insert += source == Source::kPostgresql
                        ? Literal(std::to_string(sqlite3_column_int64(rows, i)))
                        : std::to_string(sqlite3_column_int64(rows, i));
          break;
        case SQLITE_FLOAT: {
          char digits[40];
          // Seventeen significant digits are enough for a double to be read back as the same
          // value.
          std::snprintf(digits, sizeof digits, "%.17g", sqlite3_column_double(rows, i));
          insert += digits;
          break;
        }
        default:
          insert += Literal(reinterpret_cast<const char*>(sqlite3_column_text(rows, i)));
          break;
      }
    }
    insert += ")";
    // Bounds the length of one statement: 450 rows go as 200, 200 and, by the call after the loop,
    // 50.
    if (++in_insert == 200) flush();
  }
  flush();
  sqlite3_finalize(rows);
  sqlite3_close(db);
}

// Checks only that the variable is set, not that the directory exists.
fs::path TableFiles() {
  const std::string dir = EnvironmentValue("TABLECLIP_ODBC_TABLES");
  if (dir.empty()) Abort("TABLECLIP_ODBC_TABLES is not set: run these tests through ctest");
  return dir;
}

}  // namespace tableclip::testing
