#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tableclip {

// One value as the database holds it, before any field rule is applied.
// `bytes` is UTF-8 for kText and raw bytes for kBlob; it is only borrowed.
//
// `real_text`, when set, appends the database's own text of a real: what a real that
// cannot be read as its field's kind shows. The engine that made the value sets it (the
// database renders the value itself, so its text follows the database's version); when
// it is not set, a real shows its shortest digits that read back as the value.
struct StoredValue {
  enum class Storage { kNull, kInteger, kReal, kText, kBlob };
  using RealText = void (*)(double value, std::string& out);

  Storage storage = Storage::kNull;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view bytes;
  RealText real_text = nullptr;

  static StoredValue Null() { return {}; }
  static StoredValue Integer(std::int64_t v) { return {Storage::kInteger, v, 0.0, {}, nullptr}; }
  static StoredValue Real(double v, RealText text = nullptr) {
    return {Storage::kReal, 0, v, {}, text};
  }
  static StoredValue Text(std::string_view utf8) { return {Storage::kText, 0, 0.0, utf8, nullptr}; }
  static StoredValue Blob(std::string_view raw) { return {Storage::kBlob, 0, 0.0, raw, nullptr}; }
};

}  // namespace tableclip
