#pragma once

// A MariaDB result read a page at a time, by the table's primary key.
//
// The MariaDB driver reads the whole result of a statement into its own memory as the
// statement runs (its versions here have no way to read a result as it comes): a
// million rows cost the process the result's size before the first is shown, and again
// through a copy. A statement that reads one table's columns and nothing else,
//
//   SELECT [ALL] <columns of the table> FROM <table file> [[AS] alias]
//
// gives, on an InnoDB table with a primary key, the table's rows in the order of that
// key: InnoDB keeps a table's rows in its primary key, and the server's plan must be the
// scan of the table (or of that key) alone. Such a statement is read in pages instead,
//
//   <statement> ORDER BY <key> LIMIT n                            from the first row
//   <statement> WHERE <key> > (<a key>) ORDER BY <key> LIMIT n    from the row after a key
//
// all in the read's one transaction, whose snapshot every page sees: the pages, one
// after another, are the statement's rows in its order, byte for byte, and the driver
// holds one page at a time. A page starts after the key of the row before its first row:
// the key of a row read, or, for a row far ahead, the key the server finds
// (`SELECT <key> ... ORDER BY <key> LIMIT 1 OFFSET m`) without sending the rows between.
// Keys are bound as parameters, never written into the statement, and compared by the
// server in their columns' own collation: keys that look alike (`a`, `a\t`, `A`, `é`
// composed or not) are neither skipped nor read twice. A key of several columns is
// compared as `k1 > ? OR (k1 = ? AND k2 > ?)`, which the server reads as a range of it.
//
// Only keys whose values come back exactly as the server compares them qualify:
// integers, CHAR and VARCHAR where the session's texts are utf8mb4 both ways, BINARY and
// VARBINARY; a whole column, not a prefix. Any other statement or table is read whole, as
// the driver reads it: another database, engine or kind of table (a view, a partitioned
// or system-versioned one), no primary key, another key type, a statement of any other
// shape (a WHERE, ORDER BY, join, DISTINCT, an expression, a comment), or another plan.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/odbc_api.h"
#include "platform/odbc/odbc_connection.h"
#include "record_text/stored_value.h"

namespace tableclip {

// One column's value of a row's key, as the rows gave it.
struct OdbcKeyPart {
  enum class Type { kSigned, kUnsigned, kText, kBytes };
  Type type = Type::kSigned;
  std::int64_t integer = 0;  // kSigned; kUnsigned as its bits
  std::string bytes;         // kText (UTF-8), kBytes
};
using OdbcKey = std::vector<OdbcKeyPart>;

// How a statement is read in key pages.
struct OdbcKeyPages {
  std::vector<int> fields;  // the result column of each key column, in the key's order
  std::vector<OdbcKeyPart::Type> types;
  std::string head;   // the statement up to its table and alias, table reference resolved
  std::string from;   // "FROM `customer` c", for the keys' own lookups
  std::string keys;   // "c.`CustNo`", the key's columns qualified
  std::string after;  // "c.`CustNo` > ?": the rows after a key
  std::vector<int> after_parts;  // the key part each marker of `after` is bound to

  // "<head> [WHERE <after>] ORDER BY <keys> LIMIT <rows>".
  std::string Page(bool after_key, std::int64_t rows) const;
  // "SELECT <keys> <from> [WHERE <after>] ORDER BY <keys> LIMIT 1 OFFSET <offset>".
  std::string KeyAt(bool after_key, std::int64_t offset) const;
};

// How `sql` (UTF-8, as the program wrote it) is read in key pages on `connection`, looked
// up in the running read (the table's key, the statement's columns and plan, the
// session's character sets); nothing when it is read whole. `before`, when given, is what
// an earlier lookup found: page statements equal to its are not prepared again. Throws
// only the connection's own errors (a wait given up).
std::optional<OdbcKeyPages> FindOdbcKeyPages(OdbcConnection& connection, std::string_view sql,
                                             const OdbcKeyPages* before = nullptr);

// The key of a row whose field `field` is `value(field)`: nothing when a value is not
// of its key column's type.
std::optional<OdbcKey> KeyOfRow(const OdbcKeyPages& pages,
                                const std::function<StoredValue(int field)>& value);

// What binds `key` to the markers of pages.after on a statement, on the connection's
// thread; the values live as long as the function.
std::function<SQLRETURN(SQLHSTMT)> KeyBinder(const OdbcKeyPages& pages, OdbcKey key);

// The key of the row `offset` rows past the first row after `after` (past the first row,
// when `after` is null); nothing past the last row. Throws the connection's errors.
std::optional<OdbcKey> LookUpKey(OdbcConnection& connection, const OdbcKeyPages& pages,
                                 const OdbcKey* after, std::int64_t offset);

// Which page a cursor runs for its chunks of `rows_per_chunk` rows: every page starts at
// a chunk's first row and holds whole chunks, so that a chunk is read from one page. The
// first page after a start or a jump holds one chunk (a window shows its rows at once);
// each page that follows a whole page holds twice the rows, up to about kPageBytes of
// them as the chunks read so far hold them.
class OdbcKeyPageReader {
 public:
  static constexpr std::size_t kPageBytes = std::size_t{8} << 20;

  OdbcKeyPageReader(OdbcKeyPages pages, int rows_per_chunk);

  const OdbcKeyPages& Pages() const { return pages_; }

  struct Page {
    std::string statement;
    std::function<SQLRETURN(SQLHSTMT)> bind;  // null for the first page
  };
  // What to run for the chunk whose first row is `first` (0-based), when the page that
  // runs (`running`, its next row `first`) does not reach it: the page, or nothing when
  // the statement has no row before `first` to start after. Looks a key up on
  // `connection` when no chunk read gave it. Throws the connection's errors.
  std::optional<Page> PageFor(OdbcConnection& connection, std::int64_t first, bool running);
  // Whether the page that runs gives row `first` next (`running`): its next chunk.
  bool Reaches(std::int64_t first, bool running) const { return running && first < page_end_; }

  // Notes a chunk read from row `first`: `rows` rows, `bytes` as the cache holds them, its
  // last row's fields `last(field)`. False when that row's key is not of its type, which
  // no page can start after.
  bool Read(std::int64_t first, int rows, std::size_t bytes,
            const std::function<StoredValue(int field)>& last);

  // A walk read chunk `index`, having stepped into it from the chunk before
  // (`walked_into`): the chunk it has now passed by two, which it had stepped into too,
  // to be dropped (read again from its key when asked for); else -1.
  std::int64_t Passed(std::int64_t index, bool walked_into);

 private:
  OdbcKeyPages pages_;
  std::int64_t rows_per_chunk_;
  std::map<std::int64_t, OdbcKey> keys_;  // by a chunk's first row: the key of the row before
  std::int64_t page_end_ = 0;             // the row after the running page's last
  std::int64_t page_rows_ = 0;
  std::size_t bytes_per_row_ = 0;
  std::set<std::int64_t> walked_;  // chunks a walk stepped into and has not passed by two
};

}  // namespace tableclip
