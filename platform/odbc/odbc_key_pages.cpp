/*
 * Turns a statement that lists one MariaDB table into pages ordered by the table's primary key.
 * FindOdbcKeyPages works from cheap to costly, first the text's shape, then the base columns, the
 * key and the plan the server reports; the first doubt gives nullopt, meaning no pages. The
 * OdbcKeyPages it returns holds statement texts plus the order of the key parts for their markers,
 * which KeyBinder fills. OdbcKeyPageReader keeps a map from a row number to the key of the row
 * before it: PageFor starts a page from that map, Read adds to it after each full chunk, and
 * LookUpKey fills a gap after a jump. The catalog and key queries here use the connection's
 * `other` statement handle.
 */
#include "platform/odbc/odbc_key_pages.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/odbc/odbc_cursor.h"
#include "platform/query/local_sql.h"
#include "platform/query/sql_tokens.h"
#include "record_text/ascii.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

using Row = std::vector<std::optional<std::string>>;

// Handed to Call beside each function below, so that the type and handle named there match the
// statement the function works on.
std::pair<SQLSMALLINT, SQLHANDLE> OfOther(OdbcHandles& h) {
  return {SQL_HANDLE_STMT, h.other.get()};
}

// True for empty text too, so two tokens with nothing between them pass in ShapeOf.
bool Blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Where the parts of `SELECT [ALL] <columns> FROM <table file> [[AS] alias]` are.
struct Shape {
  std::size_t from_begin = 0;  // the FROM before the table
  std::size_t table_end = 0;   // past the table and its alias
  std::string reference;       // the table file as written
  std::string alias;           // as written; empty when there is none
};

// The shape of `sql`, or nothing for any other. The server reads comments of its own
// (`#`, `/*!...*/` runs) and backslash escapes in strings, which the tokenizer does not:
// a statement with any of them is not read in pages.
std::optional<Shape> ShapeOf(std::string_view sql) {
  // A second table file anywhere, in a join or a subquery, gives two references and ends the
  // matter. The backslash is looked for in the whole text, not just in strings, which refuses more
  // than it must but needs no parsing.
  const std::vector<TableFileReference> references = FindTableFileReferences(sql);
  if (references.size() != 1 || sql.find('\\') != std::string_view::npos) return std::nullopt;
  const TableFileReference& reference = references.front();
  Shape shape;
  SqlTokenizer tokens(sql);
  Token token;
  Token previous;
  std::size_t end = 0;
  int index = 0;
  while (tokens.Next(token)) {
    // Whatever the tokenizer steps over between two tokens has to be white space; a comment there,
    // or a quote left open, means the server might read the text differently from the tokens seen
    // here.
    if (!token.closed || !Blank(sql.substr(end, token.begin - end))) return std::nullopt;
    // To the server `#` starts a comment, while the tokenizer goes on giving the words after it as
    // tokens.
    if (token.type == TokenType::kOther && sql[token.begin] == '#') return std::nullopt;
    if (index == 0 && !IsKeyword(token, "select")) return std::nullopt;
    // Looked for right after SELECT, where the modifier stands. ALL is let through, since it
    // changes nothing.
    if (index == 1 && (IsKeyword(token, "distinct") || IsKeyword(token, "distinctrow"))) {
      return std::nullopt;
    }
    if (token.begin == reference.begin) {
      // The table has to follow FROM directly: in `FROM a, customer.db` the token before it is a
      // comma, and the statement is refused.
      if (index < 2 || !IsKeyword(previous, "from")) return std::nullopt;
      shape.from_begin = previous.begin;
    }
    previous = token;
    end = token.end;
    ++index;
  }
  // The loop checks the gaps before tokens, so text after the last one needs its own check.
  if (!Blank(sql.substr(end))) return std::nullopt;

  // Nothing after the table but [AS] alias and one ';'.
  SqlTokenizer tail(sql, reference.end);
  // With `customer.db c;` the end moves from after `customer.db` to after `c`, and the `;` stays
  // outside. Pages are built from the text up to table_end, so a `;` inside it would stand before
  // their WHERE or ORDER BY.
  shape.table_end = reference.end;
  shape.reference = std::string(sql.substr(reference.begin, reference.end - reference.begin));
  bool more = tail.Next(token);
  if (more && IsKeyword(token, "as")) {
    more = tail.Next(token);
    if (!more || !IsName(token)) return std::nullopt;
  }
  if (more && IsName(token)) {
    shape.alias = std::string(sql.substr(token.begin, token.end - token.begin));
    shape.table_end = token.end;
    more = tail.Next(token);
  }
  // A token left after this is a further clause. `customer.db WHERE id > 5` is refused even if
  // WHERE were taken for an alias, as `id` then remains.
  if (more && token.type == TokenType::kOther && sql[token.begin] == ';') more = tail.Next(token);
  if (more) return std::nullopt;
  return shape;
}

// `name` between the driver's identifier quotes, a quote in it doubled.
std::string QuotedName(std::string_view name, const std::string& quote) {
  // `quote` must not be empty: an empty one would match at each position without moving `at`, and
  // the loop would not end. FindOdbcKeyPages returns before coming here in that case. With a
  // backquote as the quote, the name a`b becomes `a``b`.
  std::string quoted = quote;
  for (std::size_t at = 0; at < name.size();) {
    if (name.compare(at, quote.size(), quote) == 0) {
      quoted += quote + quote;
      at += quote.size();
    } else {
      quoted += name[at++];
    }
  }
  return quoted + quote;
}

// The name that `quoted` (a name between `quote`s, as QuotedName writes it) stands for;
// nothing when it is not one.
std::optional<std::string> Unquoted(std::string_view quoted, const std::string& quote) {
  // The length is checked first because a lone quote would otherwise count as both the opening and
  // the closing one.
  if (quoted.size() < 2 * quote.size() || !quoted.starts_with(quote) || !quoted.ends_with(quote)) {
    return std::nullopt;
  }
  const std::string_view inner = quoted.substr(quote.size(), quoted.size() - 2 * quote.size());
  std::string name;
  for (std::size_t at = 0; at < inner.size();) {
    if (inner.compare(at, quote.size(), quote) == 0) {
      // A quote that is not doubled ends a name inside the text, as in `a`.`b`; such a qualified
      // name is not a single table name, so nothing is returned.
      if (inner.compare(at + quote.size(), quote.size(), quote) != 0) return std::nullopt;
      name += quote;
      at += 2 * quote.size();
    } else {
      name += inner[at++];
    }
  }
  return name;
}

// A column of the current row as UTF-8; nothing for NULL.
SQLRETURN GetText(SQLHSTMT s, SQLUSMALLINT column, std::optional<std::string>& out) {
  // Joins the pieces of a value longer than the buffer. For 1000 units the first call reports 2000
  // bytes, so 511 units are taken and the call repeated; the second reports the 489 left, which
  // fit, and the loop ends.
  std::u16string text;
  SQLWCHAR buffer[512];
  constexpr SQLLEN kUnits = sizeof buffer / sizeof(SQLWCHAR);
  for (;;) {
    SQLLEN length = 0;
    const SQLRETURN code = SQLGetData(s, column, SQL_C_WCHAR, buffer, sizeof buffer, &length);
    // The value was already given whole by the calls before, which can happen when the driver
    // could not tell its length.
    if (code == SQL_NO_DATA) break;
    if (!Succeeded(code)) return code;
    if (length == SQL_NULL_DATA) {
      out.reset();
      return SQL_SUCCESS;
    }
    // The buffer also holds a terminator, so 511 units fit and 512 do not. The reported length is
    // that of the data still to come, not of what was copied.
    const bool cut = length == SQL_NO_TOTAL || length / 2 >= kUnits;
    text.append(WideText(buffer, cut ? kUnits - 1 : static_cast<std::size_t>(length) / 2));
    if (!cut) break;
  }
  out = Utf16ToUtf8(text);
  return SQL_SUCCESS;
}

// A column of the current row as bytes of `c_type` (SQL_C_CHAR: without its end).
SQLRETURN GetBytes(SQLHSTMT s, SQLUSMALLINT column, SQLSMALLINT c_type, std::string& out) {
  // Works like GetText, but for raw bytes. SQL_C_CHAR loses one byte of each piece to the
  // terminator, so a piece is 4095 bytes; SQL_C_BINARY has none, so 5000 bytes arrive as 4096 and
  // then 904.
  out.clear();
  char buffer[4096];
  const SQLLEN end_bytes = c_type == SQL_C_CHAR ? 1 : 0;
  for (;;) {
    SQLLEN length = 0;
    const SQLRETURN code = SQLGetData(s, column, c_type, buffer, sizeof buffer, &length);
    if (code == SQL_NO_DATA) return SQL_SUCCESS;
    if (!Succeeded(code)) return code;
    if (length == SQL_NULL_DATA) return SQL_ERROR;  // no key is NULL
    const SQLLEN room = static_cast<SQLLEN>(sizeof buffer) - end_bytes;
    const bool cut = length == SQL_NO_TOTAL || length > room;
    out.append(buffer, static_cast<std::size_t>(cut ? room : length));
    if (!cut) return SQL_SUCCESS;
  }
}

// The rows of `statement`, run on the statement `other` with `parameters` bound as texts;
// nothing when it fails.
std::optional<std::vector<Row>> Query(OdbcConnection& connection, const std::string& statement,
                                      std::vector<std::u16string> parameters = {}) {
  // The function given to Call runs on the connection's thread, so it owns or shares everything it
  // touches: the rows by shared_ptr, the text and parameters as its own copies. Nothing in it
  // refers to this stack frame.
  auto rows = std::make_shared<std::vector<Row>>();
  const OdbcResult result = connection.Call(
      [rows, text = Utf8ToUtf16(statement),
       parameters = std::move(parameters)](OdbcHandles& h) mutable -> SQLRETURN {
        SQLHSTMT s = h.other.get();
        // Closes a cursor that an earlier call may have left open, since the paths that return on
        // an error do not close theirs.
        SQLFreeStmt(s, SQL_CLOSE);
        // Sized before the loop and not resized after: SQLBindParameter keeps the addresses of its
        // elements, which the driver reads when the statement is executed.
        std::vector<SQLLEN> lengths(parameters.size());
        SQLRETURN code = SQL_SUCCESS;
        for (std::size_t i = 0; i < parameters.size() && Succeeded(code); ++i) {
          lengths[i] = static_cast<SQLLEN>(parameters[i].size() * sizeof(SQLWCHAR));
          // The lengths are in bytes, the declared size in characters. That size is at least 1
          // even for an empty text, whose own length stays 0.
          code = SQLBindParameter(s, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                  SQL_WVARCHAR, std::max<SQLULEN>(parameters[i].size(), 1), 0,
                                  parameters[i].data(), lengths[i], &lengths[i]);
        }
        if (Succeeded(code)) {
          code = SQLExecDirectW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
        }
        // Done whether or not the statement ran, because the bindings point into `lengths` and
        // `parameters`, which go away with this function while the handle stays for later calls.
        SQLFreeStmt(s, SQL_RESET_PARAMS);
        if (!Succeeded(code)) return code;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(s, &columns);
        while (Succeeded(code = SQLFetch(s))) {
          Row row(static_cast<std::size_t>(columns));
          for (SQLSMALLINT c = 0; c < columns; ++c) {
            code = GetText(s, static_cast<SQLUSMALLINT>(c + 1), row[static_cast<std::size_t>(c)]);
            if (!Succeeded(code)) return code;
          }
          rows->push_back(std::move(row));
        }
        // The loop ends on any code that is not a success; SQL_NO_DATA is the normal end of the
        // rows, while any other is a failure, and the rows read so far are then not given.
        if (code != SQL_NO_DATA) return code;
        return SQLFreeStmt(s, SQL_CLOSE);
      },
      OfOther);
  if (!result.Ok()) return std::nullopt;
  return std::move(*rows);
}

// The table and column each result column of `statement` comes from, as the driver
// describes the statement prepared (the server prepares it: nothing runs); nothing when
// it cannot be prepared.
struct BaseColumn {
  std::string table;
  std::string column;
};
std::optional<std::vector<BaseColumn>> BaseColumns(OdbcConnection& connection,
                                                   const std::string& statement) {
  auto columns = std::make_shared<std::vector<BaseColumn>>();
  const OdbcResult result = connection.Call(
      [columns, text = Utf8ToUtf16(statement)](OdbcHandles& h) mutable -> SQLRETURN {
        SQLHSTMT s = h.other.get();
        SQLFreeStmt(s, SQL_CLOSE);
        SQLRETURN code = SQLPrepareW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
        if (!Succeeded(code)) return code;
        SQLSMALLINT count = 0;
        code = SQLNumResultCols(s, &count);
        if (!Succeeded(code)) return code;
        // The attribute call's own result is not looked at: if it fails, `bytes` stays 0 and the
        // name comes out empty, which FindOdbcKeyPages refuses as not being a column of the table.
        const auto attribute = [s](SQLUSMALLINT column, SQLUSMALLINT field) {
          SQLWCHAR name[256] = {};
          SQLSMALLINT bytes = 0;
          SQLColAttributeW(s, column, field, name, sizeof name, &bytes, nullptr);
          // ODBC reports the length of the whole name in bytes even when it had to cut it, so the
          // count is halved to units and held to the 255 that fit before the terminator.
          return Utf16ToUtf8(WideText(
              name,
              std::min<std::size_t>(
                  static_cast<std::size_t>(std::max<SQLSMALLINT>(bytes, 0)) / sizeof(SQLWCHAR),
                  255)));
        };
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
          columns->push_back(
              {attribute(i, SQL_DESC_BASE_TABLE_NAME), attribute(i, SQL_DESC_BASE_COLUMN_NAME)});
        }
        return SQLFreeStmt(s, SQL_CLOSE);
      },
      OfOther);
  if (!result.Ok()) return std::nullopt;
  return std::move(*columns);
}

// The table's kind and its primary key, its columns in order, each with its data type,
// and the session's character sets. Each table of the catalog is named by a constant:
// the server then reads only that table's definition.
constexpr char kPrimaryKey[] =
    "SELECT t.TABLE_NAME, t.ENGINE, t.TABLE_TYPE, t.CREATE_OPTIONS, "
    "s.COLUMN_NAME, s.SUB_PART, c.DATA_TYPE, c.COLUMN_TYPE, "
    "@@character_set_client, @@character_set_connection, @@character_set_results "
    "FROM information_schema.TABLES t JOIN information_schema.STATISTICS s "
    "JOIN information_schema.COLUMNS c "
    "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = ? "
    "AND s.TABLE_SCHEMA = DATABASE() AND s.TABLE_NAME = ? AND s.INDEX_NAME = 'PRIMARY' "
    "AND c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = ? AND c.COLUMN_NAME = s.COLUMN_NAME "
    "ORDER BY s.SEQ_IN_INDEX";

// The type of a key column of data type `type` (`column_type` in full): what its values
// are bound as; nothing for a type whose values do not come back as the server compares
// them (DECIMAL, floats, dates, ENUM, which orders by its members' numbers, and others).
std::optional<OdbcKeyPart::Type> KeyType(std::string_view type, std::string_view column_type,
                                         bool utf8mb4) {
  // Of the integer types just an unsigned BIGINT can exceed a signed 64-bit value; an unsigned INT
  // ends at 4294967295 and is bound as signed.
  for (const std::string_view integer : {"tinyint", "smallint", "mediumint", "int", "bigint"}) {
    if (EqualsIgnoringAsciiCase(type, integer)) {
      const bool unsigned_big = EqualsIgnoringAsciiCase(type, "bigint") &&
                                column_type.find("unsigned") != std::string_view::npos;
      return unsigned_big ? OdbcKeyPart::Type::kUnsigned : OdbcKeyPart::Type::kSigned;
    }
  }
  if (EqualsIgnoringAsciiCase(type, "char") || EqualsIgnoringAsciiCase(type, "varchar")) {
    // A text key is read from a row and sent back to be compared. In a narrower character set a
    // character could change on the way, and the page would start at another row.
    if (utf8mb4) return OdbcKeyPart::Type::kText;
    return std::nullopt;
  }
  if (EqualsIgnoringAsciiCase(type, "binary") || EqualsIgnoringAsciiCase(type, "varbinary")) {
    return OdbcKeyPart::Type::kBytes;
  }
  return std::nullopt;
}

// NULL equals no text, so a missing catalog or plan value fails the check it is used in.
bool Is(const std::optional<std::string>& value, std::string_view text) {
  return value && EqualsIgnoringAsciiCase(*value, text);
}

// Whether the server's plan of `statement` is the table's scan alone, or the scan of its
// primary key: its rows come in that key's order.
bool ScansThePrimaryKey(OdbcConnection& connection, const std::string& statement) {
  // The pages are sorted by the primary key while the statement itself names no order. They may
  // stand in for it only if the server would give its rows in that order anyway.
  const std::optional<std::vector<Row>> plan = Query(connection, "EXPLAIN " + statement);
  // id, select_type, table, type, possible_keys, key, key_len, ref, rows, Extra
  if (!plan || plan->size() != 1 || plan->front().size() < 10) return false;
  const Row& row = plan->front();
  const bool no_extra = !row[9] || row[9]->empty();
  if (!Is(row[1], "SIMPLE")) return false;
  // A full scan follows the primary key because InnoDB stores the rows in it; FindOdbcKeyPages has
  // checked the engine before it calls this. An Extra text means the server does something more
  // than scan.
  if (Is(row[3], "ALL")) return no_extra;
  // A scan of some other index would give that index's order. This can happen when a secondary
  // index holds all the columns asked for.
  return Is(row[3], "index") && Is(row[5], "PRIMARY") && (no_extra || Is(row[9], "Using index"));
}

// Whether the server prepares `statement`: its syntax, its names and the privileges.
bool Prepares(OdbcConnection& connection, const std::string& statement) {
  // The result returned is that of the prepare, whatever the close after it says. Markers need no
  // values here, as nothing is executed.
  const OdbcResult result = connection.Call(
      [text = Utf8ToUtf16(statement)](OdbcHandles& h) mutable -> SQLRETURN {
        SQLHSTMT s = h.other.get();
        SQLFreeStmt(s, SQL_CLOSE);
        const SQLRETURN code =
            SQLPrepareW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
        SQLFreeStmt(s, SQL_CLOSE);
        return code;
      },
      OfOther);
  return result.Ok();
}

}  // namespace

// For a key `id` and 200 rows this gives the head, then WHERE `customer`.`id` > ? ORDER BY
// `customer`.`id` LIMIT 200. With `after_key` the markers have to be filled by KeyBinder; without
// it the page starts at the table's first row and has no markers.
std::string OdbcKeyPages::Page(bool after_key, std::int64_t rows) const {
  return head + (after_key ? " WHERE " + after : "") + " ORDER BY " + keys + " LIMIT " +
         std::to_string(rows);
}

// Selects the key columns alone, so stepping over rows brings none of their other values. The
// offset counts from 0: after a key, offset 0 is the row right behind it.
std::string OdbcKeyPages::KeyAt(bool after_key, std::int64_t offset) const {
  return "SELECT " + keys + " " + from + (after_key ? " WHERE " + after : "") + " ORDER BY " +
         keys + " LIMIT 1 OFFSET " + std::to_string(offset);
}

// `before` is an earlier result for the same statement, or null. It saves two prepares when the
// texts come out the same; the columns, the key and the plan are asked for again each time, since
// a changed table can change them.
std::optional<OdbcKeyPages> FindOdbcKeyPages(OdbcConnection& connection, std::string_view sql,
                                             const OdbcKeyPages* before) {
  if (connection.Kind() != OdbcConnection::Dbms::kMariaDb) return std::nullopt;
  const std::string& quote = connection.IdentifierQuote();
  const std::optional<Shape> shape = ShapeOf(sql);
  if (quote.empty() || !shape) return std::nullopt;

  OdbcKeyPages pages;
  pages.head = ResolveOdbcTableReferences(connection, sql.substr(0, shape->table_end));
  pages.from = ResolveOdbcTableReferences(
      connection, sql.substr(shape->from_begin, shape->table_end - shape->from_begin));
  // The table's quoted name as the statement names it now, and what its columns are
  // qualified with.
  const std::string named =
      ResolveOdbcTableReferences(connection, "FROM " + shape->reference).substr(5);
  // `named` is what follows the five characters of "FROM ". It must be one quoted name, because
  // the plain name is compared with the base tables below and looked up in the catalog.
  const std::optional<std::string> table = Unquoted(named, quote);
  if (!table) return std::nullopt;
  // Once a table has an alias the server knows it in the statement by that alone, so the key
  // columns must be qualified with the alias.
  const std::string qualifier = shape->alias.empty() ? named : shape->alias;

  // Every result column a column of the table.
  const std::string statement = ResolveOdbcTableReferences(connection, sql);
  const std::optional<std::vector<BaseColumn>> columns = BaseColumns(connection, statement);
  // A result column computed by an expression, as in `SELECT id, now()`, has no base column and
  // stops the search here.
  if (!columns || columns->empty()) return std::nullopt;
  for (const BaseColumn& column : *columns) {
    if (column.column.empty() || !EqualsIgnoringAsciiCase(column.table, *table)) {
      return std::nullopt;
    }
  }

  // Its primary key, of columns the statement gives.
  const std::u16string name = Utf8ToUtf16(*table);
  // The name is bound three times, once for each catalog table the query reads.
  const std::optional<std::vector<Row>> key = Query(connection, kPrimaryKey, {name, name, name});
  // No rows also means a table without a primary key.
  if (!key || key->empty()) return std::nullopt;
  std::vector<std::string> names;
  // One row for each key column. A SUB_PART value means the key covers just the start of the
  // column, so the column's full value is not what the key orders by. A partitioned table is
  // scanned partition by partition, not in one key order.
  for (const Row& row : *key) {
    // The catalog compares names without regard to case: the table's own only.
    if (row.size() != 11 || row[0] != *table || !Is(row[1], "InnoDB") ||
        !Is(row[2], "BASE TABLE") || !row[3] || row[3]->find("partitioned") != std::string::npos ||
        !row[4] || row[5]) {
      return std::nullopt;
    }
    const bool utf8mb4 = Is(row[8], "utf8mb4") && Is(row[9], "utf8mb4") && Is(row[10], "utf8mb4") &&
                         connection.Texts() == OdbcTextFetch::kUtf8;
    const std::optional<OdbcKeyPart::Type> type =
        KeyType(row[6].value_or(""), row[7].value_or(""), utf8mb4);
    if (!type) return std::nullopt;
    // The key of the next page is taken from a chunk's last row, so each key column has to be in
    // the result. For `SELECT name, id` with the key `id`, `fields` is {1}, counted from 0.
    const auto field = std::find_if(columns->begin(), columns->end(), [&](const BaseColumn& c) {
      return EqualsIgnoringAsciiCase(c.column, *row[4]);
    });
    if (field == columns->end()) return std::nullopt;
    pages.fields.push_back(static_cast<int>(field - columns->begin()));
    pages.types.push_back(*type);
    // Qualified because ORDER BY takes a bare name first for an alias in the select list: in
    // `SELECT name AS id` a bare `id` would sort by the name.
    names.push_back(qualifier + "." + QuotedName(*row[4], quote));
  }

  // k1 > ? OR (k1 = ? AND (k2 > ? OR (k2 = ? AND k3 > ?))), from the last column out.
  for (std::size_t i = names.size(); i-- > 0;) {
    // after_parts tells which key column each marker stands for, in marker order. For the key (a,
    // b) the first turn gives `b > ?` and {1}, the second `a > ? OR (a = ? AND (b > ?))` and {0,
    // 0, 1}, with `keys` ending as `a, b`. KeyBinder relies on the two staying in step.
    if (i + 1 == names.size()) {
      pages.after = names[i] + " > ?";
      pages.after_parts = {static_cast<int>(i)};
    } else {
      pages.after = names[i] + " > ? OR (" + names[i] + " = ? AND (" + pages.after + "))";
      pages.after_parts.insert(pages.after_parts.begin(),
                               {static_cast<int>(i), static_cast<int>(i)});
    }
    pages.keys = names[i] + (pages.keys.empty() ? "" : ", " + pages.keys);
  }
  if (!ScansThePrimaryKey(connection, statement)) return std::nullopt;
  // The statements of the pages as the server reads them (the alias a name, the columns
  // the reader's), unless they are those found before.
  const bool known = before && before->head == pages.head && before->after == pages.after &&
                     before->from == pages.from;
  // The forms with a key contain all the parts the forms without one use, so preparing these two
  // covers the others.
  if (!known &&
      (!Prepares(connection, pages.Page(true, 1)) || !Prepares(connection, pages.KeyAt(true, 0)))) {
    return std::nullopt;
  }
  return pages;
}

// Returns nothing as soon as a value is stored in another form than its key type expects, since a
// key bound from it could start the page at the wrong row.
std::optional<OdbcKey> KeyOfRow(const OdbcKeyPages& pages,
                                const std::function<StoredValue(int field)>& value) {
  OdbcKey key;
  for (std::size_t i = 0; i < pages.fields.size(); ++i) {
    const StoredValue v = value(pages.fields[i]);
    OdbcKeyPart part;
    part.type = pages.types[i];
    switch (part.type) {
      case OdbcKeyPart::Type::kSigned:
        if (v.storage != StoredValue::Storage::kInteger) return std::nullopt;
        part.integer = v.integer;
        break;
      case OdbcKeyPart::Type::kUnsigned: {
        // Its digits, beyond what a signed integer holds.
        std::uint64_t digits = 0;
        // Values up to the signed maximum come as integers, larger ones as digits in text. The
        // digits must fill the whole text, and an empty text is refused.
        const char* end = v.bytes.data() + v.bytes.size();
        if (v.storage == StoredValue::Storage::kInteger && v.integer >= 0) {
          digits = static_cast<std::uint64_t>(v.integer);
        } else if (v.storage != StoredValue::Storage::kText ||
                   std::from_chars(v.bytes.data(), end, digits).ptr != end || v.bytes.empty()) {
          return std::nullopt;
        }
        // Copies the bits, not the value: 18446744073709551615 is kept as -1 and becomes itself
        // again when KeyBinder binds it as SQL_C_UBIGINT.
        std::memcpy(&part.integer, &digits, sizeof digits);
        break;
      }
      case OdbcKeyPart::Type::kText:
        if (v.storage != StoredValue::Storage::kText) return std::nullopt;
        // The row's bytes are borrowed from the cache; the key takes a copy, as it is kept after
        // the chunk may be gone.
        part.bytes = v.bytes;
        break;
      case OdbcKeyPart::Type::kBytes:
        if (v.storage != StoredValue::Storage::kBlob) return std::nullopt;
        part.bytes = v.bytes;
        break;
    }
    key.push_back(std::move(part));
  }
  return key;
}

std::function<SQLRETURN(SQLHSTMT)> KeyBinder(const OdbcKeyPages& pages, OdbcKey key) {
  struct Values {
    OdbcKey key;
    std::vector<std::u16string> texts;  // of each kText part
    std::vector<SQLLEN> lengths;        // of each marker
  };
  // ODBC keeps the addresses it is given until the statement is executed. The shared Values keeps
  // them in place however often the returned function is copied or moved, so a copy of that
  // function has to live until then.
  auto values = std::make_shared<Values>();
  values->texts.resize(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i].type == OdbcKeyPart::Type::kText) values->texts[i] = Utf8ToUtf16(key[i].bytes);
  }
  values->key = std::move(key);
  return [values, markers = pages.after_parts](SQLHSTMT s) -> SQLRETURN {
    // Sized in full before the first marker is bound, so no element moves while the driver holds
    // its address. The integer parts leave their length at 0.
    values->lengths.assign(markers.size(), 0);
    for (std::size_t m = 0; m < markers.size(); ++m) {
      const auto number = static_cast<SQLUSMALLINT>(m + 1);
      // One key part can serve two markers: with markers {0, 0, 1} the first part is bound at 1
      // and 2, the second at 3.
      OdbcKeyPart& part = values->key[static_cast<std::size_t>(markers[m])];
      SQLLEN& length = values->lengths[m];
      SQLRETURN code = SQL_ERROR;
      switch (part.type) {
        case OdbcKeyPart::Type::kSigned:
        case OdbcKeyPart::Type::kUnsigned:
          code = SQLBindParameter(
              s, number, SQL_PARAM_INPUT,
              part.type == OdbcKeyPart::Type::kSigned ? SQL_C_SBIGINT : SQL_C_UBIGINT, SQL_BIGINT,
              0, 0, &part.integer, 0, &length);
          break;
        case OdbcKeyPart::Type::kText: {
          std::u16string& text = values->texts[static_cast<std::size_t>(markers[m])];
          length = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
          code =
              SQLBindParameter(s, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                               std::max<SQLULEN>(text.size(), 1), 0, text.data(), length, &length);
          break;
        }
        case OdbcKeyPart::Type::kBytes:
          length = static_cast<SQLLEN>(part.bytes.size());
          code = SQLBindParameter(s, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                  std::max<SQLULEN>(part.bytes.size(), 1), 0, part.bytes.data(),
                                  length, &length);
          break;
      }
      if (!Succeeded(code)) return code;
    }
    return SQL_SUCCESS;
  };
}

// `offset` counts from the row after `after`, or from the table's first row when that is null. An
// empty result means there is no such row; a failed call goes to Fail instead.
std::optional<OdbcKey> LookUpKey(OdbcConnection& connection, const OdbcKeyPages& pages,
                                 const OdbcKey* after, std::int64_t offset) {
  auto found = std::make_shared<std::optional<OdbcKey>>();
  const OdbcResult result = connection.Call(
      [found, types = pages.types, bind = after ? KeyBinder(pages, *after) : nullptr,
       text = Utf8ToUtf16(pages.KeyAt(after != nullptr, offset))](
          OdbcHandles& h) mutable -> SQLRETURN {
        SQLHSTMT s = h.other.get();
        SQLFreeStmt(s, SQL_CLOSE);
        SQLRETURN code = bind ? bind(s) : SQL_SUCCESS;
        if (Succeeded(code)) {
          code = SQLExecDirectW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
        }
        // The bindings are dropped once the statement has run, before the row is fetched, as they
        // point into the values that `bind` holds.
        SQLFreeStmt(s, SQL_RESET_PARAMS);
        if (Succeeded(code)) code = SQLFetch(s);
        // Tested before Succeeded, which would treat it as a failure. `found` stays empty and the
        // call itself succeeds, which is how a missing row is told from an error.
        if (code == SQL_NO_DATA) return SQLFreeStmt(s, SQL_CLOSE);
        if (!Succeeded(code)) return code;
        OdbcKey key(types.size());
        for (std::size_t i = 0; i < types.size() && Succeeded(code); ++i) {
          key[i].type = types[i];
          const auto column = static_cast<SQLUSMALLINT>(i + 1);
          SQLLEN length = 0;
          switch (types[i]) {
            case OdbcKeyPart::Type::kSigned:
              code = SQLGetData(s, column, SQL_C_SBIGINT, &key[i].integer, 0, &length);
              break;
            case OdbcKeyPart::Type::kUnsigned:
              code = SQLGetData(s, column, SQL_C_UBIGINT, &key[i].integer, 0, &length);
              break;
            case OdbcKeyPart::Type::kText:
              // As the rows' texts are read: the session's UTF-8.
              code = GetBytes(s, column, SQL_C_CHAR, key[i].bytes);
              break;
            case OdbcKeyPart::Type::kBytes:
              code = GetBytes(s, column, SQL_C_BINARY, key[i].bytes);
              break;
          }
          // Catches a NULL integer. For text and bytes `length` stays 0 here, and GetBytes has
          // already turned a NULL into an error.
          if (length == SQL_NULL_DATA) code = SQL_ERROR;
        }
        if (!Succeeded(code)) return code;
        *found = std::move(key);
        return SQLFreeStmt(s, SQL_CLOSE);
      },
      OfOther);
  if (!result.Ok()) connection.Fail(result, u"行を読めません");
  return std::move(*found);
}

// A chunk size below 1 is raised to 1, as PageFor divides by it.
OdbcKeyPageReader::OdbcKeyPageReader(OdbcKeyPages pages, int rows_per_chunk)
    : pages_(std::move(pages)), rows_per_chunk_(std::max(rows_per_chunk, 1)) {}

// `running` says whether the page given last is still the one being read. If it is and `first` is
// its end, the caller is walking forward and the page doubles: with chunks of 100 rows, 100, 200,
// 400 and so on. After a jump it falls back to one chunk, so little is read in vain.
std::optional<OdbcKeyPageReader::Page> OdbcKeyPageReader::PageFor(OdbcConnection& connection,
                                                                  std::int64_t first,
                                                                  bool running) {
  const std::int64_t n = rows_per_chunk_;
  std::int64_t rows = n;
  if (running && first == page_end_) {
    const auto bytes = static_cast<std::int64_t>(kPageBytes);
    // The most rows that fit kPageBytes, rounded down to whole chunks so that a page ends where a
    // chunk does: room for 3333 rows gives 3300 with chunks of 100. Until Read has measured a row,
    // one chunk is the limit.
    const std::int64_t most =
        bytes_per_row_ > 0 ? bytes / static_cast<std::int64_t>(bytes_per_row_) / n * n : n;
    // `most` can be 0 when the rows are wide; raising it to `n` keeps the upper bound of clamp
    // from falling below the lower one, which clamp requires.
    rows = std::clamp(2 * page_rows_, n, std::max(most, n));
  }
  Page page;
  if (first == 0) {
    page.statement = pages_.Page(false, rows);
  } else {
    // The entry at `first` is the key of row first - 1, counting rows from 0, so the page starts
    // right after it.
    auto known = keys_.find(first);
    if (known == keys_.end()) {
      // The key of row first - 1, counted on from the nearest row a chunk began at.
      auto below = keys_.lower_bound(first);
      // With keys at 100 and 300 and `first` 500, the base is 300, the key of row 299. Offset 0
      // from it is row 300, so 500 - 1 - 300 = 199 leads to row 499, the one wanted. With no base
      // the same sum counts from the table's start.
      const OdbcKey* base = nullptr;
      std::int64_t base_row = 0;
      if (below != keys_.begin()) {
        --below;
        base = &below->second;
        base_row = below->first;
      }
      std::optional<OdbcKey> key = LookUpKey(connection, pages_, base, first - 1 - base_row);
      // The table ends before row first - 1. If that row is the last one, a page is still given,
      // and running it yields no rows.
      if (!key) return std::nullopt;
      known = keys_.emplace(first, std::move(*key)).first;
    }
    page.statement = pages_.Page(true, rows);
    page.bind = KeyBinder(pages_, known->second);
  }
  // Remembered for the next call, which compares its `first` with this end and doubles this size.
  page_end_ = first + rows;
  page_rows_ = rows;
  return page;
}

// Called after a chunk is read, with `last` giving the fields of its last row. The average row
// size is kept at 1 or more, because 0 stands for not yet known in PageFor.
bool OdbcKeyPageReader::Read(std::int64_t first, int rows, std::size_t bytes,
                             const std::function<StoredValue(int field)>& last) {
  if (rows > 0) bytes_per_row_ = std::max<std::size_t>(bytes / static_cast<std::size_t>(rows), 1);
  // A chunk that is not full is the table's last, so no page begins after it and its key is not
  // needed.
  if (rows < rows_per_chunk_) return true;
  std::optional<OdbcKey> key = KeyOfRow(pages_, last);
  // Without the key the next page could not be started from this chunk; the caller is told by
  // false.
  if (!key) return false;
  // A chunk of 100 rows from row 200 stores its last key at 300. A chunk read again replaces the
  // entry.
  keys_.insert_or_assign(first + rows, std::move(*key));
  return true;
}

// Names a chunk that can be dropped, or -1. Walking through 0, 1, 2, 3 with 1 to 3 walked into,
// the call for 3 returns 1, while the call for 2 returns -1 because chunk 0 was not entered from
// one before it.
std::int64_t OdbcKeyPageReader::Passed(std::int64_t index, bool walked_into) {
  if (walked_into) walked_.insert(index);
  const auto passed = walked_.find(index - 2);
  if (passed == walked_.end()) return -1;
  // Forgotten once named, so the same chunk is not given again unless a walk enters it anew.
  walked_.erase(passed);
  return index - 2;
}

}  // namespace tableclip
