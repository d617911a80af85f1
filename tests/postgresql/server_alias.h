#pragma once

// The alias SHOP of the server tests, on the test server (test_server.h) through its
// libpq connection string.

#include <string>

#include "tests/support/connection_alias.h"

namespace tableclip::testing {

struct ServerAlias : ConnectionAlias {
  explicit ServerAlias(const std::string& connection) : ConnectionAlias("postgresql", connection) {}
};

}  // namespace tableclip::testing
