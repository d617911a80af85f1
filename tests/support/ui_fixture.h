#pragma once

// What the window tests share: a small customer table written by the test and the alias
// DBDEMOS pointing at it (or at a missing directory) through $XDG_CONFIG_HOME.

#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_database.h"

namespace tableclip::testing {

// Sets $XDG_CONFIG_HOME (Windows: %APPDATA%) to a fresh directory whose tableclip/aliases.ini maps
// DBDEMOS to `directory`; the former value comes back with the object.
// An alias file of the text given instead, through the same variable.
struct AliasFileText {
  std::string text;
};
class DbdemosAlias {
 public:
  explicit DbdemosAlias(const std::filesystem::path& directory);
  explicit DbdemosAlias(const AliasFileText& file);
  std::filesystem::path File() const { return config_.path() / "tableclip" / "aliases.ini"; }
  ~DbdemosAlias();
  DbdemosAlias(const DbdemosAlias&) = delete;
  DbdemosAlias& operator=(const DbdemosAlias&) = delete;

 private:
  TempDir config_;
  bool had_value_;
  QByteArray former_;
};

// SQL that creates table `customer` with the columns CustNo INTEGER, Company VARCHAR(30),
// City VARCHAR(20) and Notes TEXT, and `rows` records numbered from 1: CustNo 1000 + n,
// Company "Company n", City "仙台" for odd n and NULL for even n, Notes "n".
std::string NumberedCustomers(int rows);

// The error boxes the application shows while the object lives.
class ErrorBoxes {
 public:
  // `modal`: each box, like the real one, processes the pending events before it is
  // "closed", instead of returning at once.
  explicit ErrorBoxes(bool modal = false);
  ~ErrorBoxes();
  struct Box {
    QString caption;
    QString text;
  };
  const std::vector<Box>& Shown() const { return shown_; }

 private:
  std::vector<Box> shown_;
};

}  // namespace tableclip::testing
