#include "copy_commands/copy_commands.h"

#include <cassert>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memory/memory_check.h"
#include "record_text/record_lines.h"
#include "record_text/string_lists.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// The copy to the end tells its progress every this many records, once another record
// is known to follow: often enough for a dialog to answer at once, rarely enough to cost
// nothing.
constexpr std::int64_t kRecordsPerStep = 1024;

// The window links the grid to its data source and the source to the query before any
// click can happen, and never unlinks them.
TDataSet& GridDataSet(GridView& grid) {
  TDataSource* const source = grid.DataSource();
  assert(source != nullptr && source->DataSet() != nullptr);
  return *source->DataSet();
}

// The data set's fields in their order, looked up once for a copy: a walk does not change
// them.
std::vector<const TField*> FieldsOf(TDataSet& data_set) {
  std::vector<const TField*> fields;
  for (int i = 0; i < data_set.FieldCount(); ++i) fields.push_back(&data_set.Fields(i));
  return fields;
}

void AppendCurrentRecord(const std::vector<const TField*>& fields, RecordLineWriter& line,
                         LineList& lines) {
  for (const TField* field : fields) {
    line.AddField([field](std::string& out) { field->AppendAsString(out); });
  }
  line.EndRecord(lines);
}

// The field names as the copy's first line, when the caller asks for them.
void AppendTitleLine(TDataSet& data_set, TitleLine titles, RecordLineWriter& line,
                     LineList& lines) {
  if (titles != TitleLine::kFieldNames) return;
  for (int i = 0; i < data_set.FieldCount(); ++i) {
    const std::u16string& name = data_set.Fields(i).FieldName();
    line.AddField([&name](std::string& out) { AppendUtf16AsUtf8(name, out); });
  }
  line.EndRecord(lines);
}

CopyOutcome CopyCurrentRecord(GridView& grid, Clipboard& clipboard, LineFormat format,
                              TitleLine titles) {
  TDataSet& data_set = GridDataSet(grid);
  // A data set whose opening failed has no current record: an empty line would read as
  // a copy that worked.
  data_set.CheckActive();
  LineList lines(clipboard.NewTextStorage());
  RecordLineWriter line(format);
  AppendTitleLine(data_set, titles, line, lines);
  AppendCurrentRecord(FieldsOf(data_set), line, lines);
  clipboard.SetAsText(lines.TakeText());
  grid.SetFocus();
  return {.records = 1};
}

// The records from `rec_no` to the end, when the data set knows how many it holds.
std::int64_t RecordsFrom(TDataSet& data_set, std::int64_t rec_no) {
  const std::int64_t count = data_set.RecordCount();
  return count >= 0 ? count - rec_no + 1 : -1;
}

// Never asks to stop.
class NoProgress : public Wait {
 public:
  bool Waiting(const WaitState&) override { return true; }
  void Done() noexcept override {}
};

// The copy's wait, told the records copied and the time since the copy began, and Done
// when the object goes, if it was told anything.
class Progress {
 public:
  explicit Progress(Wait& wait) : wait_(wait) {}
  ~Progress() {
    if (told_) wait_.Done();
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // False when the user asked to stop.
  bool Step(std::int64_t done, std::int64_t total) {
    told_ = true;
    return wait_.Waiting(
        {.waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_),
         .done = done,
         .total = total});
  }

 private:
  using Clock = std::chrono::steady_clock;
  Wait& wait_;
  const Clock::time_point start_ = Clock::now();
  bool told_ = false;
};

// Tells the progress of a copy to the end after every kRecordsPerStep records that another
// record follows, whether the records come one by one (the walk) or in pieces.
class CopySteps {
 public:
  CopySteps(TDataSet& data_set, std::int64_t first, Progress& progress, CopyOutcome& outcome)
      : data_set_(data_set), first_(first), progress_(progress), outcome_(outcome) {}

  // Another record follows the `done` records copied so far. False, the outcome then
  // cancelled at `done`, when the progress asks to stop.
  bool Follows(std::int64_t done) {
    if (done == 0 || done % kRecordsPerStep != 0) return true;
    if (progress_.Step(done, RecordsFrom(data_set_, first_))) return true;
    outcome_.records = done;
    outcome_.cancelled = true;
    return false;
  }
  // The records from `done` on to `done + records` were copied as one piece: a record
  // follows every one of them but the last, which waits for the next piece to show that
  // one does.
  bool PieceFollows(std::int64_t done, std::int64_t records) {
    for (std::int64_t step = (done / kRecordsPerStep + 1) * kRecordsPerStep; step < done + records;
         step += kRecordsPerStep) {
      if (!Follows(step)) return false;
    }
    return true;
  }

 private:
  TDataSet& data_set_;
  const std::int64_t first_;
  Progress& progress_;
  CopyOutcome& outcome_;
};

// Takes the pieces of a copy made by the data set (TDataSet::AppendLinesToEnd) into the
// lines, telling the progress at the same records as the walk.
class PieceProgress {
 public:
  PieceProgress(CopySteps& steps, LineList& lines, CopyOutcome& outcome)
      : steps_(steps), lines_(lines), outcome_(outcome) {}

  bool Take(std::string_view text, std::int64_t records) {
    if (records == 0) return true;
    const std::int64_t before = outcome_.records;
    if (!steps_.Follows(before)) return false;
    lines_.AddLines(text, records);
    if (!steps_.PieceFollows(before, records)) return false;
    outcome_.records = before + records;
    return true;
  }

 private:
  CopySteps& steps_;
  LineList& lines_;
  CopyOutcome& outcome_;
};

// Keeps the data set's controls disabled for a scope, failure included.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(TDataSet& data_set) : data_set_(data_set) {
    data_set_.DisableControls();
  }
  ~ControlsDisabled() { data_set_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  TDataSet& data_set_;
};

}  // namespace

CopyOutcome SpeedButton1Click(GridView& grid, Clipboard& clipboard, TitleLine titles) {
  return CopyCurrentRecord(grid, clipboard, LineFormat::kTabs, titles);
}

CopyOutcome SpeedButton3Click(GridView& grid, Clipboard& clipboard, TitleLine titles) {
  return CopyCurrentRecord(grid, clipboard, LineFormat::kCommas, titles);
}

CopyOutcome SpeedButton2Click(GridView& grid, Clipboard& clipboard) {
  NoProgress progress;
  return SpeedButton2Click(grid, clipboard, progress);
}

CopyOutcome SpeedButton2Click(GridView& grid, Clipboard& clipboard, Wait& wait, TitleLine titles,
                              MemoryAllowance& memory) {
  Progress progress(wait);
  TDataSet& data_set = GridDataSet(grid);
  CopyOutcome outcome;
  {
    ControlsDisabled disabled(data_set);
    const int r = grid.Row();
    const std::int64_t n = data_set.RecNo();
    const std::int64_t t = n - (r - 1);

    LineList lines(clipboard.NewTextStorage());
    MemoryCheck memory_check(memory, [&data_set] { return data_set.RecNo(); });
    lines.WatchGrowth(&memory_check);
    RecordLineWriter line(LineFormat::kTabs);
    AppendTitleLine(data_set, titles, line, lines);
    const std::vector<const TField*> record_fields = FieldsOf(data_set);
    CopySteps steps(data_set, n, progress, outcome);
    // The data set makes the lines itself where it can do so faster than the walk.
    PieceProgress pieces(steps, lines, outcome);
    const bool made = data_set.AppendLinesToEnd(
        LineFormat::kTabs, [&pieces](std::string_view text, std::int64_t records) {
          return pieces.Take(text, records);
        });
    // The current record is copied even when an earlier move left EOF set on it; only
    // an empty data set has none.
    bool more = !made && !data_set.IsEmpty();
    while (more) {
      AppendCurrentRecord(record_fields, line, lines);
      ++outcome.records;
      data_set.Next();
      more = !data_set.Eof() && steps.Follows(outcome.records);
    }
    if (!outcome.cancelled) clipboard.SetAsText(lines.TakeText());

    const int v = grid.VisibleRowCount();
    if (!data_set.IsEmpty()) {
      // Scroll the window past t, then walk back so that t becomes its first record,
      // and put the cursor on its former row.
      data_set.SetRecNo(t);
      data_set.MoveBy(v);
      while (!data_set.Bof() && data_set.RecNo() != t) data_set.Prior();
      data_set.MoveBy(r - 1);
    }
  }
  grid.SetFocus();
  return outcome;
}

}  // namespace tableclip
