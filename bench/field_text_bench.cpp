// AppendFieldText on the value mix of one benchmark table row, in the kinds the table's
// declared types give: an integer key, short ASCII strings and wide strings, an integer,
// a price, a date-time, a note and a Japanese name; each value written into an entry
// that is cleared and reused, as the copy does. Under the root locale and UTF-8, as
// scripts/bench.sh runs the copy.
//
//   bench_field_text [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record_text/field_text.h"

namespace {

using namespace tableclip;

struct Column {
  FieldKind kind;
  std::vector<std::string> texts;  // empty for the number columns
};

// splitmix64, as the table generator uses.
std::uint64_t Next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

constexpr int kRows = 1024;

struct Rows {
  std::vector<FieldKind> kinds;
  std::vector<StoredValue> values;  // kRows rows of kinds.size() values
  std::vector<std::string> store;
};

const Rows& MakeRows() {
  static const Rows rows = [] {
    Rows r;
    r.kinds = {FieldKind::kInteger,  FieldKind::kString,  FieldKind::kString,
               FieldKind::kString,   FieldKind::kString,  FieldKind::kWideString,
               FieldKind::kString,   FieldKind::kInteger, FieldKind::kFloat,
               FieldKind::kDateTime, FieldKind::kMemo,    FieldKind::kWideString};
    const char* words[] = {"Harbor", "Dive",       "Supply", "Co.",      "Maple Ridge", "Road",
                           "Suite",  "Port Alder", "Avery",  "Lockhart", "prefers",     "delivery"};
    const char* japanese[] = {"株式会社青海マリン", "北浜ダイビング有限会社", "港南商事合同会社",
                              "商会白石物産"};
    std::uint64_t state = 42;
    r.store.reserve(kRows * 12);
    for (int row = 0; row < kRows; ++row) {
      auto text = [&](int words_in) {
        std::string t;
        for (int w = 0; w < words_in; ++w) {
          if (w) t += ' ';
          t += words[Next(state) % 12];
        }
        r.store.push_back(t);
        return StoredValue::Text(r.store.back());
      };
      char date[32];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d",
                    int(1995 + Next(state) % 32), int(1 + Next(state) % 12),
                    int(1 + Next(state) % 28), int(Next(state) % 24), int(Next(state) % 60),
                    int(Next(state) % 60));
      r.values.push_back(StoredValue::Integer(1001 + row));
      r.values.push_back(text(3));
      r.values.push_back(text(3));
      r.values.push_back(Next(state) % 5 ? text(2) : StoredValue::Null());
      r.values.push_back(text(2));
      r.values.push_back(text(2));
      r.store.push_back(std::to_string(100 + Next(state) % 900) + "-" +
                        std::to_string(100 + Next(state) % 900) + "-" +
                        std::to_string(1000 + Next(state) % 9000));
      r.values.push_back(StoredValue::Text(r.store.back()));
      r.values.push_back(StoredValue::Integer(static_cast<std::int64_t>(Next(state) % 100000)));
      r.values.push_back(StoredValue::Real(static_cast<double>(Next(state) % 1000000) / 100.0));
      r.store.push_back(date);
      r.values.push_back(StoredValue::Text(r.store.back()));
      r.values.push_back(text(7));
      r.store.push_back(japanese[Next(state) % 4]);
      r.values.push_back(StoredValue::Text(r.store.back()));
    }
    return r;
  }();
  return rows;
}

void BM_RowOfFields(benchmark::State& state) {
  const Rows& rows = MakeRows();
  static const auto settings_owner = TextSettings::ForLocales("C.UTF-8", "C.UTF-8", "C.UTF-8");
  const TextSettings& settings = *settings_owner;
  std::vector<std::string> entries(rows.kinds.size());
  std::size_t row = 0;
  for (auto _ : state) {
    const StoredValue* values = rows.values.data() + row * rows.kinds.size();
    for (std::size_t c = 0; c < rows.kinds.size(); ++c) {
      entries[c].clear();
      AppendFieldText(rows.kinds[c], values[c], settings, entries[c]);
    }
    benchmark::DoNotOptimize(entries.data());
    row = (row + 1) % kRows;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RowOfFields);

}  // namespace

BENCHMARK_MAIN();
