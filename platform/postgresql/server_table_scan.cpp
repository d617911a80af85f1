#include "platform/postgresql/server_table_scan.h"

#include <cstdlib>
#include <regex>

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

// Whether `line` is the plan's line of the scan of `name` ("Seq Scan on s.t", "Tid Range
// Scan on s.t t"), of a kind `kinds` names.
bool IsScanOf(std::string_view line, const std::string& name,
              std::initializer_list<std::string_view> kinds) {
  for (const std::string_view kind : kinds) {
    const std::string scan_line = std::string(kind) + " on " + name;
    if (line == scan_line || StartsWith(line, scan_line + " ")) return true;
  }
  return false;
}

// The range of no page at all, as the plan writes its condition: nothing else may be in it.
const std::regex& EmptyRangeCondition() {
  static const std::regex condition(
      R"(  (TID Cond|Filter): \(\(([^ ]+\.)?ctid >= '\(0,0\)'::tid\) AND )"
      R"(\(([^ ]+\.)?ctid < '\(0,0\)'::tid\)\))");
  return condition;
}

}  // namespace

std::optional<TableScan> FindTableScan(const ServerTarget& target, PGconn* connection,
                                       ServerWaiter& waiter, const std::string& statement,
                                       const std::vector<ServerCursor::Column>& columns) {
  if (columns.empty()) return std::nullopt;
  const unsigned table = columns.front().table;
  std::string numbers = "{";
  for (const ServerCursor::Column& column : columns) {
    if (column.table == 0 || column.table != table || column.table_column <= 0) {
      return std::nullopt;
    }
    if (numbers.size() > 1) numbers += ',';
    numbers += std::to_string(column.table_column);
  }
  numbers += '}';
  const std::string oid = std::to_string(table);
  const char* values[] = {oid.c_str(), numbers.c_str()};
  const PgResult described = AwaitResults(
      target, connection, waiter,
      PQsendQueryParams(connection, kDescribeTable, 2, nullptr, values, nullptr, nullptr, 0));
  if (PQresultStatus(described.get()) != PGRES_TUPLES_OK) return std::nullopt;
  const PGresult* d = described.get();
  if (PQntuples(d) != 1) return std::nullopt;
  const std::string kind = PQgetvalue(d, 0, 1);
  if (kind != "r" || std::atoll(PQgetvalue(d, 0, 5)) != static_cast<long long>(columns.size())) {
    return std::nullopt;
  }
  const std::string name = PQgetvalue(d, 0, 0);
  TableScan scan;
  scan.table = name;
  // ONLY: a table attached as its child later on adds no row to a range.
  scan.select = "SELECT " + std::string(PQgetvalue(d, 0, 4)) + " FROM ONLY " + name;
  scan.rows = std::atof(PQgetvalue(d, 0, 2));
  scan.pages = std::atoll(PQgetvalue(d, 0, 3));

  // The plan: the table's scan alone, giving its columns and nothing else.
  const PgResult plan =
      ExecuteOne(target, connection, waiter, "EXPLAIN (VERBOSE, COSTS OFF) " + statement);
  if (PQresultStatus(plan.get()) != PGRES_TUPLES_OK) return std::nullopt;
  int scans = 0;
  int outputs = 0;
  for (int row = 0; row < PQntuples(plan.get()); ++row) {
    const std::string_view line = PQgetvalue(plan.get(), row, 0);
    if (row == 0 && IsScanOf(line, name, {"Seq Scan"})) {
      ++scans;
    } else if (row == 1 && StartsWith(line, "  Output: ")) {
      ++outputs;
    } else if (!StartsWith(line, "Query Identifier: ")) {
      return std::nullopt;
    }
  }
  if (scans != 1 || outputs != 1) return std::nullopt;
  if (!ReadsPagesAsScanned(target, connection, waiter, scan)) return std::nullopt;
  return scan;
}

bool ReadsPagesAsScanned(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                         const TableScan& scan) {
  const std::string none = PagesStatement(scan, 0, 0);
  const PgResult plan =
      ExecuteOne(target, connection, waiter, "EXPLAIN (VERBOSE, COSTS OFF) " + none);
  if (PQresultStatus(plan.get()) != PGRES_TUPLES_OK) return false;
  int conditions = 0;
  for (int row = 0; row < PQntuples(plan.get()); ++row) {
    const std::string line = PQgetvalue(plan.get(), row, 0);
    if (row == 0 && IsScanOf(line, scan.table, {"Tid Range Scan", "Seq Scan"})) continue;
    if (row == 1 && StartsWith(line, "  Output: ")) continue;
    if (row == 2 && std::regex_match(line, EmptyRangeCondition())) {
      ++conditions;
      continue;
    }
    if (!StartsWith(line, "Query Identifier: ")) return false;
  }
  if (conditions != 1) return false;
  // Run as well: the server checks the privileges as it will for every range.
  const PgResult rows = ExecuteOne(target, connection, waiter, none);
  return PQresultStatus(rows.get()) == PGRES_TUPLES_OK;
}

std::string PagesStatement(const TableScan& scan, std::int64_t first, std::int64_t end) {
  // Row numbers within a page start at 1, so '(n,0)' sorts before every row of page n. Pages [100,
  // 200) therefore run from '(100,0)' up to but not including '(200,0)'.
  std::string sql = scan.select + " WHERE ctid >= '(" + std::to_string(first) + ",0)'::tid";
  if (end >= 0) sql += " AND ctid < '(" + std::to_string(end) + ",0)'::tid";
  return sql;
}

}  // namespace tableclip
