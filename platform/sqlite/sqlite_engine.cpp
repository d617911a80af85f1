#include "platform/sqlite/sqlite_engine.h"

// The SQLite engine opened: the table files, the statement and its fields; the other jobs
// of the engine's class stand in the files sqlite_engine_class.h names.

#include "platform/base/errors.h"
#include "platform/sqlite/keyed_form.h"
#include "platform/sqlite/query_statement.h"
#include "platform/sqlite/result_fields.h"
#include "platform/sqlite/sqlite_engine_class.h"

namespace tableclip {

SqliteEngine::~SqliteEngine() {
  thread_.Assert();
  count_.reset();  // stopped before the rest goes
}

std::vector<ResultField> SqliteEngine::Open() {
  thread_.Assert();
  resolved_ = ResolveTableFiles(request_);
  StartRead(/*first=*/true);
  // Damage in a file may only show when the first row is read: it is read here, so
  // that opening fails instead of the data set looking empty.
  const bool has_row = Fetch(1);
  return Describe(has_row);
}

void SqliteEngine::Prepare() {
  std::vector<std::string> tables;
  for (const TableFile& file : resolved_.files) tables.push_back(TableOf(db_.get(), file));
  rows_.reset();
  sql_ = Rewrite(resolved_, tables);
  count_sql_ = sql_;
  statement_ = tableclip::Prepare(db_.get(), sql_, resolved_.files);
  key_columns_ = 0;
  last_key_sql_.clear();
  if (resolved_.references.size() == 1) {
    const TableFileReference& reference = resolved_.references[0];
    const KeyedStatement form = KeyedForm(db_.get(), resolved_.sql, reference.begin, reference.end,
                                          tables[0], statement_.get());
    if (!form.keyed.empty()) {
      statement_ = tableclip::Prepare(db_.get(), form.keyed, resolved_.files);
      sqlite3_bind_int64(statement_.get(), 1, INT64_MIN);
      sql_ = form.keyed;
      count_sql_ = form.keys_only;
      last_key_sql_ = form.last_key;
      key_columns_ = 1;
    }
  }
  const std::string signature = ColumnSignature(statement_.get());
  if (signature_.empty()) {
    signature_ = signature;
  } else if (signature != signature_) {
    throw EDatabaseError(u"テーブルファイル " + NamesOf(resolved_.files) +
                         u" の列が他のプログラムによって変えられたため, 読めません");
  }
}

std::vector<ResultField> SqliteEngine::Describe(bool has_row) {
  std::vector<ResultField> fields = DescribeResult(
      db_.get(), statement_.get(), key_columns_,
      [&](int column) {
        return has_row ? rows_->Value(1, column).storage : StoredValue::Storage::kNull;
      },
      NamesOf(resolved_.files));
  for (const ResultField& field : fields) kinds_.push_back(field.kind);
  return fields;
}

std::unique_ptr<QueryEngine> MakeSqliteEngine(QueryRequest request) {
  return std::make_unique<SqliteEngine>(std::move(request));
}

}  // namespace tableclip
