#pragma once

// The factory of query engines: the engine an alias's driver picks, SQLite over its
// directory of table files, the PostgreSQL server or the ODBC data source its connection
// string names.
//
// TQuery calls the factory its maker hands it (query_engine.h's QueryEngineFactory); this
// one is the program's, the one place that knows every engine, so that the query layer
// and each engine link none of the others.

#include <functional>
#include <memory>

#include "platform/query/aliases.h"
#include "platform/query/query_engine.h"

namespace tableclip {

// The engine of `driver` for `request`; it opens nothing yet (QueryEngine::Open does).
std::unique_ptr<QueryEngine> MakeQueryEngine(AliasTarget::Driver driver, QueryRequest request);

}  // namespace tableclip
