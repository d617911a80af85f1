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
//   Fetch, AppendFieldText, AppendLinesFrom, RecordCount: only while a read runs.
// Every failure is an EDatabaseError naming what is wrong (the file, the column, the
// server), with the database's own message after a colon where there is one. A source is
// used from the thread of its data set; it may run work of its own on other threads.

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
  // The lines of record `rec_no`, which Fetch has found, and of every record after it
  // (TDataSet::AppendLinesToEnd), with the result columns `columns` in the order written,
  // each record handed to a RecordLineWriter in `format` (record_lines.h), in pieces that
  // may be made on several threads; false, having handed nothing, when the source cannot
  // do it faster than the walk.
  virtual bool AppendLinesFrom(std::int64_t /*rec_no*/, const std::vector<int>& /*columns*/,
                               LineFormat /*format*/, const LineTaker& /*take*/) {
    return false;
  }
  // The number of records once the source knows it without fetching them all, else -1.
  // Never blocks. Once it is known, a jump fetches only the record it lands on.
  virtual std::int64_t RecordCount() { return -1; }
};

}  // namespace tableclip
