// One copy to the end (SpeedButton2Click) from the first record, in a process of its own
// so that its peak RSS is the copy's, with the window's parts: a TQuery on the alias, the
// real grid offscreen (or the plain TestGrid) and the real Qt clipboard.
//
//   bench_copy_to_end --aliases FILE [--expect N] [--grid real|plain] [--save FILE]
//                     [--threads N]
//
// Prints one line of key=value: open_ms, click_ms (the whole click, clipboard hand-off
// included), click_cpu_ms (its CPU time), rss_before_kib, hwm_kib (peak RSS right after
// the click), records (CR LF outside quotes in the clipboard's text), complete (yes when
// that is N, the text ends with a record and starts with the generator's first CustNo),
// utf8_bytes (the text's size, UTF-8 as the clipboard serves it; --utf8 is still taken
// and changes nothing). --save writes the copied text to FILE, after the figures were
// taken, so that two copies can be compared byte for byte. --threads N copies on N threads
// (1: the single walk) instead of the process's cores. Exits 1 when the copy is not
// complete.

#include <time.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/proc_status.h"
#include "copy_commands/copy_commands.h"
#include "platform/display_choice/display_for_platform.h"
#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_clipboard.h"
#include "tests/support/test_grid.h"

namespace {

using namespace tableclip;
using Clock = std::chrono::steady_clock;

constexpr int kVisibleRows = 20;

// The window's click, never stopped.
class NoProgress : public Wait {
 public:
  bool Waiting(const WaitState&) override { return true; }
  void Done() noexcept override {}
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the process, user and system: steadier than the wall clock on a busy
// machine, and the page faults of the text's memory count in it.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Records of delimited text: CR LF outside quotes. A quoted field doubles its inner
// quotes, so toggling on every quote tracks whether a line break is inside a field.
long long CountRecords(const QByteArray& text) {
  long long records = 0;
  bool quoted = false;
  const char* p = text.constData();
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\n' && !quoted && i > 0 && p[i - 1] == '\r') {
      ++records;
    }
  }
  return records;
}

struct Options {
  std::string aliases;
  long long expect = -1;
  bool real_grid = true;
  std::string save;
  int threads = 0;  // the process's cores
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--aliases" && has_value) {
      o.aliases = argv[++i];
    } else if (arg == "--expect" && has_value) {
      o.expect = std::atoll(argv[++i]);
    } else if (arg == "--utf8") {
    } else if (arg == "--save" && has_value) {
      o.save = argv[++i];
    } else if (arg == "--threads" && has_value) {
      o.threads = std::atoi(argv[++i]);
    } else if (arg == "--grid" && has_value) {
      o.real_grid = std::strcmp(argv[++i], "plain") != 0;
    } else {
      std::fprintf(stderr,
                   "usage: bench_copy_to_end --aliases FILE [--expect N] "
                   "[--grid real|plain] [--save FILE] [--threads N]\n");
      std::exit(2);
    }
  }
  if (o.aliases.empty()) {
    std::fprintf(stderr, "bench_copy_to_end: --aliases is required\n");
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  QApplication app(argc, argv);

  TQuery query(u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment());
  query.SetAliasSettings(AliasSettings{options.aliases, {}});
  if (options.threads > 0) query.SetCopyThreads(options.threads);
  TDataSource source;
  source.SetDataSet(&query);

  std::unique_ptr<TDBGrid> real_grid;
  std::unique_ptr<tableclip::testing::TestGrid> plain_grid;
  GridView* grid = nullptr;
  if (options.real_grid) {
    real_grid = std::make_unique<TDBGrid>();
    real_grid->SetDataSource(&source);
    real_grid->SetOptions(real_grid->Options() - dgEditing + dgRowSelect);
    // Tall enough for the title row, kVisibleRows data rows and a scroll bar.
    real_grid->resize(800, (kVisibleRows + 3) * real_grid->RowHeight());
    real_grid->show();
    real_grid->resize(800, real_grid->height() + (kVisibleRows - real_grid->VisibleRowCount()) *
                                                     real_grid->RowHeight());
    grid = real_grid.get();
  }

  const auto open_start = Clock::now();
  query.SetDatabaseName(u"DBDEMOS");
  query.SQL().Clear();
  query.SQL().Add(u"select * from customer.db");
  query.Open();
  const auto open_end = Clock::now();
  if (!options.real_grid) {
    plain_grid = std::make_unique<tableclip::testing::TestGrid>(source, kVisibleRows);
    grid = plain_grid.get();
  }
  QApplication::processEvents();

  QtClipboard clipboard(DisplayForPlatform());
  const long rss_before = bench::StatusKib("VmRSS");
  const double cpu_start = CpuMs();
  const auto click_start = Clock::now();
  // The overload with a progress is called by name, so that the profile's collection,
  // which starts and stops at it, sees the whole walk however the compiler joined the two.
  NoProgress progress;
  SpeedButton2Click(*grid, clipboard, progress);
  const auto click_end = Clock::now();
  const double cpu_end = CpuMs();
  const long hwm = bench::StatusKib("VmHWM");

  // The bytes another program's paste of UTF8_STRING gets.
  const QByteArray text =
      QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain;charset=utf-8"));
  const long long records = CountRecords(text);
  const bool ends_with_record = text.endsWith("\r\n");
  const bool complete = ends_with_record && (options.expect < 0 || records == options.expect) &&
                        text.startsWith("1001\t");
  std::printf(
      "open_ms=%.1f click_ms=%.1f click_cpu_ms=%.1f rss_before_kib=%ld hwm_kib=%ld records=%lld "
      "complete=%s utf8_bytes=%lld grid=%s visible_rows=%d\n",
      Ms(open_end - open_start), Ms(click_end - click_start), cpu_end - cpu_start, rss_before, hwm,
      records, complete ? "yes" : "no", static_cast<long long>(text.size()),
      options.real_grid ? "real" : "plain", grid->VisibleRowCount());
  if (!options.save.empty()) {
    const QByteArray& utf8 = text;
    FILE* out = std::fopen(options.save.c_str(), "wb");
    if (!out || std::fwrite(utf8.constData(), 1, utf8.size(), out) != std::size_t(utf8.size()) ||
        std::fclose(out) != 0) {
      std::fprintf(stderr, "bench_copy_to_end: cannot write %s\n", options.save.c_str());
      return 1;
    }
  }
  return complete ? 0 : 1;
}
