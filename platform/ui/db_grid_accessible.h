#pragma once

// What accessibility clients (screen readers) see of the window's widgets.
//
// The grid is a table: one column per field with a column header cell holding the
// field's name, one row per data row shown (the rows outside the record window do not
// exist for the client), cells holding the text the grid shows before it is cut to the
// column's width, and the current record's row selected. Selecting a row makes it
// current. Children: the header cells in column order, then the cells row by row.
//
// A plain top-level widget (a form, a class derived from QWidget directly) is a frame
// named after its caption.

namespace tableclip {

class TDBGrid;

// Installs the factory for the interfaces above; the application object does this once.
void InstallAccessibleInterfaces();

// Tells accessibility clients what changed in `grid`: `contents_changed` when other
// records or fields are shown, `current_changed` when the current row moved. Does
// nothing when no client listens.
void GridAccessibleChanged(TDBGrid& grid, bool contents_changed, bool current_changed);

}  // namespace tableclip
