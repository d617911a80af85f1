/*
 * Maps an alias's driver to the maker of its engine and moves the request into it.
 */
#include "platform/engines/engine_factory.h"

#include "platform/odbc/odbc_engine.h"
#include "platform/postgresql/postgresql_engine.h"
#include "platform/sqlite/sqlite_engine.h"

namespace tableclip {

std::unique_ptr<QueryEngine> MakeQueryEngine(AliasTarget::Driver driver, QueryRequest request) {
  switch (driver) {
    case AliasTarget::Driver::kPostgresql:
      return MakePostgresqlEngine(std::move(request));
    case AliasTarget::Driver::kOdbc:
      return MakeOdbcEngine(std::move(request));
    case AliasTarget::Driver::kSqlite:
      // SQLite leaves the switch for the final return, which also gives every path a result.
      break;
  }
  return MakeSqliteEngine(std::move(request));
}

}  // namespace tableclip
