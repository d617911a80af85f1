/*
 * Relays the events of one linked data set to the source's own observers, through a link that can
 * be pointed elsewhere at any time.
 */
#include "platform/data/data_source.h"

namespace tableclip {

TDataSource::~TDataSource() {
  for (DataSetObserver* observer : observers_.TakeAll()) observer->SourceDestroyed();
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_.Get()) return;
  data_set_.Observe(data_set);
  // Told after the link is switched, so DataSet() already gives the new one.
  DataSetChanged(DataEvent::kLayoutChanged);
}

void TDataSource::AddObserver(DataSetObserver* observer) { observers_.Add(observer); }

void TDataSource::RemoveObserver(DataSetObserver* observer) noexcept {
  observers_.Remove(observer);
}

void TDataSource::DataSetChanged(DataEvent event) noexcept {
  observers_.ForEach([event](DataSetObserver& observer) { observer.DataSetChanged(event); });
}

}  // namespace tableclip
