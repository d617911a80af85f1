#pragma once

// Which chunk of rows a bounded cache drops first: of the chunks it holds, the one
// farthest from the chunk just asked for (`hot`). That is the lowest or the highest held,
// the lowest on a tie, so that a walk either way keeps the rows around where it reads.
// The row cache and the server cursor both drop by this rule.

#include <cstdint>

namespace tableclip {

// The chunk to drop of those from `lowest` to `highest`, for a read of chunk `hot`. It is
// `hot` itself only when that is the one chunk held: the caller then keeps it.
inline std::int64_t FarthestChunk(std::int64_t lowest, std::int64_t highest, std::int64_t hot) {
  return hot - lowest >= highest - hot ? lowest : highest;
}

}  // namespace tableclip
