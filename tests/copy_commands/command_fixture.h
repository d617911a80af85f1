#pragma once

// A real SQLite table behind a TQuery, a grid stand-in over its data set and a
// clipboard that records what it is given: the copy commands need no Qt to be tested.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/wait.h"
#include "platform/clipboard.h"
#include "platform/engines/engine_factory.h"
#include "platform/grid.h"
#include "platform/query/query.h"
#include "tests/support/forwarding_engine.h"
#include "tests/support/test_database.h"
#include "tests/support/test_grid.h"

namespace tableclip::testing {

class RecordingClipboard : public Clipboard {
 public:
  void SetAsText(TextBuffer text) override {
    if (fail) throw EClipboardException(u"クリップボード テスト を開けません");
    this->text = std::string(text.view());
    ++writes;
  }
  std::string text = "former content";
  int writes = 0;
  bool fail = false;
};

// Records each step it hears of and asks to stop at step `stop_at` (1-based; 0: never).
class ScriptedProgress : public Wait {
 public:
  explicit ScriptedProgress(int stop_at = 0) : stop_at_(stop_at) {}
  struct Heard {
    std::int64_t done;
    std::int64_t total;
    bool operator==(const Heard&) const = default;
  };
  bool Waiting(const WaitState& state) override {
    heard.push_back({state.done, state.total});
    return static_cast<int>(heard.size()) != stop_at_;
  }
  void Done() noexcept override {}
  std::vector<Heard> heard;

 private:
  int stop_at_;
};

class NeverStop : public Wait {
 public:
  bool Waiting(const WaitState&) override { return true; }
  void Done() noexcept override {}
};

// The engine's field reads counted, record by record.
class CountingEngine : public ForwardingEngine {
 public:
  CountingEngine(std::unique_ptr<QueryEngine> engine, std::map<std::int64_t, int>& reads)
      : ForwardingEngine(std::move(engine)), reads_(reads) {}
  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    if (field == 0) ++reads_[rec_no];
    ForwardingEngine::AppendFieldText(rec_no, field, out);
  }

 private:
  std::map<std::int64_t, int>& reads_;
};

// Counts the field reads of each record and the notifications the grid would get.
// A copy to the end walks the records one by one (and so reads each through the
// engine's AppendFieldText) unless the table is opened with more copy threads.
class CountingQuery : public TQuery, public DataSetObserver {
 public:
  CountingQuery()
      : TQuery(u"Query1", WrappingFactory([this](std::unique_ptr<QueryEngine> engine) {
                 return std::make_unique<CountingEngine>(std::move(engine), reads);
               }),
               QuerySettings::FromEnvironment()) {
    AddObserver(this);
    SetCopyThreads(1);
  }
  ~CountingQuery() override { RemoveObserver(this); }
  void DataSetChanged(DataEvent) noexcept override { ++notifications; }
  std::map<std::int64_t, int> reads;
  int notifications = 0;
};

// A table file in an alias directory, opened the way the window opens it, with the grid
// and the clipboard a click needs.
struct OpenTable {
  // `make` writes the table file it is given.
  using Maker = std::function<void(const std::filesystem::path&)>;

  // `copy_threads` above 1: a copy to the end makes its text on that many threads, in
  // pieces of `piece_rows` records (TQuery::SetCopyThreads).
  explicit OpenTable(const std::string& sql, int visible_rows = 5, int copy_threads = 1,
                     int piece_rows = 1024)
      : OpenTable([&sql](const std::filesystem::path& file) { MakeDatabase(file, sql); },
                  visible_rows, copy_threads, piece_rows) {}
  OpenTable(const Maker& make, int visible_rows, int copy_threads = 1, int piece_rows = 1024) {
    make(data.path() / "customer.db");
    query.SetCopyThreads(copy_threads, piece_rows);
    query.SetAliasSettings(AliasTo(config, "DBDEMOS", data.path()));
    query.SetDatabaseName(u"DBDEMOS");
    query.SQL().Clear();
    query.SQL().Add(u"select * from customer.db");
    query.Open();
    source.SetDataSet(&query);
    grid.emplace(source, visible_rows);
  }

  TempDir data;
  TempDir config;
  CountingQuery query;
  TDataSource source;
  std::optional<TestGrid> grid;
  RecordingClipboard clipboard;
};

// A data set whose opening failed at start-up (it was never opened), behind a grid.
struct ClosedTable {
  ClosedTable() {
    source.SetDataSet(&query);
    grid.emplace(source, 5);
  }

  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  TDataSource source;
  std::optional<TestGrid> grid;
  RecordingClipboard clipboard;
};

// The SQL of a table of `count` records numbered from 1, with a second column naming
// them (CustNo 7 is named Co7).
inline std::string NumberedTable(int count) {
  return "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(20));"
         "WITH RECURSIVE n(i) AS (SELECT 1 WHERE " +
         std::to_string(count) + " > 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count) + ") INSERT INTO customer SELECT i, 'Co' || i FROM n;";
}

}  // namespace tableclip::testing
