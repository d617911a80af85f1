#pragma once

// The alias SHOP of the server tests: an aliases.ini of its own, in a temporary directory,
// that names a server through a driver and a connection string, and the TQuerys on it.
// Header only: the tests that use it link the engines (platform_engines).

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "tests/support/test_database.h"

namespace tableclip::testing {

struct ConnectionAlias {
  TempDir config;
  AliasSettings settings;

  // SHOP with `driver` ("postgresql", "odbc") on `connection`.
  ConnectionAlias(std::string_view driver, const std::string& connection) {
    settings.config_file = config.path() / "aliases.ini";
    std::ofstream(settings.config_file)
        << "[SHOP]\ndriver = " << driver << "\nconnection = " << connection << "\n";
  }
  // A TQuery on SHOP for `sql`, its cache of `rows_per_chunk`-row chunks up to 64 MiB.
  std::unique_ptr<TQuery> Query(const std::u16string& sql, int rows_per_chunk = 1024) const {
    auto query =
        std::make_unique<TQuery>(u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment());
    query->SetAliasSettings(settings);
    query->SetDatabaseName(u"SHOP");
    query->SQL().Add(sql);
    query->SetCacheLimits(rows_per_chunk, std::size_t{64} << 20);
    return query;
  }
};

}  // namespace tableclip::testing
