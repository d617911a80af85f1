#pragma once

// TDataSource: the link between a data set and the controls that show it. Controls
// observe the source, not the data set, so that the data set behind them can be replaced
// or go away without them: the source passes on every event of the data set it links, and
// tells kLayoutChanged when that data set is replaced, unlinked or destroyed.

#include "platform/base/observer_list.h"
#include "platform/data/data_set.h"
#include "platform/data/data_set_observer.h"
#include "platform/data/scoped_observation.h"

namespace tableclip {

class TDataSource : private DataSetObserver {
 public:
  TDataSource() = default;
  // Tells each observer still watching that the source is going (SourceDestroyed).
  ~TDataSource() override;
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  // The data set linked, or null; a data set destroyed while linked is unlinked.
  TDataSet* DataSet() const { return data_set_.Get(); }
  // Observers of the source hear the data set's events, and kLayoutChanged when the data
  // set itself is replaced or unlinked.
  void SetDataSet(TDataSet* data_set);

  // As the data set's: each observer once, removed before it is destroyed.
  void AddObserver(DataSetObserver* observer);
  void RemoveObserver(DataSetObserver* observer) noexcept;

 private:
  void DataSetChanged(DataEvent event) noexcept override;

  ObserverList<DataSetObserver> observers_;
  ScopedObservation<TDataSet> data_set_{*this};
};

}  // namespace tableclip
