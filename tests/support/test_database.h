#pragma once

// Helpers for tests that need real SQLite files and an alias pointing at them.

#include <filesystem>
#include <string>

#include "platform/data/data_set.h"
#include "platform/query/aliases.h"

namespace tableclip::testing {

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Creates the SQLite database `file` and runs `sql` (several statements) on it.
// Aborts the test binary with the SQLite message on failure.
void MakeDatabase(const std::filesystem::path& file, const std::string& sql);

// Alias settings whose config file (written here) maps `alias` to `directory`.
AliasSettings AliasTo(const TempDir& config_dir, const std::string& alias,
                      const std::filesystem::path& directory);

// Every field of every record from the current one on, "a|b" per record, records joined
// by "; "; the data set is left past its last record.
std::string RowsText(TDataSet& data_set);

}  // namespace tableclip::testing
