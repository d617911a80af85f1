#pragma once

// The program's own engine with a test's fault or count in front of one of its calls: a
// test derives from ForwardingEngine, overrides the call it needs, and hands TQuery a
// factory that wraps each engine the program's factory makes (WrappingFactory).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engines/engine_factory.h"
#include "platform/query/query_engine.h"

namespace tableclip::testing {

class ForwardingEngine : public QueryEngine {
 public:
  explicit ForwardingEngine(std::unique_ptr<QueryEngine> engine) : engine_(std::move(engine)) {}

  std::vector<ResultField> Open() override { return engine_->Open(); }
  bool BeginRead() override { return engine_->BeginRead(); }
  void EndRead() noexcept override { engine_->EndRead(); }
  bool Fetch(std::int64_t rec_no) override { return engine_->Fetch(rec_no); }
  void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    engine_->AppendFieldText(rec_no, field, out);
  }
  bool AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns, LineFormat format,
                       const LineTaker& take) override {
    return engine_->AppendLinesFrom(rec_no, columns, format, take);
  }
  std::int64_t RecordCount() override { return engine_->RecordCount(); }

 private:
  std::unique_ptr<QueryEngine> engine_;
};

// MakeQueryEngine with each engine handed to `wrap(std::unique_ptr<QueryEngine>)`, which
// returns the engine the query gets.
template <typename Wrap>
QueryEngineFactory WrappingFactory(Wrap wrap) {
  return [wrap](AliasTarget::Driver driver, QueryRequest request) -> std::unique_ptr<QueryEngine> {
    return wrap(MakeQueryEngine(driver, std::move(request)));
  };
}

}  // namespace tableclip::testing
