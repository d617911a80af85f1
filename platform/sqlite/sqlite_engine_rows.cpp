// The SQLite engine's rows within a read: fetching them, their field texts, the
// comparisons that keep an unlocked read from meeting rows of two states, and the
// failures of a step on any of the engine's connections.

#include "platform/base/errors.h"
#include "platform/sqlite/sqlite_engine_class.h"
#include "platform/sqlite/sqlite_text.h"
#include "record_text/field_text.h"

namespace tableclip {

bool SqliteEngine::Fetch(std::int64_t rec_no) {
  thread_.Assert();
  const bool found = rows_->Fetch(rec_no);
  if (policy_.DueForComparison(found, rows_->RowsStepped())) CheckUnchangedDuringRead();
  return found;
}

void SqliteEngine::AppendFieldText(std::int64_t rec_no, int field, std::string& out) {
  const int column = field + key_columns_;
  StoredValue value = rows_->Value(rec_no, column);
  if ((value.storage == StoredValue::Storage::kText ||
       value.storage == StoredValue::Storage::kBlob) &&
      rows_->WholeBytes(rec_no, column) > value.bytes.size()) {
    AppendWholeFieldText(rec_no, field, out);
    return;
  }
  // A real that its field's kind cannot read shows as SQLite itself writes it.
  value.real_text = AppendSqliteRealText;
  tableclip::AppendFieldText(kinds_[field], value, *request_.text_settings, out);
}

void SqliteEngine::AppendFieldHead(std::int64_t rec_no, int field, std::size_t max_bytes,
                                   std::string& out) {
  const int column = field + key_columns_;
  StoredValue value = rows_->Value(rec_no, column);
  // A head longer than the cache keeps is read whole.
  if (max_bytes > value.bytes.size() && rows_->WholeBytes(rec_no, column) > value.bytes.size()) {
    AppendWholeFieldText(rec_no, field, out);
    return;
  }
  value.real_text = AppendSqliteRealText;
  value.bytes = value.bytes.substr(0, max_bytes);
  tableclip::AppendFieldText(kinds_[field], value, *request_.text_settings, out);
}

std::size_t SqliteEngine::FieldBytes(std::int64_t rec_no, int field) {
  return rows_->WholeBytes(rec_no, field + key_columns_);
}

void SqliteEngine::AppendWholeFieldText(std::int64_t rec_no, int field, std::string& out) {
  thread_.Assert();
  const std::int64_t key = rows_->Value(rec_no, 0).integer;
  // The connection is ours alone while our statement runs.
  rows_->StopReadingAhead(rec_no);
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(db_.get(), sql_.c_str(), -1, &raw, nullptr);
  const Statement statement(raw);
  if (prepared != SQLITE_OK) StepFailed(prepared);
  sqlite3_bind_int64(raw, 1, key);
  const int step_rc = sqlite3_step(raw);
  if (step_rc == SQLITE_DONE) ThrowChangedDuringRead();
  if (step_rc != SQLITE_ROW) StepFailed(step_rc);
  // The keys grow strictly: the first row from the key is the row itself, unless the
  // file is no longer the one read.
  if (sqlite3_column_int64(raw, 0) != key) ThrowChangedDuringRead();
  sqlite3_value* const column = sqlite3_column_value(raw, field + key_columns_);
  const int type = sqlite3_value_type(column);
  // The row cache held a text or a blob of this row, in this state.
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) ThrowChangedDuringRead();
  const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(column))
                                          : sqlite3_value_blob(column);
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(column));
  if (bytes == nullptr && size > 0) StepFailedWith(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
  const std::string_view view(static_cast<const char*>(bytes), bytes ? size : 0);
  StoredValue value = type == SQLITE_TEXT ? StoredValue::Text(view) : StoredValue::Blob(view);
  value.real_text = AppendSqliteRealText;
  if (policy_.Immutable() && policy_.ChangedUnderRead(States())) ThrowChangedDuringRead();
  tableclip::AppendFieldText(kinds_[field], value, *request_.text_settings, out);
}

void SqliteEngine::CheckUnchangedDuringRead() {
  policy_.Compared(rows_->RowsStepped());
  if (policy_.ChangedUnderRead(States())) ThrowChangedDuringRead();
}

void SqliteEngine::ThrowChangedDuringRead() const {
  throw EDatabaseError(u"テーブルファイル " + NamesOf(resolved_.files) +
                       u" は読み取り中に他のプログラムに変更されました");
}

void SqliteEngine::StepFailed(int step_rc) { StepFailedWith(step_rc, sqlite3_errmsg(db_.get())); }

void SqliteEngine::StepFailedWith(int step_rc, const std::string& message) const {
  const int primary = step_rc & 0xFF;
  if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) &&
      policy_.ChangedUnderRead(States())) {
    ThrowChangedDuringRead();
  }
  ThrowFileError(step_rc, message, NamesOf(resolved_.files), u"SQL を実行できません");
}

}  // namespace tableclip
