// The current-row copies (SpeedButton1Click tab-separated, SpeedButton3Click
// comma-separated) on the table the alias names, at the first record and at a record far
// down. Run once on a large table and once on a small one: the times should match, since
// a current-row copy reads one record whatever the table's size.
//
//   bench_current_record --aliases FILE [--far RECNO] [Google Benchmark flags]
//
// --far (default 500000) is the record made current for the "far" cases; a table with
// fewer records uses its middle one. The clipboard keeps the text and does nothing else,
// so that the figure is the command's and the data set's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "copy_commands/copy_commands.h"
#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "tests/support/test_grid.h"

namespace {

using namespace tableclip;

class KeepingClipboard : public Clipboard {
 public:
  void SetAsText(TextBuffer text) override { text_ = std::move(text); }
  std::string_view Text() const { return text_.view(); }

 private:
  TextBuffer text_;
};

struct Table {
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  TDataSource source;
  std::unique_ptr<tableclip::testing::TestGrid> grid;
  std::int64_t far = 0;
};

std::unique_ptr<Table> table;

void Open(const std::string& aliases, std::int64_t far) {
  table = std::make_unique<Table>();
  table->query.SetAliasSettings(AliasSettings{aliases, {}});
  table->source.SetDataSet(&table->query);
  table->query.SetDatabaseName(u"DBDEMOS");
  table->query.SQL().Add(u"select * from customer.db");
  table->query.Open();
  table->grid = std::make_unique<tableclip::testing::TestGrid>(table->source, 20);
  // The record count is known only once the end has been met: find it when far is
  // past the end, and settle for the middle record.
  table->query.MoveBy(far - 1);
  if (table->query.Eof()) far = (table->query.RecNo() + 1) / 2;
  table->far = far;
  table->query.First();
}

template <CopyOutcome (*Click)(GridView&, Clipboard&, TitleLine)>
void Copy(benchmark::State& state, bool far) {
  if (far) {
    table->query.SetRecNo(table->far);
  } else {
    table->query.First();
  }
  KeepingClipboard clipboard;
  for (auto _ : state) {
    Click(*table->grid, clipboard, TitleLine::kNone);
    benchmark::DoNotOptimize(clipboard.Text().data());
  }
  state.counters["recno"] = static_cast<double>(table->query.RecNo());
}

void Register() {
  benchmark::RegisterBenchmark("SpeedButton1Click/first", Copy<SpeedButton1Click>, false);
  benchmark::RegisterBenchmark("SpeedButton1Click/far", Copy<SpeedButton1Click>, true);
  benchmark::RegisterBenchmark("SpeedButton3Click/first", Copy<SpeedButton3Click>, false);
  benchmark::RegisterBenchmark("SpeedButton3Click/far", Copy<SpeedButton3Click>, true);
}

}  // namespace

int main(int argc, char** argv) {
  std::string aliases;
  std::int64_t far = 500000;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--aliases") == 0 && i + 1 < argc) {
      aliases = argv[++i];
    } else if (std::strcmp(argv[i], "--far") == 0 && i + 1 < argc) {
      far = std::atoll(argv[++i]);
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (aliases.empty() || far < 1) {
    std::fprintf(stderr, "usage: bench_current_record --aliases FILE [--far RECNO] ...\n");
    return 2;
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  Open(aliases, far);
  Register();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  table.reset();
  return 0;
}
