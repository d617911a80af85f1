// The table-file finder and the rewrite on any statement: every reference found lies
// inside the statement, in order and without overlap, and spells its file name as the
// statement writes it; the statement with its references replaced by plain quoted names
// holds none.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/base/errors.h"
#include "platform/query/local_sql.h"

namespace tableclip {
namespace {

using fuzz::Check;

std::string Describe(std::string_view sql, const TableFileReference& reference) {
  return "statement: " + std::string(sql) + "\nreference [" + std::to_string(reference.begin) +
         ", " + std::to_string(reference.end) + ") file " + reference.file_name;
}

}  // namespace
}  // namespace tableclip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tableclip;
  const std::string_view sql(reinterpret_cast<const char*>(data), size);
  const std::vector<TableFileReference> references = FindTableFileReferences(sql);

  std::size_t at = 0;
  for (const TableFileReference& r : references) {
    const std::string detail = Describe(sql, r);
    Check(at <= r.begin && r.begin < r.end && r.end <= sql.size(),
          "references lie inside the statement, in order, apart", detail);
    Check(r.file_name.find('.') != std::string::npos, "a file name has a dot", detail);
    const std::string_view spelled = sql.substr(r.begin, r.end - r.begin);
    if (spelled.front() == '"') {
      // An unterminated name runs to the end of the statement, which SQLite then reports.
      const std::string quoted = QuoteIdentifier(r.file_name);
      const std::string_view unterminated(quoted.data(), quoted.size() - 1);
      Check(spelled == quoted || (r.end == sql.size() && spelled == unterminated),
            "a quoted reference is its file name quoted", detail);
    } else {
      Check(spelled == r.file_name, "an unquoted reference is its file name", detail);
    }
    // Whatever CheckTableFileName lets through names a file of the directory itself.
    bool usable = true;
    try {
      CheckTableFileName(r.file_name);
    } catch (const EDatabaseError&) {
      usable = false;
    }
    if (usable) {
      Check(r.file_name.find_first_of("/\\") == std::string::npos && r.file_name[0] != '.' &&
                r.file_name.find('\0') == std::string::npos,
            "a usable file name stays in the directory", detail);
    }
    at = r.end;
  }
  // The rewrite keeps every other token as it was: with plain names in place of the
  // references, none is left.
  const std::string rewritten = ReplaceTableFileReferences(
      sql, references, std::vector<std::string>(references.size(), "\"t\""));
  Check(FindTableFileReferences(rewritten).empty(),
        "plain names in place of the references leave none",
        "statement: " + std::string(sql) + "\nrewritten: " + rewritten);
  return 0;
}
