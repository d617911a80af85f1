#include "platform/query/query.h"

#include <cassert>
#include <utility>

#include "platform/query/query_engine.h"
#include "record_text/utf.h"

namespace tableclip {

// The wait the engine is given: the window's, with the controls held while it lasts, so
// that the events it lets the window handle never make the grid read in the middle of
// the engine's work.
class TQuery::ControlsHeldWait : public Wait {
 public:
  explicit ControlsHeldWait(TQuery& query) : query_(query) {}

  bool Waiting(const WaitState& state) override {
    Wait* const shown = query_.server_wait_;
    if (shown == nullptr) return true;
    if (!held_) {
      query_.HoldControls();
      held_ = true;
    }
    return shown->Waiting(state);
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

QuerySettings QuerySettings::FromEnvironment() {
  return {.aliases = AliasSettings::FromEnvironment(), .text = TextSettings::FromEnvironment()};
}

TQuery::TQuery(std::u16string name, QueryEngineFactory make_engine, QuerySettings settings)
    : TDataSet(std::move(name)),
      make_engine_(std::move(make_engine)),
      alias_settings_(std::move(settings.aliases)),
      text_settings_(std::move(settings.text)),
      held_wait_(std::make_unique<ControlsHeldWait>(*this)) {}

// The engine is released while the wait it was given still stands.
TQuery::~TQuery() { ReleaseSource(); }

void TQuery::SetCacheLimits(int rows_per_chunk, std::size_t budget_bytes) {
  cache_rows_per_chunk_ = rows_per_chunk;
  cache_budget_bytes_ = budget_bytes;
}

std::unique_ptr<RecordSource> TQuery::MakeSource() {
  assert(text_settings_ != nullptr);
  QueryRequest request;
  request.alias = database_name_;
  alias_note_.clear();
  AliasTarget target = ResolveAliasTarget(database_name_, alias_settings_);
  alias_note_ = std::move(target.stand_in_note);
  request.directory = std::move(target.directory);
  request.connection = std::move(target.connection);
  request.sql = Utf16ToUtf8(sql_.Text());
  request.rows_per_chunk = cache_rows_per_chunk_;
  request.budget_bytes = cache_budget_bytes_;
  request.copy_threads = copy_threads_;
  request.copy_piece_rows = copy_piece_rows_;
  request.text_settings = text_settings_;
  request.wait = held_wait_.get();
  return make_engine_(target.driver, std::move(request));
}

}  // namespace tableclip
