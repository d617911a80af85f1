/*
 * Pins down how a column gets its FieldKind, either from the type text of its declaration or from
 * the storage class of a value. Both tests walk a table of named cases and make one call per row,
 * comparing the result with the kind beside it. No database is opened and no row depends on
 * another, so cases can be added or reordered freely. The two mappings differ on purpose for
 * similar words: a declared INTEGER is kInteger, while a stored integer is kLargeInt.
 */
#include "platform/sqlite/field_kinds.h"

#include <gtest/gtest.h>

namespace tableclip {
namespace {

// The cases fix three rules of matching. Case is ignored, and two spaces between words count as
// one, as in "UNSIGNED  SMALLINT". A known word must match whole, so INTERVAL is not taken for INT
// and falls to kWideMemo like any unknown type. For DECIMAL and NUMERIC the numbers choose the
// kind: (18, 4) and (9) are kBcd, while (19,2) with its 19 digits, (10,5) with its 5 decimals and
// a type without a size are kFmtBcd.
TEST(KindFromDeclaredType, MapsLeadingWordsIgnoringCase) {
  const struct {
    const char* name;
    const char* declared;
    // Turns INTEGER into kAutoInc but leaves BIGINT at kLargeInt; the declared word AUTOINC gives
    // kAutoInc without it.
    bool autoincrement;
    FieldKind kind;
  } cases[] = {
      {"char", "CHAR(10)", false, FieldKind::kString},
      {"varchar lower case", "varchar(30)", false, FieldKind::kString},
      {"character varying", "CHARACTER VARYING(20)", false, FieldKind::kString},
      {"nchar", "NCHAR(4)", false, FieldKind::kWideString},
      {"nvarchar", "NVarChar(30)", false, FieldKind::kWideString},
      {"smallint", "SMALLINT", false, FieldKind::kSmallInt},
      {"int2", "INT2", false, FieldKind::kSmallInt},
      {"tinyint", "tinyint", false, FieldKind::kSmallInt},
      {"word", "WORD", false, FieldKind::kWord},
      {"unsigned smallint", "UNSIGNED  SMALLINT", false, FieldKind::kWord},
      {"int", "INT", false, FieldKind::kInteger},
      {"integer", "INTEGER", false, FieldKind::kInteger},
      {"int4", "INT4", false, FieldKind::kInteger},
      {"mediumint", "MEDIUMINT", false, FieldKind::kInteger},
      {"integer autoincrement", "INTEGER", true, FieldKind::kAutoInc},
      {"autoinc", "AUTOINC", false, FieldKind::kAutoInc},
      {"longword", "LONGWORD", false, FieldKind::kLongWord},
      {"unsigned int", "UNSIGNED INT", false, FieldKind::kLongWord},
      {"unsigned integer", "unsigned integer", false, FieldKind::kLongWord},
      {"bigint", "BIGINT", false, FieldKind::kLargeInt},
      {"bigint autoincrement stays large", "BIGINT", true, FieldKind::kLargeInt},
      {"int8", "INT8", false, FieldKind::kLargeInt},
      {"largeint", "LARGEINT", false, FieldKind::kLargeInt},
      {"real", "REAL", false, FieldKind::kFloat},
      {"float", "FLOAT", false, FieldKind::kFloat},
      {"double", "DOUBLE", false, FieldKind::kFloat},
      {"double precision", "DOUBLE PRECISION", false, FieldKind::kFloat},
      {"single", "SINGLE", false, FieldKind::kSingle},
      {"extended", "EXTENDED", false, FieldKind::kExtended},
      {"money", "MONEY", false, FieldKind::kCurrency},
      {"currency", "Currency", false, FieldKind::kCurrency},
      {"decimal 10,2", "DECIMAL(10,2)", false, FieldKind::kBcd},
      {"decimal 18,4 is the largest bcd", "DECIMAL(18, 4)", false, FieldKind::kBcd},
      {"numeric precision only", "NUMERIC(9)", false, FieldKind::kBcd},
      {"decimal 19 digits", "DECIMAL(19,2)", false, FieldKind::kFmtBcd},
      {"decimal 5 decimals", "NUMERIC(10,5)", false, FieldKind::kFmtBcd},
      {"decimal without size", "DECIMAL", false, FieldKind::kFmtBcd},
      {"boolean", "BOOLEAN", false, FieldKind::kBoolean},
      {"bool", "BOOL", false, FieldKind::kBoolean},
      {"bit", "BIT", false, FieldKind::kBoolean},
      {"logical", "LOGICAL", false, FieldKind::kBoolean},
      {"date", "DATE", false, FieldKind::kDate},
      {"time", "TIME", false, FieldKind::kTime},
      {"datetime", "DATETIME", false, FieldKind::kDateTime},
      {"timestamp", "timestamp", false, FieldKind::kDateTime},
      {"text", "TEXT", false, FieldKind::kMemo},
      {"clob", "CLOB", false, FieldKind::kMemo},
      {"memo", "MEMO", false, FieldKind::kMemo},
      {"fmtmemo", "FMTMEMO", false, FieldKind::kFmtMemo},
      {"ntext", "NTEXT", false, FieldKind::kWideMemo},
      {"nclob", "NCLOB", false, FieldKind::kWideMemo},
      {"widememo", "WIDEMEMO", false, FieldKind::kWideMemo},
      {"blob", "BLOB", false, FieldKind::kBlob},
      {"no declared type", "", false, FieldKind::kBlob},
      {"graphic", "GRAPHIC", false, FieldKind::kGraphic},
      {"image", "IMAGE", false, FieldKind::kGraphic},
      {"binary", "BINARY(16)", false, FieldKind::kBytes},
      {"varbinary", "VARBINARY(255)", false, FieldKind::kVarBytes},
      {"unknown type shows the stored value", "JSON", false, FieldKind::kWideMemo},
      {"a word only starting like a known one", "INTERVAL", false, FieldKind::kWideMemo},
  };
  for (const auto& c : cases) {
    // Every row fails at the same source line, so the name is what tells which case broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindFromDeclaredType(c.declared, c.autoincrement), c.kind);
  }
}

// A computed column has no declaration to go by, so the storage class alone decides. Integers get
// the 64-bit kind because SQLite stores them in up to 64 bits, and text gets kWideMemo where a
// declared TEXT gives kMemo.
TEST(KindFromStorage, ComputedColumnsTakeTheFirstValuesClass) {
  const struct {
    const char* name;
    // kNull covers both a NULL first value and a result without rows; either way the column is
    // shown as kWideMemo.
    StoredValue::Storage storage;
    FieldKind kind;
  } cases[] = {
      {"integer", StoredValue::Storage::kInteger, FieldKind::kLargeInt},
      {"real", StoredValue::Storage::kReal, FieldKind::kFloat},
      {"text", StoredValue::Storage::kText, FieldKind::kWideMemo},
      {"blob", StoredValue::Storage::kBlob, FieldKind::kBlob},
      {"null or no row", StoredValue::Storage::kNull, FieldKind::kWideMemo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KindFromStorage(c.storage), c.kind);
  }
}

}  // namespace
}  // namespace tableclip
