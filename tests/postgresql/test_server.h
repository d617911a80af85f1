#pragma once

// The throw-away server of the tests (test_server.sh), which ctest starts before them and
// names in TABLECLIP_PG_DIR: its socket directory. The tests connect as the role reader;
// the admin makes what a test needs in a schema of the test's own.

#include <libpq-fe.h>

#include <string>
#include <string_view>

namespace tableclip::testing {

// The socket directory; fails the whole test binary, saying why, when ctest's server is
// not there.
const std::string& ServerSocketDir();

// A connection string for `user` on the test database, followed by `extra`.
std::string ServerConnection(std::string_view user = "reader", std::string_view extra = "");

// Runs `sql` (several statements) as the admin on `database`; aborts with the server's
// message on failure.
void AdminRun(std::string_view sql, std::string_view database = "tableclip_test");

// The backend of `pid` ended by the admin, as when the server goes away.
void TerminateBackend(int pid);

// A schema made afresh for one test and removed after it, in which `sql` has made the
// tables; the role reader may read them.
class ScratchSchema {
 public:
  ScratchSchema(std::string name, std::string_view sql);
  ~ScratchSchema();
  ScratchSchema(const ScratchSchema&) = delete;
  ScratchSchema& operator=(const ScratchSchema&) = delete;

  const std::string& name() const { return name_; }
  // The reader's connection string with this schema as its search path.
  std::string Connection() const;

 private:
  std::string name_;
};

}  // namespace tableclip::testing
