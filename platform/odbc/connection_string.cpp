/*
 * Splits a connection string into key and value pairs and answers questions about them.
 * ParseConnectionString makes one pass from left to right and keeps the pairs in order, duplicates
 * included; the other functions work on that list. HoldsPassword goes back to the parser for
 * values that may be connection strings themselves. Keys keep the case they were written in, so
 * each lookup has to ignore case itself.
 */
#include "platform/odbc/connection_string.h"

#include <charconv>

#include "record_text/ascii.h"

namespace tableclip {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = AsciiToLower(c);
  return lower;
}

}  // namespace

std::optional<std::vector<ConnectionPair>> ParseConnectionString(std::string_view connection) {
  std::vector<ConnectionPair> pairs;
  std::size_t at = 0;
  while (at < connection.size()) {
    const std::size_t equals = connection.find('=', at);
    const std::size_t semicolon = connection.find(';', at);
    // In `abc;DSN=x` the semicolon at 3 comes before the equals sign at 7, so parsing resumes at
    // 4; without this test the key would be `abc;DSN`.
    if (equals == std::string_view::npos ||
        (semicolon != std::string_view::npos && semicolon < equals)) {
      // A part without `=`: nothing a driver reads; skipped as drivers skip it.
      if (semicolon == std::string_view::npos) break;
      at = semicolon + 1;
      continue;
    }
    ConnectionPair pair;
    pair.key = std::string(Trim(connection.substr(at, equals - at)));
    std::size_t value_at = equals + 1;
    while (value_at < connection.size() && connection[value_at] == ' ') ++value_at;
    if (value_at < connection.size() && connection[value_at] == '{') {
      std::size_t i = value_at + 1;
      for (;; ++i) {
        if (i >= connection.size()) return std::nullopt;
        // A doubled brace adds one brace and the value goes on, a single one ends it: `{a}};b}`
        // gives `a};b`, the inner semicolon being plain text.
        if (connection[i] == '}') {
          if (i + 1 < connection.size() && connection[i + 1] == '}') {
            pair.value += '}';
            ++i;
            continue;
          }
          break;
        }
        pair.value += connection[i];
      }
      // Whatever stands between the closing brace and the next semicolon is dropped.
      const std::size_t end = connection.find(';', i + 1);
      at = end == std::string_view::npos ? connection.size() : end + 1;
    } else {
      const std::size_t end = connection.find(';', value_at);
      pair.value = std::string(Trim(connection.substr(
          value_at, end == std::string_view::npos ? std::string_view::npos : end - value_at)));
      at = end == std::string_view::npos ? connection.size() : end + 1;
    }
    pairs.push_back(std::move(pair));
  }
  return pairs;
}

bool HoldsPassword(const std::vector<ConnectionPair>& pairs) {
  for (const ConnectionPair& pair : pairs) {
    const std::string key = Lower(pair.key);
    if (key == "pwd" || key == "password") return true;
    // Braces are already removed here, so an equals sign alone marks a possible nested string. The
    // recursion ends because a parsed value is shorter than the string it came from.
    if (pair.value.find('=') != std::string::npos) {
      const auto nested = ParseConnectionString(pair.value);
      if (nested && HoldsPassword(*nested)) return true;
    }
  }
  return false;
}

std::optional<std::string> FindValue(const std::vector<ConnectionPair>& pairs,
                                     std::string_view key) {
  for (const ConnectionPair& pair : pairs) {
    if (EqualsIgnoringAsciiCase(pair.key, key)) return pair.value;
  }
  return std::nullopt;
}

std::optional<std::chrono::seconds> LoginTimeoutOf(const std::vector<ConnectionPair>& pairs) {
  for (const ConnectionPair& pair : pairs) {
    const std::string key = Lower(pair.key);
    if (key.find("timeout") == std::string::npos) continue;
    // A query's or a read's timeout is another thing.
    if (key.find("query") != std::string::npos || key.find("read") != std::string::npos ||
        key.find("write") != std::string::npos || key.find("statement") != std::string::npos) {
      continue;
    }
    long seconds = 0;
    const char* end = pair.value.data() + pair.value.size();
    const auto [stop, error] = std::from_chars(pair.value.data(), end, seconds);
    // The whole value must be a number: `15` gives 15 seconds, while `15s`, `-1` or an empty value
    // is passed over and the search goes on with the later pairs.
    if (error == std::errc() && stop == end && seconds >= 0) return std::chrono::seconds(seconds);
  }
  return std::nullopt;
}

}  // namespace tableclip
