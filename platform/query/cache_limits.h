#pragma once

// How much of a result an engine keeps: rows are read and cached in chunks of
// kDefaultRowsPerChunk, and the cache holds at most kDefaultCacheBudgetBytes of them;
// rows beyond the budget are read again when they are needed. The same figures for
// every engine, so that a query reads alike whatever its alias names; TQuery::
// SetCacheLimits changes them for one query.

#include <cstddef>

namespace tableclip {

inline constexpr int kDefaultRowsPerChunk = 1024;
inline constexpr std::size_t kDefaultCacheBudgetBytes = std::size_t{64} << 20;

}  // namespace tableclip
