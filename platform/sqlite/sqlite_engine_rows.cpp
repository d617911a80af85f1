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
  StoredValue value = rows_->Value(rec_no, field + key_columns_);
  // A real that its field's kind cannot read shows as SQLite itself writes it.
  value.real_text = AppendSqliteRealText;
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
