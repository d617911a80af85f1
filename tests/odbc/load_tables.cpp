// The tables of the ODBC tests, made once before them (the ctest fixture odbc_tables):
//
//   odbc_load_tables GEN_CUSTOMER DIR
//
// writes DIR/customer.db (the generated customers) and DIR/kinds.db (every kind, NULLs,
// quotes, line breaks, Japanese) and DIR/memos.db (texts longer than a block's buffer) and
// copies the tables, value by value, into the MariaDB
// test server (when it runs) and into the PostgreSQL one's database tableclip_odbc.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/odbc/odbc_sources.h"
#include "tests/odbc/test_tables.h"
#include "tests/support/test_database.h"

int main(int argc, char** argv) {
  using namespace tableclip::testing;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s GEN_CUSTOMER DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[2];
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string command = std::string(argv[1]) + " '" + dir.string() + "' " +
                              std::to_string(kCustomerRows) + " >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "%s failed\n", command.c_str());
    return 1;
  }
  MakeDatabase(dir / "kinds.db", kKindsSqlite);
  MakeDatabase(dir / "memos.db", kMemosSqlite);
  for (const Source source : {Source::kMariaDb, Source::kPostgresql}) {
    if (!MissingFor(source).empty()) continue;  // the tests say why they skip
    if (source == Source::kPostgresql) {
      AdminRun(source, "DROP DATABASE IF EXISTS tableclip_odbc WITH (FORCE)", "tableclip_test");
      AdminRun(source, "CREATE DATABASE tableclip_odbc", "tableclip_test");
      AdminRun(source,
               "DO $$BEGIN CREATE ROLE goner LOGIN; EXCEPTION WHEN duplicate_object "
               "THEN NULL; END$$");
    }
    LoadTable(source, "customer", kCustomerDdl, dir / "customer.db");
    LoadTable(source, "kinds", KindsDdl(source), dir / "kinds.db");
    LoadTable(source, "memos", kMemosDdl, dir / "memos.db");
  }
  std::printf("ODBC test tables in %s\n", dir.string().c_str());
  return 0;
}
