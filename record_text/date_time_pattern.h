#pragma once

// A date or time pattern of the ICU kind ("y/MM/dd", "h:mm:ss a"), compiled once for one
// locale into a list of fields and literals so that writing a value needs no ICU call.
// Understood letters: y, M and L (numbers and names), d, E (weekday names), G (eras), H, h,
// k, K, m, s, S and a; 'quoted' text and '' for a quote. A pattern with any other letter,
// or a locale whose calendar is not the Gregorian one or whose digits are not plain
// decimal digits of the BMP, is written through an ICU date formatter instead, with the
// same result. Safe to use from several threads at once.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tableclip {

struct CivilTime {
  int year = 1970;  // 1-9999
  int month = 1;    // 1-12
  int day = 1;
  int hour = 0;  // 0-23
  int minute = 0;
  int second = 0;
};

class DateTimePattern {
 public:
  // Compiles `pattern` for the ICU locale `locale_id` ("ja_JP", "" for root). Throws
  // std::runtime_error when ICU fails to provide the locale's symbols.
  DateTimePattern(std::u16string_view pattern, const char* locale_id);
  ~DateTimePattern();
  DateTimePattern(const DateTimePattern&) = delete;
  DateTimePattern& operator=(const DateTimePattern&) = delete;

  // Appends `time` written by the pattern, in UTF-8: "2026/12/21" for y/MM/dd.
  void Append(const CivilTime& time, std::string& out) const;

  // True when values go through the ICU formatter rather than the compiled fields.
  bool UsesIcu() const { return fallback_ != nullptr; }

 private:
  struct Field {
    char16_t letter;        // 0 for literal text
    int count;              // letters in the run, or the literal's length in bytes
    std::size_t first = 0;  // literal's offset in text_, or the first name in names_
  };
  struct Fallback;

  // Reads `pattern` into fields_ and text_, the name fields' names not yet looked up;
  // false when a run of letters is one the compiled fields do not write.
  bool ReadFields(std::u16string_view pattern);
  // Takes the locale's ten digits ('0' first, all of one length) for digits_ and pairs_.
  void UseDigits(const std::array<std::string, 10>& digit);
  // The longest text the compiled fields can write.
  std::size_t MaxBytes() const;

  // Writes `t` by the compiled fields at `p`, which has room for max_bytes_; returns the
  // end.
  char* Write(const CivilTime& t, char* p) const;
  // Writes `value` in the locale's digits, at least `min_digits` of them.
  char* PutNumber(int value, int min_digits, char* p) const;
  char* PutDigit(int digit, char* p) const;

  // Texts in UTF-8: the literals, the names, the digits.
  std::vector<Field> fields_;
  std::string text_;
  std::vector<std::string> names_;
  int digit_bytes_ = 1;        // every digit of a numbering system has as many
  char digits_[10][3] = {};    // '0' to '9' in the locale's digits
  char pairs_[100][6] = {};    // "00" to "99" in digits_
  std::size_t max_bytes_ = 0;  // the longest text the compiled fields can write
  std::unique_ptr<Fallback> fallback_;
};

}  // namespace tableclip
