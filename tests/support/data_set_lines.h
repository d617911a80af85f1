#pragma once

// The lines of a data set's records as the two ways of copying them make them, for the
// tests that hold the copy to the end to the walk.

#include <optional>
#include <string>

#include "platform/data/data_set.h"

namespace tableclip::testing {

// The lines of the current record and every one after it, TAB between the fields, as the
// walk writes them; the data set is left past the last record.
std::string WalkLines(TDataSet& d);

// The same lines as the copy to the end makes them, or nullopt where the data set leaves
// them to the walk.
std::optional<std::string> LinesToEnd(TDataSet& d);

}  // namespace tableclip::testing
