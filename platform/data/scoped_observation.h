#pragma once

// ScopedObservation: an observer's link to one source that removes itself, so that no
// observer unlinks by hand and none is told after it is gone, whichever of the two goes
// first. `Source` is any type with AddObserver and RemoveObserver of a DataSetObserver
// (TDataSet, TDataSource).

#include <utility>

#include "platform/data/data_set_observer.h"

namespace tableclip {

// An observer's link to one source (a TDataSet or a TDataSource) that removes itself:
// when it is pointed elsewhere, reset or destroyed (a member of the observer goes with
// it), and when the source goes first, in which case the owner hears kLayoutChanged, as
// for a source unlinked. No one unlinks by hand.
//
//   class Grid : private DataSetObserver {
//     ScopedObservation<TDataSource> source_{*this};   // source_.Observe(&source)
//   };
template <typename Source>
class ScopedObservation final : private DataSetObserver {
 public:
  // `owner` hears the source's events; it must outlive the link (a member of it does).
  explicit ScopedObservation(DataSetObserver& owner) : owner_(owner) {}
  ~ScopedObservation() override { Reset(); }
  ScopedObservation(const ScopedObservation&) = delete;
  ScopedObservation& operator=(const ScopedObservation&) = delete;

  // Links to `source` (null: to nothing), ending the former link.
  void Observe(Source* source) {
    Reset();
    if (source == nullptr) return;
    source->AddObserver(this);
    source_ = source;
  }
  void Reset() noexcept {
    if (source_ != nullptr) std::exchange(source_, nullptr)->RemoveObserver(this);
  }
  // The source linked, or null.
  Source* Get() const { return source_; }

 private:
  void DataSetChanged(DataEvent event) noexcept override { owner_.DataSetChanged(event); }
  void SourceDestroyed() noexcept override {
    source_ = nullptr;
    owner_.DataSetChanged(DataEvent::kLayoutChanged);
  }

  DataSetObserver& owner_;
  Source* source_ = nullptr;
};

}  // namespace tableclip
