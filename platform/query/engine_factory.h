#pragma once

// The factory of query engines: the engine an alias's driver picks, SQLite over its
// directory of table files or the server its connection string names.
//
// TQuery calls a factory it is given, MakeQueryEngine unless told otherwise. That one is
// declared here and defined by target platform_engines (engine_factory.cpp), the one
// target that knows every engine, so that platform_query links neither: whoever makes a
// TQuery on the default factory links platform_engines. The default is an argument, taken
// where the query is made, so that the reference is the maker's and a static library
// link finds it without any registration at start-up.

#include <functional>
#include <memory>

#include "platform/query/aliases.h"
#include "platform/query/query_engine.h"

namespace tableclip {

using QueryEngineFactory =
    std::function<std::unique_ptr<QueryEngine>(AliasTarget::Driver, QueryRequest)>;

// The engine of `driver` for `request`; it opens nothing yet (QueryEngine::Open does).
std::unique_ptr<QueryEngine> MakeQueryEngine(AliasTarget::Driver driver, QueryRequest request);

}  // namespace tableclip
