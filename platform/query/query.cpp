#include "platform/query/query.h"

#include <utility>

#include "platform/query/query_engine.h"
#include "record_text/utf.h"

namespace tableclip {

// The wait the engine is given: the window's, with the controls held while it lasts, so
// that the events it lets the window handle never make the grid read in the middle of
// the engine's work.
class TQuery::ControlsHeldWait : public ServerWait {
 public:
  explicit ControlsHeldWait(TQuery& query) : query_(query) {}

  bool Waiting(std::chrono::milliseconds waited) override {
    ServerWait* const shown = query_.server_wait_;
    if (shown == nullptr) return true;
    if (!held_) {
      query_.HoldControls();
      held_ = true;
    }
    return shown->Waiting(waited);
  }
  void Done() noexcept override {
    if (query_.server_wait_ != nullptr) query_.server_wait_->Done();
    if (std::exchange(held_, false)) query_.EnableControls();
  }

 private:
  TQuery& query_;
  bool held_ = false;
};

std::u16string SqlText::Text() const {
  std::u16string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) text += u'\n';
    text += lines_[i];
  }
  return text;
}

TQuery::TQuery(std::u16string name, QueryEngineFactory make_engine)
    : TDataSet(std::move(name)),
      make_engine_(std::move(make_engine)),
      held_wait_(std::make_unique<ControlsHeldWait>(*this)) {}

TQuery::~TQuery() { engine_.reset(); }

void TQuery::SetCacheLimits(int rows_per_chunk, std::size_t budget_bytes) {
  cache_rows_per_chunk_ = rows_per_chunk;
  cache_budget_bytes_ = budget_bytes;
}

std::vector<TDataSet::FieldDef> TQuery::DoOpen() {
  if (!text_settings_) text_settings_ = TextSettings::FromEnvironment();
  QueryRequest request;
  request.alias = database_name_;
  AliasTarget target = ResolveAliasTarget(database_name_, alias_settings_);
  request.directory = std::move(target.directory);
  request.connection = std::move(target.connection);
  request.sql = Utf16ToUtf8(sql_.Text());
  request.rows_per_chunk = cache_rows_per_chunk_;
  request.budget_bytes = cache_budget_bytes_;
  request.copy_threads = copy_threads_;
  request.copy_piece_rows = copy_piece_rows_;
  request.text_settings = text_settings_;
  request.wait = held_wait_.get();
  std::unique_ptr<QueryEngine> engine = make_engine_(target.driver, std::move(request));
  std::vector<FieldDef> fields;
  for (ResultField& field : engine->Open()) fields.push_back({std::move(field.name), field.kind});
  engine_ = std::move(engine);
  return fields;
}

void TQuery::DoClose() noexcept { engine_.reset(); }

bool TQuery::DoBeginRead() { return engine_->BeginRead(); }

void TQuery::DoEndRead() noexcept { engine_->EndRead(); }

bool TQuery::DoFetch(std::int64_t rec_no) { return engine_->Fetch(rec_no); }

std::int64_t TQuery::DoRecordCount() { return engine_ ? engine_->RecordCount() : -1; }

void TQuery::DoAppendFieldText(std::int64_t rec_no, int field, std::string& out) {
  engine_->AppendFieldText(rec_no, field, out);
}

bool TQuery::DoAppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns,
                               LineFormat format, const LineTaker& take) {
  return engine_->AppendLinesFrom(rec_no, columns, format, take);
}

}  // namespace tableclip
