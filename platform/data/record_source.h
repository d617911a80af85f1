#pragma once

// Where a data set's records come from: the one interface between a data set (data_set.h)
// and what reads its records. The data set keeps the cursor, the window and the reads'
// rules; a record source opens the source, reads its records by number and hands out
// their field texts, and may make the lines of a copy to the end itself. The query's
// engines are record sources (query_engine.h).
//
// Contract, call by call:
//   Open       once, first. Opens the source, reads the first record (so that a fault
//              shows at open, not as an empty data set), and describes the fields. The
//              read it starts stays running.
//   BeginRead  starts a read; the calls below see one consistent state of the source
//              until EndRead. Returns true when the source changed since the last read:
//              the source has then dropped every record it held.
//   EndRead    ends the read: the source holds no lock and nothing open that keeps other
//              programs from writing. Never throws.
//   Fetch, AppendFieldText, AppendFieldHead, FieldBytes, AppendLinesFrom, RecordCount:
//              only while a read runs.
// Every failure is an EDatabaseError naming what is wrong (the file, the column, the
// server), with the database's own message after a colon where there is one. A source is
// used from the thread of its data set; it may run work of its own on other threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record_text/field_kind.h"
#include "record_text/record_lines.h"

namespace tableclip {

struct ResultField {
  std::u16string name;
  FieldKind kind;
};

class RecordSource {
 public:
  virtual ~RecordSource() = default;

  virtual std::vector<ResultField> Open() = 0;
  virtual bool BeginRead() = 0;
  virtual void EndRead() noexcept = 0;
  // Makes record `rec_no` (1-based) readable; false when the source has fewer records.
  virtual bool Fetch(std::int64_t rec_no) = 0;
  // Appends the text of field `field` (the result column, TField::FieldNo) of record
  // `rec_no`, in UTF-8 as its kind gives it (field_text.h): a record Fetch has found, or
  // any record up to the count RecordCount gave.
  virtual void AppendFieldText(std::int64_t rec_no, int field, std::string& out) = 0;
  // The same, of at most the first `max_bytes` bytes of a text or blob value: what a
  // display shows of a value of hundreds of megabytes, read without a copy of the rest. A
  // source that cannot read a head gives the whole text.
  virtual void AppendFieldHead(std::int64_t rec_no, int field, std::size_t /*max_bytes*/,
                               std::string& out) {
    AppendFieldText(rec_no, field, out);
  }
  // The bytes the source holds for that field's value, as AppendFieldText reads it: about
  // what its text takes. 0 when the source does not know.
  virtual std::size_t FieldBytes(std::int64_t /*rec_no*/, int /*field*/) { return 0; }
  // The lines of record `rec_no`, which Fetch has found, and of every record after it
  // (TDataSet::AppendLinesToEnd), with the result columns `columns` in the order written,
  // each record handed to a RecordLineWriter in `format` (record_lines.h), in pieces that
  // may be made on several threads; false, having handed nothing, when the source cannot
  // do it faster than the walk. Before each record becomes a line, `room` (when given) is
  // asked whether it holds the bytes the source holds of the record's values; a record it
  // does not hold ends the copy with room->Refuse(its number), on this thread, once the
  // pieces before it were handed.
  virtual bool AppendLinesFrom(std::int64_t /*rec_no*/, const std::vector<int>& /*columns*/,
                               LineFormat /*format*/, const LineTaker& /*take*/,
                               const RecordRoom* /*room*/) {
    return false;
  }
  // The number of records once the source knows it without fetching them all, else -1.
  // Never blocks. Once it is known, a jump fetches only the record it lands on.
  virtual std::int64_t RecordCount() { return -1; }
};

}  // namespace tableclip
