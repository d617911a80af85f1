/*
 * Moves a cursor and a window of rows over the records of a source, learning of records only as
 * far as a move needs. A move asks Exists whether its target is there, places the cursor, keeps it
 * inside the window and tells the observers through Notify. Two members hold what is known of the
 * source: records 1 to known_count_ exist, and end_known_ says that no more follow. A read can be
 * ended between operations; when StartRead then hears that the source changed, SourceChanged
 * learns both afresh and finds the cursor a place.
 */
#include "platform/data/data_set.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "platform/base/errors.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// Out of line: a walk with controls disabled moves millions of times and tells no one.
[[gnu::noinline]] void Tell(ObserverList<DataSetObserver>& observers, DataEvent event) noexcept {
  observers.ForEach([event](DataSetObserver& observer) { observer.DataSetChanged(event); });
}

// Every data set of the process, for EndAllReads; the UI runs on one thread.
std::vector<TDataSet*>& AllDataSets() {
  // Made by the first data set's constructor, so it outlives even a data set with static storage.
  static std::vector<TDataSet*> all;
  return all;
}

EndReadsRequest end_reads_request = nullptr;

}  // namespace

void EndAllReads() noexcept {
  for (TDataSet* data_set : AllDataSets()) data_set->EndRead();
}

void SetEndReadsRequest(EndReadsRequest request) noexcept { end_reads_request = request; }

void TDataSet::AskToEndRead() noexcept {
  if (end_reads_request != nullptr) end_reads_request();
}

std::string TField::AsString() const {
  std::string text;
  AppendAsString(text);
  return text;
}

void TField::AppendAsString(std::string& out) const {
  data_set_.AppendCurrentFieldText(field_no_, out);
}

TDataSet::TDataSet(std::u16string name) : name_(std::move(name)) { AllDataSets().push_back(this); }

// The source goes with the data set, unless a subclass released it first (ReleaseSource).
TDataSet::~TDataSet() {
  thread_.Assert();
  std::vector<TDataSet*>& all = AllDataSets();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // Taken: an observer removing itself finds the list empty.
  for (DataSetObserver* observer : observers_.TakeAll()) observer->SourceDestroyed();
}

[[gnu::noinline]] void TDataSet::ThrowClosed() const {
  throw EDatabaseError(name_ + u": データセットは閉じているため, この操作は実行できません");
}

// Nothing of the data set changes until the source has opened; a failure in the first fetch puts
// it back to closed. Observers hear of it only once fields and cursor are in place.
void TDataSet::Open() {
  thread_.Assert();
  if (active_) return;
  std::unique_ptr<RecordSource> source = MakeSource();
  std::vector<ResultField> defs = source->Open();
  source_ = std::move(source);
  // Set before the asking, since EndRead does nothing while reading_ is false.
  reading_ = true;
  AskToEndRead();
  known_count_ = 0;
  end_known_ = false;
  try {
    // Fetching record 1 settles whether the set is empty, which IsEmpty and the cursor's start (1,
    // or 0 for no record) rest on.
    Exists(1);
  } catch (...) {
    source_.reset();
    reading_ = false;
    known_count_ = 0;
    end_known_ = false;
    throw;
  }
  fields_.clear();
  for (std::size_t i = 0; i < defs.size(); ++i) {
    fields_.push_back(std::make_unique<TField>(*this, static_cast<int>(i), std::move(defs[i].name),
                                               defs[i].kind));
  }
  active_ = true;
  cur_ = known_count_ > 0 ? 1 : 0;
  bof_ = true;
  eof_ = known_count_ == 0;
  window_first_ = 1;
  Notify(DataEvent::kLayoutChanged);
}

// Destroys the TField objects, so pointers to them end here. Observers are told last, when they
// find a closed, empty set.
void TDataSet::Close() {
  thread_.Assert();
  if (!active_) return;
  source_.reset();
  reading_ = false;
  fields_.clear();
  active_ = false;
  cur_ = 0;
  eof_ = bof_ = true;
  known_count_ = 0;
  end_known_ = false;
  window_first_ = 1;
  Notify(DataEvent::kLayoutChanged);
}

std::int64_t TDataSet::RecNo() const {
  thread_.Assert();
  CheckActive();
  return cur_;
}

void TDataSet::SetRecNo(std::int64_t rec_no) {
  thread_.Assert();
  CheckActive();
  Read();
  // Checked before the cursor is touched: a number that does not exist throws and moves nothing.
  if (!Exists(rec_no)) {
    throw EDatabaseError(name_ + u": レコード番号 " + Utf8ToUtf16(std::to_string(rec_no)) +
                         u" はありません");
  }
  MoveCursorTo(rec_no);
  bof_ = eof_ = false;
  Notify(DataEvent::kRecordChanged);
}

bool TDataSet::IsEmpty() const {
  thread_.Assert();
  return !active_ || known_count_ == 0;
}

void TDataSet::First() {
  thread_.Assert();
  CheckActive();
  Read();
  if (known_count_ > 0) MoveCursorTo(1);
  bof_ = true;
  eof_ = known_count_ == 0;
  Notify(DataEvent::kRecordChanged);
}

void TDataSet::Last() {
  thread_.Assert();
  CheckActive();
  Read();
  if (!end_known_) {
    // With 1 record known and a source that counts 1000, this fetches record 1000 alone; the loop
    // below then ends at once. Without a count the loop fetches record after record to the end.
    if (const std::int64_t count = SourceCount(); count > known_count_) Exists(count);
  }
  while (Exists(known_count_ + 1)) {
  }
  if (known_count_ > 0) MoveCursorTo(known_count_);
  eof_ = true;
  bof_ = known_count_ == 0;
  Notify(DataEvent::kRecordChanged);
}

// Returns the distance really moved, which is shorter at either end. From record 8 of 10, a
// distance of 5 lands on 10, sets EOF and returns 2; a distance of 2 lands there too, but leaves
// EOF unset, as only a move past the end sets it.
std::int64_t TDataSet::MoveBy(std::int64_t distance) {
  thread_.Assert();
  CheckActive();
  if (distance == 0) return 0;
  Read();
  if (distance > 0 ? eof_ : bof_) return 0;
  bof_ = eof_ = false;
  const std::int64_t from = cur_;
  if (known_count_ == 0) {
    bof_ = eof_ = true;
  } else if (distance > 0) {
    // Overflow-safe: a distance past the end lands on the last record either way.
    const std::int64_t target = distance > INT64_MAX - from ? INT64_MAX : from + distance;
    // When this fails, it has walked to the end, so known_count_ is the last record.
    if (Exists(target)) {
      MoveCursorTo(target);
    } else {
      MoveCursorTo(known_count_);
      eof_ = true;
    }
  } else {
    const std::int64_t target = from + distance;  // cur_ >= 1, distance >= INT64_MIN + 1
    if (target >= 1) {
      MoveCursorTo(target);
    } else {
      MoveCursorTo(1);
      bof_ = true;
    }
  }
  Notify(DataEvent::kRecordChanged);
  return cur_ - from;
}

void TDataSet::DisableControls() {
  thread_.Assert();
  Read();
  ++disable_count_;
}

// Only the call that matches the outermost DisableControls tells the observers, and just once,
// with the widest change held back: layout before data before record. A call without a matching
// disable does nothing.
void TDataSet::EnableControls() noexcept {
  thread_.Assert();
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  // An end asked for while controls were disabled did nothing.
  if (reading_) AskToEndRead();
  const DataEvent event = pending_layout_ ? DataEvent::kLayoutChanged
                          : pending_data_ ? DataEvent::kDataChanged
                                          : DataEvent::kRecordChanged;
  pending_layout_ = pending_data_ = false;
  Notify(event);
}

// Refused while controls are disabled, so a walk keeps one read from start to end.
void TDataSet::EndRead() noexcept {
  thread_.Assert();
  if (disable_count_ > 0 || !reading_) return;
  reading_ = false;
  source_->EndRead();
}

void TDataSet::StartRead() {
  // A true result means that the counts and the cursor no longer fit the source. reading_ is set
  // before SourceChanged, which fetches.
  const bool changed = source_->BeginRead();
  reading_ = true;
  AskToEndRead();
  if (changed) SourceChanged();
}

void TDataSet::SourceChanged() {
  const std::int64_t was = cur_;
  const bool was_eof = eof_;
  known_count_ = 0;
  end_known_ = false;
  // Until the walk below has found the record, there is none: a failure on the way
  // leaves a cursor that reads nothing rather than one past what exists.
  cur_ = 0;
  // The cursor keeps its number, not its record: on 10 when only 7 records are left, it goes to 7
  // with EOF set. EOF that was set before is cleared if records now follow.
  if (was > 0 && Exists(1)) {
    Exists(was);
    const std::int64_t now = std::min(was, known_count_);
    MoveCursorTo(now);
    bof_ = bof_ && now == 1;
    eof_ = now < was || (was_eof && !Exists(now + 1));
    if (!Exists(window_first_ + window_size_ - 1)) {
      window_first_ = std::max<std::int64_t>(1, known_count_ - window_size_ + 1);
    }
  } else {
    bof_ = eof_ = true;
    window_first_ = 1;
  }
  Notify(DataEvent::kDataChanged);
}

void TDataSet::SetWindowSize(int rows) {
  thread_.Assert();
  Read();
  window_size_ = std::max(1, rows);
  if (active_ && known_count_ > 0) {
    // Shrinking keeps the cursor in sight: on record 10, a window from 1 cut to 5 rows starts at
    // 6.
    if (cur_ >= window_first_ + window_size_) window_first_ = cur_ - window_size_ + 1;
    // A window reaching past the last record shows the records above instead, so that
    // enlarging the grid at the end fills it from the top.
    if (!Exists(window_first_ + window_size_ - 1)) {
      window_first_ = std::max<std::int64_t>(1, known_count_ - window_size_ + 1);
    }
  }
  Notify(DataEvent::kRecordChanged);
}

// Fewer than the window's rows when the records end inside it: from record 8 of 10 with 5 rows, 3.
int TDataSet::WindowRecordCount() {
  thread_.Assert();
  Read();
  if (!active_ || known_count_ == 0) return 0;
  if (Exists(window_first_ + window_size_ - 1)) return window_size_;
  return static_cast<int>(known_count_ - window_first_ + 1);
}

void TDataSet::ScrollWindowTo(std::int64_t first) {
  thread_.Assert();
  Read();
  if (!active_ || known_count_ == 0) return;
  // The upper bound keeps first + window_size_ from overflowing.
  first = std::clamp<std::int64_t>(first, 1, INT64_MAX - window_size_);
  if (!Exists(first + window_size_ - 1)) {
    first = std::max<std::int64_t>(1, known_count_ - window_size_ + 1);
  }
  window_first_ = first;
  const std::int64_t last_shown = std::min(first + window_size_ - 1, known_count_);
  // The cursor is dragged along to the nearest shown row: from record 3, a window showing 20 to 29
  // puts it on 20.
  const std::int64_t cur = std::clamp(cur_, first, last_shown);
  if (cur != cur_) {
    cur_ = cur;
    bof_ = eof_ = false;
  }
  Notify(DataEvent::kRecordChanged);
}

// `field` is a position in the present field order, translated here to the source's number;
// AppendCurrentFieldText takes the source's number itself. A record that does not exist appends
// nothing.
void TDataSet::AppendRecordFieldText(std::int64_t rec_no, int field, std::string& out) {
  thread_.Assert();
  CheckActive();
  assert(field >= 0 && field < FieldCount());
  Read();
  if (!Exists(rec_no)) return;
  source_->AppendFieldText(rec_no, fields_[static_cast<std::size_t>(field)]->field_no_, out);
}

// The fields between shift by one: with A B C D, 0 to 2 gives B C A D, and 3 to 1 gives A D B C.
// Only index_ is renumbered; field_no_ still names the source's column.
void TDataSet::MoveField(int from, int to) {
  thread_.Assert();
  if (from < 0 || from >= FieldCount() || to < 0 || to >= FieldCount()) {
    throw std::out_of_range("TDataSet::MoveField: no such field");
  }
  if (from == to) return;
  auto first = fields_.begin();
  if (from < to) {
    std::rotate(first + from, first + from + 1, first + to + 1);
  } else {
    std::rotate(first + to, first + from, first + from + 1);
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i]->index_ = static_cast<int>(i);
  Notify(DataEvent::kLayoutChanged);
}

// Returns false when there is no current record, else what the source answers. From record 5, 20
// records taken leave the cursor on 24; if `take` stops the run, the cursor stays where it was.
bool TDataSet::AppendLinesToEnd(LineFormat format, const LineTaker& take) {
  CheckActive();
  Read();
  if (cur_ == 0) return false;
  std::vector<int> columns;
  for (const std::unique_ptr<TField>& field : fields_) columns.push_back(field->field_no_);
  std::int64_t records = 0;
  bool stopped = false;
  const bool made = source_->AppendLinesFrom(
      cur_, columns, format, [&](std::string_view text, std::int64_t piece_records) {
        records += piece_records;
        stopped = !take(text, piece_records);
        return !stopped;
      });
  // Through to the end, the cursor stands where a walk with Next leaves it: on the last
  // record, with EOF set.
  if (made && !stopped && records > 0 && Exists(cur_ + records - 1)) {
    MoveCursorTo(cur_ + records - 1);
    bof_ = false;
    eof_ = true;
    Notify(DataEvent::kRecordChanged);
  }
  return made;
}

std::int64_t TDataSet::RecordCount() {
  thread_.Assert();
  if (!active_) return 0;
  if (end_known_) return known_count_;
  // May be negative, which Exists reads as a count not known.
  return SourceCount();
}

void TDataSet::AppendCurrentFieldText(int field, std::string& out) {
  thread_.Assert();
  CheckActive();
  assert(field >= 0 && field < FieldCount());
  Read();
  if (cur_ == 0) return;
  source_->AppendFieldText(cur_, field, out);
}

// May fetch, and so may raise known_count_ or set end_known_ even when it returns false; callers
// use both right after it.
bool TDataSet::Exists(std::int64_t rec_no) {
  if (rec_no < 1) return false;
  if (rec_no <= known_count_) return true;
  // A jump past what was fetched, once the source knows its count: only the record
  // jumped to is fetched, not every one before it.
  if (!end_known_ && rec_no > known_count_ + 1) {
    if (const std::int64_t count = SourceCount(); count >= 0) {
      known_count_ = count;
      end_known_ = true;
      return rec_no <= count && source_->Fetch(rec_no);
    }
  }
  while (known_count_ < rec_no) {
    if (end_known_) return false;
    if (source_->Fetch(known_count_ + 1)) {
      ++known_count_;
    } else {
      end_known_ = true;
    }
  }
  return true;
}

// The caller has made sure that the record exists, and sets BOF and EOF and notifies itself. The
// window scrolls no further than needed: showing 1 to 10, a move to 11 makes it start at 2.
void TDataSet::MoveCursorTo(std::int64_t rec_no) {
  cur_ = rec_no;
  if (cur_ < window_first_) {
    window_first_ = cur_;
  } else if (cur_ >= window_first_ + window_size_) {
    window_first_ = cur_ - window_size_ + 1;
  }
}

void TDataSet::AddObserver(DataSetObserver* observer) {
  thread_.Assert();
  observers_.Add(observer);
}

void TDataSet::RemoveObserver(DataSetObserver* observer) noexcept {
  thread_.Assert();
  observers_.Remove(observer);
}

void TDataSet::Notify(DataEvent event) noexcept {
  // A record change needs no flag, since EnableControls sends at least that.
  if (disable_count_ > 0) {
    if (event == DataEvent::kLayoutChanged) pending_layout_ = true;
    if (event == DataEvent::kDataChanged) pending_data_ = true;
    return;
  }
  Tell(observers_, event);
}

}  // namespace tableclip
