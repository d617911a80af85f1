#pragma once

// TQuery: a data set over the result of a SQL statement run on a database alias.
//
// The alias names a directory of SQLite table files (aliases.h). A table reference in
// the statement written as a file name (`customer.db`, or quoted `"my table.db"`) names
// that file in the alias's directory; the table meant is the one named after the file's
// stem, or the file's only table. The rest of the statement is SQLite's. The file is
// opened read-only: nothing is ever written to it or its directory.
//
// Statement: one query (SELECT, WITH, VALUES); anything else is refused. Several table
// files may appear in it; a statement without one runs on an empty database.
//
// Open throws EDatabaseError, naming what is wrong, when the alias is unknown or its
// directory missing; when a table file name holds a path separator or starts with '.';
// when a table file is missing, is no SQLite database or is damaged, is locked by a
// writer, or holds several tables and none named after it; and when SQLite rejects the
// statement or fails on its first row. SQLite's own message ends the text where there is
// one ("SQL を実行できません: no such column: x"). The rows are read as they are needed;
// each read of the data set (data_set.h) sees one state of the files and holds nothing
// once it ends, so other programs may write to them between reads (sqlite_engine.h).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/data_set.h"
#include "platform/sqlite/aliases.h"
#include "record_text/text_settings.h"

namespace tableclip {

class QueryEngine;

// The lines of a query's SQL text.
class SqlText {
 public:
  void Clear() { lines_.clear(); }
  void Add(std::u16string line) { lines_.push_back(std::move(line)); }
  int Count() const { return static_cast<int>(lines_.size()); }
  // The lines joined with line breaks.
  std::u16string Text() const;

 private:
  std::vector<std::u16string> lines_;
};

class TQuery : public TDataSet {
 public:
  explicit TQuery(std::u16string name = u"Query1");
  ~TQuery() override;

  const std::u16string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::u16string alias) { database_name_ = std::move(alias); }
  SqlText& SQL() { return sql_; }

  // Where aliases are looked up; AliasSettings::FromEnvironment() unless set.
  void SetAliasSettings(AliasSettings settings) { alias_settings_ = std::move(settings); }

  // The regional settings of the field texts; the environment's (TextSettings::
  // FromEnvironment) unless set. Takes effect at the next Open.
  void SetTextSettings(std::shared_ptr<const TextSettings> settings) {
    text_settings_ = std::move(settings);
  }

  // Size of the row cache's chunks and the bytes it may hold (1024 rows, 64 MiB unless
  // set); takes effect at the next Open. Rows beyond the budget are read again on demand.
  void SetCacheLimits(int rows_per_chunk, std::size_t budget_bytes);
  // The threads of a copy to the end and the rows of each of its pieces (QueryRequest);
  // the machine's threads and 1024 rows unless set. Takes effect at the next Open.
  void SetCopyThreads(int threads, int piece_rows = 1024) {
    copy_threads_ = threads;
    copy_piece_rows_ = piece_rows;
  }

 protected:
  std::vector<FieldDef> DoOpen() override;
  void DoClose() noexcept override;
  bool DoBeginRead() override;
  void DoEndRead() noexcept override;
  bool DoFetch(std::int64_t rec_no) override;
  // Counted in the background, on a connection of the engine's own (sqlite_engine.h).
  std::int64_t DoRecordCount() override;
  void DoAppendFieldText(std::int64_t rec_no, int field, std::string& out) override;
  bool DoAppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, char delimiter,
                         const PieceTaker& take) override;

 private:
  std::u16string database_name_;
  SqlText sql_;
  AliasSettings alias_settings_ = AliasSettings::FromEnvironment();
  int cache_rows_per_chunk_ = 1024;
  std::size_t cache_budget_bytes_ = std::size_t{64} << 20;
  int copy_threads_ = 0;
  int copy_piece_rows_ = 1024;
  std::shared_ptr<const TextSettings> text_settings_;
  std::unique_ptr<QueryEngine> engine_;  // while open
};

}  // namespace tableclip
