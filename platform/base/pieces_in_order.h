#pragma once

// Pieces of one text made on several threads at once and handed over in their order.
//
// Piece i (0 to count - 1) is made by one of the threads, each with a maker of its own (a
// connection, scratch space), into a string of its own; the calling thread hands the
// pieces to `take` in the order 0, 1, 2, ... as each becomes ready, and frees each once
// taken. A piece is made only while it is fewer than `ahead` past the next one to be
// taken, so what the pieces hold beside what `take` keeps is bounded by `ahead` pieces,
// however the threads run.
//
// Failures: what a maker or a factory throws on its thread is carried to the calling
// thread and thrown there, once every thread has stopped; what `take` or the wait throws
// stops the threads too before it reaches the caller. Either way no piece is taken after
// it.
//
// Waits: while the next piece is late the calling thread tells the wait (wait.h), if
// given, at every slice of its wait, so that a window can show the wait and the user give
// it up (which stops the run as `take` does); a maker that may never finish (a server that
// stopped answering) is the wait's to unblock before it stops the run or throws, since the
// run ends only once every thread has.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/base/wait.h"

namespace tableclip {

class PieceMaker {
 public:
  virtual ~PieceMaker() = default;
  // Appends piece `index` to `out`, which is empty, and returns the records it holds.
  virtual std::int64_t Make(std::int64_t index, std::string& out) = 0;
};

// Makes the maker of thread `thread` (1 to threads - 1), on that thread; null when the
// thread cannot take part (the others then make its pieces).
using PieceMakerFactory = std::function<std::unique_ptr<PieceMaker>(int thread)>;
// Takes the next piece: its text and the records it holds. False stops the making.
using PieceTaker = std::function<bool(std::string_view text, std::int64_t records)>;

// Makes `count` pieces on `threads` threads (at least 1): thread 0 with `first`, made by
// the caller, the others with what `factory` gives them. Returns false when `take` or
// `wait` stopped it, true when every piece was taken. `wait` hears how long the next piece
// has been awaited, every few hundredths of a second while it is late, and Done once it
// came or the run ended.
bool MakePiecesInOrder(std::int64_t count, std::unique_ptr<PieceMaker> first, int threads,
                       const PieceMakerFactory& factory, const PieceTaker& take,
                       Wait* wait = nullptr);

}  // namespace tableclip
