/*
 * Decides whether a statement is nothing but one table read from start to end, and builds the
 * statements that read parts of that table. FindTableScan checks the origins of the result's
 * columns first, then asks the catalog, then reads the server's plan, and last tries a range
 * statement that matches no row. A mismatch gives nullopt; an error result from the catalog query
 * or the plan is thrown, but one from the trial also gives nullopt. The select text gathered on
 * the way is what PagesStatement extends with ctid bounds.
 */
#include "platform/postgresql/server_table_scan.h"

#include <cstdlib>

namespace tableclip {
namespace {

// The table's quoted, schema-qualified name, its kind, the estimate of its rows, its
// pages, and the quoted names of the columns numbered $2 (in that order) with how many
// of them exist.
constexpr char kDescribeTable[] =
    "SELECT quote_ident(n.nspname) || '.' || quote_ident(c.relname), c.relkind, c.reltuples, "
    "pg_relation_size(c.oid) / current_setting('block_size')::bigint, "
    "(SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY u.i) "
    " FROM unnest($2::int2[]) WITH ORDINALITY AS u(num, i) "
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = u.num "
    " AND NOT a.attisdropped), "
    "(SELECT count(*) FROM unnest($2::int2[]) AS u(num) "
    " JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = u.num "
    " AND NOT a.attisdropped) "
    "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.oid = $1::oid";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, which then compares unequal instead of reading past
  // it.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<TableScan> FindTableScan(const ServerTarget& target, PGconn* connection,
                                       ServerWaiter& waiter, const std::string& statement,
                                       const std::vector<ServerCursor::Column>& columns) {
  if (columns.empty()) return std::nullopt;
  const unsigned table = columns.front().table;
  std::string numbers = "{";
  for (const ServerCursor::Column& column : columns) {
    // A computed column has no table (0), and system columns such as ctid have negative numbers;
    // neither can be rebuilt from the user columns looked up below.
    if (column.table == 0 || column.table != table || column.table_column <= 0) {
      return std::nullopt;
    }
    // Builds an array literal such as "{3,1,3}" for $2; a size above 1 means that a number already
    // follows the brace.
    if (numbers.size() > 1) numbers += ',';
    numbers += std::to_string(column.table_column);
  }
  numbers += '}';
  const std::string oid = std::to_string(table);
  const char* values[] = {oid.c_str(), numbers.c_str()};
  const PgResult described = AwaitResults(
      target, connection, waiter,
      PQsendQueryParams(connection, kDescribeTable, 2, nullptr, values, nullptr, nullptr, 0));
  if (PQresultStatus(described.get()) != PGRES_TUPLES_OK) {
    ThrowServerError(target, connection, described.get(), u"テーブルを調べられません");
  }
  const PGresult* d = described.get();
  if (PQntuples(d) != 1) return std::nullopt;
  const std::string kind = PQgetvalue(d, 0, 1);
  // "r" is an ordinary table, not a view or a partitioned parent. The count must match because the
  // join silently drops a number without a live column; a column given twice is counted twice, so
  // repeats pass.
  if (kind != "r" || std::atoll(PQgetvalue(d, 0, 5)) != static_cast<long long>(columns.size())) {
    return std::nullopt;
  }
  const std::string name = PQgetvalue(d, 0, 0);
  TableScan scan;
  scan.table = name;
  scan.select = "SELECT " + std::string(PQgetvalue(d, 0, 4)) + " FROM " + name;
  scan.rows = std::atof(PQgetvalue(d, 0, 2));
  scan.pages = std::atoll(PQgetvalue(d, 0, 3));

  // The plan: the table's scan alone, giving its columns and nothing else.
  const PgResult plan =
      ExecuteOne(target, connection, waiter, "EXPLAIN (VERBOSE, COSTS OFF) " + statement);
  if (PQresultStatus(plan.get()) != PGRES_TUPLES_OK) {
    ThrowServerError(target, connection, plan.get(), u"SQL を実行できません");
  }
  int scans = 0;
  int outputs = 0;
  for (int row = 0; row < PQntuples(plan.get()); ++row) {
    const std::string_view line = PQgetvalue(plan.get(), row, 0);
    const std::string scan_line = "Seq Scan on " + name;
    // The space admits an alias, as in "Seq Scan on public.t x", and keeps public.t from matching
    // public.t2.
    if (row == 0 && (line == scan_line || StartsWith(line, scan_line + " "))) {
      ++scans;
    } else if (row == 1 && StartsWith(line, "  Output: ")) {
      ++outputs;
    } else if (!StartsWith(line, "Query Identifier: ")) {
      // Any further line, such as "  Filter: ..." or a child node, means that the plan does more
      // than scan.
      return std::nullopt;
    }
  }
  if (scans != 1 || outputs != 1) return std::nullopt;
  // The statement of a range, run on no page at all: the server checks it as it will run.
  const PgResult none = ExecuteOne(target, connection, waiter, PagesStatement(scan, 0, 0));
  if (PQresultStatus(none.get()) != PGRES_TUPLES_OK) return std::nullopt;
  return scan;
}

std::string PagesStatement(const TableScan& scan, std::int64_t first, std::int64_t end) {
  // Row numbers within a page start at 1, so '(n,0)' sorts before every row of page n. Pages [100,
  // 200) therefore run from '(100,0)' up to but not including '(200,0)'.
  std::string sql = scan.select + " WHERE ctid >= '(" + std::to_string(first) + ",0)'::tid";
  if (end >= 0) sql += " AND ctid < '(" + std::to_string(end) + ",0)'::tid";
  return sql;
}

}  // namespace tableclip
