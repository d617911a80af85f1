#pragma once

// The three copy commands of the main window. Each looks up the data set of the grid's
// data source afresh, builds its text with a field list and a line list that live only
// for the click, writes the text to the clipboard in one piece and gives the focus back
// to the grid. The grid must have a data source with a data set. Nothing here catches:
// a failure (EDatabaseError from the data set, EClipboardException or EOutOfResources
// from the clipboard) ends the click with the lists released (and, for the copy to the
// end, the controls enabled again), the focus not given back, and reaches the caller.
//
// With TitleLine::kFieldNames the text starts with one line of the field names, in the
// data set's field order, delimited and quoted by the records' rules and followed by
// CR LF: {Cust No, Company} with TAB gives "\"Cust No\"<TAB>Company\r\n" first.

#include <cstdint>

#include "platform/base/wait.h"
#include "platform/clipboard.h"
#include "platform/grid.h"
#include "platform/memory/memory_allowance.h"

namespace tableclip {

enum class TitleLine { kNone, kFieldNames };

// How a copy ended: the records whose text was built, and whether the user stopped the
// copy, in which case the clipboard was not written.
struct CopyOutcome {
  std::int64_t records = 0;
  bool cancelled = false;
};

// The current record as one tab-separated line followed by CR LF. Throws the
// closed-data-set error, the clipboard untouched, when the data set is closed.
CopyOutcome SpeedButton1Click(GridView& grid, Clipboard& clipboard,
                              TitleLine titles = TitleLine::kNone);

// The current record and every record after it, one tab-separated line each. The grid's
// display is suspended during the walk; afterwards the grid shows the same first record,
// current record and current row as before. With a current record the text holds at
// least that record, even when an earlier move ran past the end; an empty data set
// gives empty text. Throws the closed-data-set error when the data set is closed.
// `progress` hears of the walk now and then (the records copied, those from the current
// record to the end, the time the copy has run), and Done when the copy is over; when it
// asks to stop, the walk ends there, the clipboard keeps its content, and the view is put
// back as after a finished copy.
// The text is held to what `memory` leaves (platform/memory/memory_check.h): a text that
// would outgrow it ends the walk with EOutOfMemory naming the record reached, as any
// other failure does.
CopyOutcome SpeedButton2Click(GridView& grid, Clipboard& clipboard, Wait& progress,
                              TitleLine titles = TitleLine::kNone,
                              MemoryAllowance& memory = SystemMemoryAllowance());
// The same walk, never stopped.
CopyOutcome SpeedButton2Click(GridView& grid, Clipboard& clipboard);

// The current record as one comma-separated line followed by CR LF; closed, as
// SpeedButton1Click.
CopyOutcome SpeedButton3Click(GridView& grid, Clipboard& clipboard,
                              TitleLine titles = TitleLine::kNone);

}  // namespace tableclip
