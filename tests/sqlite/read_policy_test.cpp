/*
 * Exercises the rules that decide when a connection, its rows and a row count can still be relied
 * on after table files change. File states are made up in memory and passed to a ReadPolicy in the
 * order a reader would: Opened, then Began with the versions read, then the questions. The answers
 * turn on how the files were opened. A locked reader tolerates writes to the same file, while an
 * immutable one must treat any difference in the cases here as a change.
 */
#include "platform/sqlite/read_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tableclip {
namespace {

// A table file's state as stat() would show it: no file is made, the rules see only this.
struct Files {
  // The cases set these fields with designated initializers, which C++ requires in declaration
  // order, so moving a field breaks them.
  std::uint64_t inode = 7;
  std::int64_t size = 4096;
  bool wal = false;
  std::int64_t wal_size = 0;
  bool shm = false;
  std::uint64_t device = 1;
};

TableFileState StateOf(const Files& f) {
  TableFileState state;
  // The last two numbers follow the size, so a file that grows differs in them too: 4096 gives
  // 5096 and 6096, 8192 gives 9192 and 10192.
  state.file = {true, f.device, f.inode, f.size, 1000 + f.size, 2000 + f.size};
  // The -wal gets the next inode, 8 for the default 7, so it is never the same file as its table.
  // Without one, state.wal keeps its default.
  if (f.wal) state.wal = {true, f.device, f.inode + 1, f.wal_size, 3000 + f.wal_size, 3000};
  state.shm_exists = f.shm;
  return state;
}

// A new inode or device, or a -wal that comes or goes, calls for a new connection under a locked
// reader. Growth of the file or its -wal does not, but under an immutable reader a changed size or
// even a lone -shm is enough.
TEST(ReadPolicyTest, ConnectionOpenedAgainWhenTheFilesAreNoLongerReadAlike) {
  const struct {
    const char* name;
    Files then;
    Files now;
    bool immutable;
    bool reopen;
  } cases[] = {
      {"nothing moved", {}, {}, false, false},
      {"nothing moved, immutable", {}, {}, true, false},
      {"written to: SQLite sees it", {}, {.size = 8192}, false, false},
      {"written to under an immutable reader", {}, {.size = 8192}, true, true},
      {"replaced (another inode)", {}, {.inode = 8}, false, true},
      {"moved in from another device", {}, {.device = 2}, false, true},
      {"its -wal came", {}, {.wal = true, .shm = true}, false, true},
      {"its -wal went", {.wal = true, .shm = true}, {}, false, true},
      {"its -wal grew: SQLite sees it",
       {.wal = true, .wal_size = 10, .shm = true},
       {.wal = true, .wal_size = 99, .shm = true},
       false,
       false},
      {"a -shm alone came: SQLite reads the file as before", {}, {.shm = true}, false, false},
      {"a -shm alone came under an immutable reader", {}, {.shm = true}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The argument is the number of rows between comparisons of an immutable read; it matters only
    // to the test of DueForComparison.
    ReadPolicy policy(16);
    policy.Opened({StateOf(c.then)}, c.immutable);
    EXPECT_EQ(policy.NeedsNewConnection({StateOf(c.now)}), c.reopen);
    // The count's rule is the same one.
    EXPECT_EQ(SameFilesReadAlike({StateOf(c.now)}, {StateOf(c.then)}, c.immutable), !c.reopen);
  }
}

TEST(ReadPolicyTest, NoConnectionBeforeTheFirstOpening) {
  const ReadPolicy policy(16);
  EXPECT_TRUE(policy.NeedsNewConnection({StateOf({})}));
  // An empty file list equals the policy's initial one, yet the answer must still be yes, because
  // nothing was opened.
  EXPECT_TRUE(policy.NeedsNewConnection({}));
}

// The first flag of the result says the rows are stale, the second that the statement is. A schema
// change sets both, even when the data version stands still: {3, 1, 5, 1} to {3, 1, 5, 2} gives
// {true, true}.
TEST(ReadPolicyTest, VersionsTellWhetherRowsAndStatementStillHold) {
  using Change = ReadPolicy::VersionChange;
  // Two versions per file, data first, then schema.
  const struct {
    const char* name;
    std::vector<std::int64_t> last;  // empty: the first read on a new connection
    std::vector<std::int64_t> now;
    Change expected;
  } cases[] = {
      {"first read on the connection", {}, {3, 1}, {true, true}},
      {"nobody committed", {3, 1}, {3, 1}, {false, false}},
      {"another connection committed", {3, 1}, {4, 1}, {true, false}},
      {"the schema changed", {3, 1}, {4, 2}, {true, true}},
      {"the second file's rows changed", {3, 1, 5, 1}, {3, 1, 6, 1}, {true, false}},
      {"the second file's schema changed", {3, 1, 5, 1}, {3, 1, 5, 2}, {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPolicy policy(16);
    policy.Opened({}, false);
    // This earlier read only stores its versions for the next one to be compared with. It is left
    // out for the first case, which needs a connection with no read behind it.
    if (!c.last.empty()) policy.Began({}, true, c.last);
    EXPECT_EQ(policy.Began({}, true, c.now), c.expected);
    EXPECT_EQ(policy.Versions(), c.now);
  }
}

// The versions are {3, 1} both times, which on one connection would mean no change. After Opened
// they must count as a first read, so both flags are true.
TEST(ReadPolicyTest, OpeningAgainForgetsTheVersions) {
  ReadPolicy policy(16);
  policy.Opened({StateOf({})}, false);
  policy.Began({StateOf({})}, true, {3, 1});
  policy.Opened({StateOf({.inode = 8})}, false);
  EXPECT_EQ(policy.Began({StateOf({.inode = 8})}, true, {3, 1}),
            (ReadPolicy::VersionChange{true, true}));
}

TEST(ReadPolicyTest, ImmutableReadsCompareTheFilesAtEveryChunkAndAtTheEnd) {
  const struct {
    const char* name;
    bool immutable;
    bool found;
    std::int64_t stepped;  // since the last comparison, of chunks of 16
    bool due;
  } cases[] = {
      {"within a chunk", true, true, 15, false},
      {"a whole chunk stepped", true, true, 16, true},
      {"past the end of the result", true, false, 1, true},
      {"a locked read never compares", false, true, 160, false},
      {"nor at its end", false, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPolicy policy(16);
    policy.Opened({StateOf({})}, c.immutable);
    // Starting at row 100 shows that the distance is counted from the last comparison: row 115 is
    // not yet due, row 116 is. Running past the end at row 101 is due at once, so that the final
    // rows are covered as well.
    policy.Compared(100);
    EXPECT_EQ(policy.DueForComparison(c.found, 100 + c.stepped), c.due);
  }
}

// The same growth to 8192 bytes fails the immutable read and leaves the locked one alone.
TEST(ReadPolicyTest, OnlyAnImmutableReadFailsOnAChangeUnderIt) {
  const struct {
    const char* name;
    bool immutable;
    Files now;
    bool changed;
  } cases[] = {
      {"immutable, unchanged", true, {}, false},
      {"immutable, written to", true, {.size = 8192}, true},
      {"immutable, a -wal came", true, {.wal = true}, true},
      {"locked, written to: its lock kept the read's state", false, {.size = 8192}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPolicy policy(16);
    policy.Opened({StateOf({})}, c.immutable);
    EXPECT_EQ(policy.ChangedUnderRead({StateOf(c.now)}), c.changed);
  }
}

TEST(ReadPolicyTest, CountIsOfTheReadsStateWhenBothBeganOnStillFiles) {
  const struct {
    const char* name;
    // Pinned means the files stood still while that side began. An unpinned side cannot be tied to
    // one state, so equal states alone do not make the count match.
    bool read_pinned;
    Files counted;
    bool count_pinned;
    bool same;
  } cases[] = {
      {"both began on the same still files", true, {}, true, true},
      {"the files moved while the read began", false, {}, true, false},
      {"the files moved while the count began", true, {}, false, false},
      {"the count began on another state", true, {.size = 8192}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPolicy policy(16);
    policy.Opened({StateOf({})}, false);
    // The state and the pinned flag given here are what CountPinnedToLastRead compares the count
    // with.
    policy.Began({StateOf({})}, c.read_pinned, {3, 1});
    EXPECT_EQ(policy.CountPinnedToLastRead({StateOf(c.counted)}, c.count_pinned), c.same);
  }
}

// A yes only means the count is not ruled out by the files: a locked file that grew still gets
// one, and the versions must then settle it. Replacing the file, or writing to it under an
// immutable reader, rules the count out.
TEST(ReadPolicyTest, CountMayStillHoldWhileTheFilesAreReadAlike) {
  const struct {
    const char* name;
    bool immutable;
    Files now;
    bool may;
  } cases[] = {
      {"locked, written to: the versions decide", false, {.size = 8192}, true},
      {"locked, replaced", false, {.inode = 8}, false},
      {"immutable, unchanged", true, {}, true},
      {"immutable, written to", true, {.size = 8192}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPolicy policy(16);
    policy.Opened({StateOf({})}, c.immutable);
    EXPECT_EQ(policy.MayStillBeCountedState({StateOf(c.now)}), c.may);
  }
}

}  // namespace
}  // namespace tableclip
