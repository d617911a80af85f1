#pragma once

#include <cstdint>
#include <string_view>

namespace tableclip {

// One value as the database holds it, before any field rule is applied.
// `bytes` is UTF-8 for kText and raw bytes for kBlob; it is only borrowed.
struct StoredValue {
  enum class Storage { kNull, kInteger, kReal, kText, kBlob };

  Storage storage = Storage::kNull;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view bytes;

  static StoredValue Null() { return {}; }
  static StoredValue Integer(std::int64_t v) { return {Storage::kInteger, v, 0.0, {}}; }
  static StoredValue Real(double v) { return {Storage::kReal, 0, v, {}}; }
  static StoredValue Text(std::string_view utf8) { return {Storage::kText, 0, 0.0, utf8}; }
  static StoredValue Blob(std::string_view raw) { return {Storage::kBlob, 0, 0.0, raw}; }
};

}  // namespace tableclip
