#pragma once

// A data set: the fields of a result, a current record and the record window the grid
// shows. The cursor rules live here; the records come from a record source
// (record_source.h), which a subclass makes for every Open (TQuery: the engine of its
// alias's driver) and the data set alone then calls.
//
// Cursor: records are numbered from 1 (`RecNo`). After Open the first record is
// current with BOF set (EOF too when the data set is empty). MoveBy(k) with k > 0 does
// nothing when EOF is already set; otherwise it clears BOF and EOF, moves up to k records
// forward and sets EOF when it met the end (the last record stays current). k < 0 is the
// mirror image with BOF; k = 0 does nothing. Next is MoveBy(1), Prior MoveBy(-1). First
// and Last set BOF and EOF respectively. RecNo assignment makes that record current and
// clears both flags. An empty data set has RecNo 0 and both flags set.
//
// Record window: the records shown by the grid, `WindowFirst()` and the `WindowSize()`
// rows after it. Every move keeps the current record inside: a move below the window's
// last record scrolls it down just far enough (by one for Next), a move above its first
// scrolls it up just far enough. The window moves whether or not controls are disabled.
//
// Observers: every change of cursor, window or layout notifies the observers, except
// while controls are disabled. DisableControls / EnableControls nest; when the last
// disable is undone the observers are notified once. Notifying never throws: an observer
// only takes note, and reads later (the grid, from the event loop), so EnableControls is
// safe in a destructor.
//
// Field order: MoveField reorders Fields, as moving a default column of the grid does.
// Each field keeps the result column it reads (FieldNo), so a moved field still reads its
// own column; every walk over Fields writes the fields in the order shown.
//
// Reads: the records come from one state of the source for the length of a read. A read
// starts with the first operation that needs records (a move, a field text, the window's
// records, DisableControls) and lasts until EndRead; EndRead does nothing while controls
// are disabled, so a walk with controls disabled is one read. A read that finds the
// source changed since the last one drops what was fetched and keeps the current record
// number (the last record when fewer remain) and the window where it can; the observers
// hear kDataChanged. EndAllReads ends the reads of every data set: the window calls it
// once its event loop has control again after the event that began a read, and whenever
// the loop is about to wait, so that no lock is held between user actions. For the first,
// a data set asks for it through the end-reads request (SetEndReadsRequest) whenever it
// leaves a read running for the loop to end: when a read begins, and when controls are
// enabled again during one.
//
// Thread: a data set belongs to the thread that made it, the window's; its operations
// assert so in debug builds (thread_check.h), and EndAllReads runs there too.
//
// Closed data set: FieldCount is 0 and EOF and BOF are set; reading RecNo, assigning it,
// any move and reading any field fail with EDatabaseError "<Name>: データセットは閉じている
// ため, この操作は実行できません".

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/observer_list.h"
#include "platform/base/thread_check.h"
#include "platform/data/data_set_observer.h"
#include "platform/data/record_source.h"
#include "record_text/field_kind.h"

namespace tableclip {

class TDataSet;

class TField {
 public:
  // A new field reads result column `index` and stands at that place in Fields.
  TField(TDataSet& data_set, int index, std::u16string name, FieldKind kind)
      : data_set_(data_set), index_(index), field_no_(index), name_(std::move(name)), kind_(kind) {}

  const std::u16string& FieldName() const { return name_; }
  FieldKind DataType() const { return kind_; }
  // The field's place in the data set's Fields, 0-based; MoveField changes it.
  int Index() const { return index_; }
  // The result column the field reads, 0-based; it never changes.
  int FieldNo() const { return field_no_; }

  // The plain text of this field in the current record, UTF-8; empty for NULL and when
  // the data set has no current record. Throws EDatabaseError when the data set is closed.
  std::string AsString() const;
  // Appends the same text to `out`: a walk over many records allocates nothing per field.
  void AppendAsString(std::string& out) const;

 private:
  friend class TDataSet;
  TDataSet& data_set_;
  int index_;
  int field_no_;
  std::u16string name_;
  FieldKind kind_;
};

class TDataSet {
 public:
  explicit TDataSet(std::u16string name);
  // Tells each observer still watching that the data set is going (SourceDestroyed).
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::u16string& Name() const {
    thread_.Assert();
    return name_;
  }
  bool Active() const {
    thread_.Assert();
    return active_;
  }
  // Throws the closed-data-set error when the data set is not open.
  void CheckActive() const {
    if (!active_) ThrowClosed();
  }

  // Makes the source (MakeSource) and opens it; throws what either throws, the data set
  // staying closed then.
  void Open();
  // Releases the source; closing a closed data set does nothing.
  void Close();

  int FieldCount() const {
    thread_.Assert();
    return static_cast<int>(fields_.size());
  }
  // `index` from 0 to FieldCount() - 1, in the result's order; throws std::out_of_range
  // for any other index. The field lives until the data set is closed.
  TField& Fields(int index) {
    thread_.Assert();
    return *fields_.at(index);
  }
  // Moves the field at `from` to place `to` of Fields, the fields between shifting by one
  // (from 0 to 2 turns A B C into B C A), and tells the observers the layout changed.
  // Throws std::out_of_range when either index names no field.
  void MoveField(int from, int to);

  // 1-based number of the current record; 0 on an empty data set.
  std::int64_t RecNo() const;
  // Throws EDatabaseError when `rec_no` names no record.
  void SetRecNo(std::int64_t rec_no);
  bool Eof() const {
    thread_.Assert();
    return eof_;
  }
  bool Bof() const {
    thread_.Assert();
    return bof_;
  }
  // True when there is no current record: closed, or open on no records.
  bool IsEmpty() const;

  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Returns the number of records actually moved (negative backwards).
  std::int64_t MoveBy(std::int64_t distance);

  // DisableControls first starts a read when the data set is open and none is running
  // (see the top of the file); when that throws, the count stays as it was.
  void DisableControls();
  void EnableControls() noexcept;
  bool ControlsDisabled() const {
    thread_.Assert();
    return disable_count_ > 0;
  }

  // Ends the running read, releasing whatever the source holds for it; does nothing
  // while controls are disabled or when no read runs.
  void EndRead() noexcept;

  // Record window. The size is at least 1; the grid sets it to its visible rows.
  void SetWindowSize(int rows);
  int WindowSize() const {
    thread_.Assert();
    return window_size_;
  }
  std::int64_t WindowFirst() const {
    thread_.Assert();
    return window_first_;
  }
  // Records actually in the window (fewer than its size near the end; 0 when empty or
  // closed).
  int WindowRecordCount();
  // Scrolls the window so that `first` is its first record, keeping the cursor inside by
  // moving it as little as possible (the grid's scroll bar and wheel).
  void ScrollWindowTo(std::int64_t first);
  // Appends the text of field `field` of record `rec_no` (in the window) without moving
  // the cursor: what the grid draws. A record that does not exist appends nothing. The
  // text is UTF-8, as every field text is.
  void AppendRecordFieldText(std::int64_t rec_no, int field, std::string& out);

  // The lines of the current record and of every record after it in `format`, the fields
  // in the order of Fields (record_lines.h): the text a walk with Next would build, made
  // in pieces, several at a time where the source can (RecordSource::AppendLinesFrom). The
  // pieces reach `take` in order
  // on the calling thread, within the running read (one is started first); `take` may
  // stop them. Returns false, having handed nothing, when the source has no such way
  // or the data set has no current record: the caller walks the records then. When every
  // piece was taken, the cursor is left on the last record with EOF set, as the walk
  // leaves it; otherwise the cursor and the window stay where they were. Throws what a
  // read throws; the pieces already taken are then all there is.
  bool AppendLinesToEnd(LineFormat format, const LineTaker& take);

  // Records known to exist so far, and whether that is all of them: records are fetched
  // forward on demand, so the count grows as the user moves down.
  std::int64_t KnownRecordCount() const {
    thread_.Assert();
    return known_count_;
  }
  bool AllRecordsKnown() const {
    thread_.Assert();
    return end_known_;
  }
  // The number of records when it is known (all fetched, or counted by the source in
  // the background), else -1; never blocks, so the grid may ask it again and again.
  // 0 when closed.
  std::int64_t RecordCount();

  // `observer` hears every change from now on (once, however often it is added) until it
  // is removed, which it must be before it is destroyed (a ScopedObservation does both).
  // Removing one that was never added does nothing.
  void AddObserver(DataSetObserver* observer);
  void RemoveObserver(DataSetObserver* observer) noexcept;

 protected:
  // The source of the next Open, made afresh for it; it opens nothing yet. Throws
  // EDatabaseError when none can be made (an unknown alias).
  virtual std::unique_ptr<RecordSource> MakeSource() = 0;
  // Releases the source without closing the data set: for a subclass's destructor, when
  // the source uses what the subclass is about to destroy.
  void ReleaseSource() noexcept { source_.reset(); }

  // Counts as a DisableControls that starts no read, undone by EnableControls: for a
  // subclass that lets the window handle events while it waits for its source, in the
  // middle of any operation, so that the grid neither follows nor reads meanwhile.
  void HoldControls() noexcept {
    thread_.Assert();
    ++disable_count_;
  }

 private:
  friend class TField;
  // Out of line, so that the checks of every field read and move stay a compare.
  [[noreturn]] void ThrowClosed() const;
  void AppendCurrentFieldText(int field, std::string& out);
  // Makes sure a read runs, first thing in every operation that needs records.
  void Read() {
    if (!reading_ && active_) StartRead();
  }
  void StartRead();
  // The source's count, -1 while there is no source.
  std::int64_t SourceCount() { return source_ ? source_->RecordCount() : -1; }
  // The read runs on: asks the event loop to end it (EndReadsRequest).
  static void AskToEndRead() noexcept;
  // After a read found the source changed: the cursor and window back on what exists.
  void SourceChanged();
  bool Exists(std::int64_t rec_no);
  void MoveCursorTo(std::int64_t rec_no);
  void Notify(DataEvent event) noexcept;

  std::u16string name_;
  std::unique_ptr<RecordSource> source_;  // while open
  bool active_ = false;
  std::vector<std::unique_ptr<TField>> fields_;
  std::int64_t cur_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  std::int64_t known_count_ = 0;
  bool end_known_ = false;
  std::int64_t window_first_ = 1;
  int window_size_ = 1;
  int disable_count_ = 0;
  bool pending_layout_ = false;
  bool pending_data_ = false;
  bool reading_ = false;
  ObserverList<DataSetObserver> observers_;
  [[no_unique_address]] ThreadCheck thread_;
};

// Ends the reads of every data set in the process (TDataSet::EndRead of each).
void EndAllReads() noexcept;

// Asks for EndAllReads to be called soon, from the event loop, on the data sets' thread;
// called there whenever a read is left running. The window sets it (TApplication); null,
// the default, asks no one: a data set without a window ends its reads when told.
using EndReadsRequest = void (*)() noexcept;
void SetEndReadsRequest(EndReadsRequest request) noexcept;

}  // namespace tableclip
