#pragma once

// A server engine's count of records in the background may take the snapshot its reads
// export only while the read that exported it runs; this is the hand-over between the
// two threads, which both server engines (the PostgreSQL one and ODBC's on PostgreSQL)
// share.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tableclip {

// The hand-over of the reads' snapshot to the count. The count may import it only while
// the read that exported it runs: an import under way holds the read's end back (for a
// round trip; half a second at the very most), one not begun when the read ends never
// begins, and the count is missed: it is started again at a later read.
class SnapshotImport {
 public:
  // The count is ready to import: true while the read runs, and the read then waits for
  // Taken.
  bool Begin() {
    std::lock_guard lock(mutex_);
    if (closed_) missed_ = true;
    importing_ = !closed_;
    return importing_;
  }
  // The import is done, or failed.
  void Taken() noexcept {
    {
      std::lock_guard lock(mutex_);
      importing_ = false;
    }
    import_done_.notify_all();
  }
  // The read ends.
  void Close() noexcept {
    std::unique_lock lock(mutex_);
    closed_ = true;
    import_done_.wait_for(lock, std::chrono::milliseconds(500), [this] { return !importing_; });
  }
  // The count came after the read had ended.
  bool Missed() {
    std::lock_guard lock(mutex_);
    return missed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable import_done_;
  bool importing_ = false;
  bool closed_ = false;
  bool missed_ = false;
};

}  // namespace tableclip
