#pragma once

#include <cstdint>

namespace tableclip {

// What a long walk over records tells the user as it goes, and how it learns that the
// user wants it stopped.
class Progress {
 public:
  virtual ~Progress() = default;

  // `done` records of `total` have been read (`total` is -1 while the number is not
  // known). Returns false when the user asked to stop. Called between records, every so
  // often rather than for each one. It may let the window handle events; the walk keeps
  // the data set's controls disabled meanwhile, so the grid neither follows nor reads.
  virtual bool Step(std::int64_t done, std::int64_t total) = 0;
};

}  // namespace tableclip
