#pragma once

// TQuery: a data set over the result of a SQL statement run on a database alias.
//
// The alias (aliases.h) names what the statement runs on: a directory of table files
// or a database on a server; its driver picks the engine that runs it (engine_factory.h),
// and the engine says what the statement may be and how the sources are read
// (sqlite_engine.h, postgresql_engine.h). Whatever the engine, the statement is one
// query and nothing may be written; the source is opened read-only.
//
// Open throws EDatabaseError, naming what is wrong, when the alias is unknown or what it
// names cannot be reached, and when the engine cannot open the source, rejects the
// statement or fails on its first row; the engine's own message ends the text where there
// is one ("SQL を実行できません: no such column: x"). The rows are read as they are
// needed; each read of the data set (data_set.h) sees one state of the source and holds
// nothing once it ends, so other programs may write to it between reads.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wait.h"
#include "platform/data/data_set.h"
#include "platform/query/aliases.h"
#include "platform/query/cache_limits.h"
#include "platform/query/query_engine.h"
#include "record_text/text_settings.h"

namespace tableclip {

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

// What a query reads beyond its statement, given by whoever makes it: where aliases are
// looked up and the regional settings of the field texts.
struct QuerySettings {
  AliasSettings aliases;
  std::shared_ptr<const TextSettings> text;  // never null

  // The environment's as it is now (AliasSettings::FromEnvironment,
  // TextSettings::FromEnvironment); throws as the latter.
  static QuerySettings FromEnvironment();
};

class TQuery : public TDataSet {
 public:
  // The engine of each Open made by `make_engine`: the program's is MakeQueryEngine
  // (engines/engine_factory.h), which picks the alias's driver's.
  TQuery(std::u16string name, QueryEngineFactory make_engine, QuerySettings settings);
  ~TQuery() override;

  const std::u16string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::u16string alias) { database_name_ = std::move(alias); }
  SqlText& SQL() { return sql_; }

  // Where aliases are looked up; the settings' unless set.
  void SetAliasSettings(AliasSettings settings) { alias_settings_ = std::move(settings); }
  // What the last Open's alias had to tell the user (AliasTarget::stand_in_note), else empty.
  const std::u16string& AliasNote() const { return alias_note_; }

  // Size of the row cache's chunks and the bytes it may hold (cache_limits.h unless set);
  // takes effect at the next Open. Rows beyond the budget are read again on demand.
  void SetCacheLimits(int rows_per_chunk, std::size_t budget_bytes);
  // The threads of a copy to the end and the rows of each of its pieces (QueryRequest);
  // the machine's threads and 1024 rows unless set. Takes effect at the next Open.
  void SetCopyThreads(int threads, int piece_rows = 1024) {
    copy_threads_ = threads;
    copy_piece_rows_ = piece_rows;
  }

  // Where a server engine's waits for its server are shown and given up (base/wait.h);
  // none unless set. `wait` outlives the query; takes effect at the next Open. While it is
  // told of a wait, the data set's controls count as disabled.
  void SetServerWait(Wait* wait) { server_wait_ = wait; }

 protected:
  // The engine of the alias's driver for the query's statement and settings.
  std::unique_ptr<RecordSource> MakeSource() override;

 private:
  QueryEngineFactory make_engine_;
  std::u16string database_name_;
  SqlText sql_;
  AliasSettings alias_settings_;
  std::u16string alias_note_;
  int cache_rows_per_chunk_ = kDefaultRowsPerChunk;
  std::size_t cache_budget_bytes_ = kDefaultCacheBudgetBytes;
  int copy_threads_ = 0;
  int copy_piece_rows_ = 1024;
  std::shared_ptr<const TextSettings> text_settings_;  // never null
  Wait* server_wait_ = nullptr;
  class ControlsHeldWait;
  std::unique_ptr<ControlsHeldWait> held_wait_;  // the engine's view of server_wait_
};

}  // namespace tableclip
