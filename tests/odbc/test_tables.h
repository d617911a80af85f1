#pragma once

// The tables every ODBC test reads, as each database declares them: the generated
// customers and a table of every kind with NULLs, quotes, line breaks and Japanese.

#include "tests/odbc/odbc_sources.h"

namespace tableclip::testing {

inline constexpr int kCustomerRows = 700;

inline constexpr char kCustomerDdl[] =
    "CustNo INTEGER PRIMARY KEY, Company VARCHAR(40), Addr1 VARCHAR(40), Addr2 VARCHAR(30), "
    "City VARCHAR(20), Contact VARCHAR(30), Phone VARCHAR(15), Quantity INTEGER, "
    "Price DOUBLE PRECISION, LastInvoiceDate TIMESTAMP, Note TEXT, JapaneseName VARCHAR(20)";

// Texts around the block's buffer of a long column and far past it, among short ones, with
// a column after them.
inline constexpr char kMemosSqlite[] =
    "CREATE TABLE memos (id INTEGER, memo TEXT, tail VARCHAR(10));"
    "INSERT INTO memos VALUES (1, 'short', 'a');"
    "INSERT INTO memos VALUES (2, replace(hex(zeroblob(1023)), '00', 'x'), 'b');"
    "INSERT INTO memos VALUES (3, replace(hex(zeroblob(1024)), '00', 'x'), 'c');"
    "INSERT INTO memos VALUES (4, replace(hex(zeroblob(2047)), '00', 'y'), 'd');"
    "INSERT INTO memos VALUES (5, replace(hex(zeroblob(2048)), '00', 'y'), 'e');"
    "INSERT INTO memos VALUES (6, NULL, 'f');"
    "INSERT INTO memos VALUES (7, replace(hex(zeroblob(3000)), '00', '漢字'), 'g');"
    "INSERT INTO memos VALUES (8, '', 'h');"
    "INSERT INTO memos VALUES (9, replace(hex(zeroblob(20000)), '00', 'z') || '終', NULL);"
    "INSERT INTO memos VALUES (10, 'end', 'j');";
inline constexpr char kMemosDdl[] = "id INTEGER, memo TEXT, tail VARCHAR(10)";

inline const char* KindsDdl(Source source) {
  return source == Source::kMariaDb
             ? "id INTEGER, s VARCHAR(20), w NVARCHAR(20), si SMALLINT, li BIGINT, f DOUBLE, "
               "d DECIMAL(10,2), fd DECIMAL(30,10), b BIT(1), dt DATE, tm TIME, ts DATETIME, "
               "memo TEXT"
             : "id INTEGER, s VARCHAR(20), w VARCHAR(20), si SMALLINT, li BIGINT, "
               "f DOUBLE PRECISION, d DECIMAL(10,2), fd DECIMAL(30,10), b BOOLEAN, dt DATE, "
               "tm TIME, ts TIMESTAMP, memo TEXT";
}

inline constexpr char kKindsSqlite[] =
    "CREATE TABLE kinds (id INTEGER, s VARCHAR(20), w NVARCHAR(20), si SMALLINT, li BIGINT, "
    "f DOUBLE, d DECIMAL(10,2), fd DECIMAL(30,10), b BOOLEAN, dt DATE, tm TIME, ts DATETIME, "
    "memo TEXT);"
    "INSERT INTO kinds VALUES (1, 'plain', '山田　商店', -32768, 9223372036854775807, 0.1, "
    "12.5, '12345.0123456789', 1, '2026-12-21', '07:05:09', "
    "'2026-12-21 07:05:09', 'say \"hi\"');"
    "INSERT INTO kinds VALUES (2, 'a,b\tc', 'ワイド\r\n二行', 7, -9223372036854775807, -1.5e20, "
    "-0.01, '-0.0012345', 0, '0001-01-01', '23:59:59', '2026-01-02 00:00:00', "
    "'line one\nline two');"
    "INSERT INTO kinds VALUES (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
    "NULL, NULL);"
    "INSERT INTO kinds VALUES (4, '', 'x''y', 0, 0, 0, 0, '0', 1, '9999-12-31', '00:00:00', "
    "'2026-12-21 13:45:00', '');";

}  // namespace tableclip::testing
