#pragma once

// What a data set or a data source tells those that watch it, and how they listen: the
// event says what changed, never what it changed to. An observer only takes note when it
// is told and reads later (the grid, from the event loop), so telling never throws and may
// run from a destructor. A source going first tells each observer still watching once, by
// SourceDestroyed, and forgets it.

namespace tableclip {

enum class DataEvent {
  kLayoutChanged,  // opened, closed, a field moved: the fields changed
  kRecordChanged,  // cursor or window moved
  kDataChanged,    // the source changed: every record shown must be read again
};

class DataSetObserver {
 public:
  virtual ~DataSetObserver() = default;
  // Takes note of the change; reading the data set here is not allowed (it runs from
  // EnableControls, which destructors call), hence noexcept.
  virtual void DataSetChanged(DataEvent event) noexcept = 0;
  // The data set or data source this observer watches is being destroyed: an observer
  // that keeps a pointer to it forgets it here; nothing of the source may be used.
  // ScopedObservation does this for its owner.
  virtual void SourceDestroyed() noexcept {}
};

}  // namespace tableclip
