// Jumps far into a table with the window's grid (offscreen): how long from the input to
// the grid having drawn the rows it jumped to. Each jump is timed on a freshly opened
// query, once its record count is known (the scroll bar spans the table), so nothing of
// the jump's rows was read before.
//
//   bench_jump --aliases FILE --count N
//
// Jumps: thumb_end (the thumb dragged to the bottom), thumb_middle (to the middle),
// ctrl_end (Ctrl+End). Prints one line of key=value: count_ms (from Open to the count
// being known), thumb_end_ms, thumb_middle_ms, ctrl_end_ms, and ok=yes when every jump
// made the record it should current (the last, one near the middle, the last). A count
// not known within 10 s leaves the thumb's figures out (nan). Exits 1 unless ok.

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "platform/ui/db_grid.h"

namespace {

using namespace tableclip;
using Clock = std::chrono::steady_clock;

constexpr int kVisibleRows = 20;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Grid {
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  TDataSource source;
  TDBGrid grid;

  explicit Grid(const std::string& aliases) {
    query.SetAliasSettings(AliasSettings{aliases, {}});
    query.SetDatabaseName(u"DBDEMOS");
    query.SQL().Add(u"select * from customer.db");
    source.SetDataSet(&query);
    grid.SetDataSource(&source);
    grid.SetOptions(grid.Options() - dgEditing + dgRowSelect);
    grid.resize(800, (kVisibleRows + 3) * grid.RowHeight());
    grid.show();
    grid.resize(800, grid.height() + (kVisibleRows - grid.VisibleRowCount()) * grid.RowHeight());
  }

  // Opens the query and waits until the scroll bar spans `count` records; the time taken,
  // or -1 when it does not within 10 s.
  double OpenAndCount(long long count) {
    query.Close();
    const auto start = Clock::now();
    query.Open();
    QScrollBar* bar = grid.verticalScrollBar();
    while (bar->maximum() != count - grid.VisibleRowCount()) {
      if (Clock::now() - start > std::chrono::seconds(10)) return -1;
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return Ms(Clock::now() - start);
  }

  // Times `jump` up to the grid having drawn the rows it shows.
  double Time(const std::function<void()>& jump) {
    const auto start = Clock::now();
    jump();
    grid.viewport()->repaint();
    return Ms(Clock::now() - start);
  }

  void DragThumbTo(int position) {
    QScrollBar* bar = grid.verticalScrollBar();
    bar->setSliderDown(true);
    bar->setSliderPosition(position);
    bar->setSliderDown(false);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string aliases;
  long long count = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--aliases") {
      aliases = argv[i + 1];
    } else if (arg == "--count") {
      count = std::atoll(argv[i + 1]);
    }
  }
  if (aliases.empty() || count < 2 * kVisibleRows) {
    std::fprintf(stderr, "usage: bench_jump --aliases FILE --count N (N >= %d)\n",
                 2 * kVisibleRows);
    return 2;
  }
  QApplication app(argc, argv);
  Grid g(aliases);
  bool ok = true;

  const double nan = std::nan("");
  const double count_ms = g.OpenAndCount(count);
  const bool counted = count_ms >= 0;
  double thumb_end_ms = nan;
  double thumb_middle_ms = nan;
  if (counted) {
    thumb_end_ms = g.Time([&] { g.DragThumbTo(g.grid.verticalScrollBar()->maximum()); });
    ok = ok && g.query.RecNo() == count;
    g.OpenAndCount(count);
    thumb_middle_ms = g.Time([&] { g.DragThumbTo(g.grid.verticalScrollBar()->maximum() / 2); });
    ok = ok && std::llabs(g.query.RecNo() - count / 2) <= kVisibleRows;
    g.OpenAndCount(count);
  } else {
    g.query.Close();
    g.query.Open();
  }
  const double ctrl_end_ms = g.Time([&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&g.grid, &press);
  });
  ok = ok && g.query.RecNo() == count;

  std::printf("count_ms=%.1f thumb_end_ms=%.1f thumb_middle_ms=%.1f ctrl_end_ms=%.1f ok=%s\n",
              counted ? count_ms : nan, thumb_end_ms, thumb_middle_ms, ctrl_end_ms,
              ok ? "yes" : "no");
  return ok ? 0 : 1;
}
