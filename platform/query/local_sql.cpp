/*
 * Finds file names standing where a statement names a table, and splices other SQL text into their
 * places. The finder makes one pass over the tokens and returns byte ranges; the replacer relies
 * on those ranges belonging to the same statement text and rising without overlap. The name check
 * and the identifier quoting work on single names and share no state with the scan.
 */
#include "platform/query/local_sql.h"

#include "platform/base/errors.h"
#include "platform/query/sql_tokens.h"
#include "record_text/utf.h"

namespace tableclip {

std::vector<TableFileReference> FindTableFileReferences(std::string_view sql) {
  // One level per parenthesis: whether it is inside a FROM list, and whether the next
  // token stands where a table goes.
  struct Level {
    bool in_from = false;
    bool expect_table = false;
  };
  // The base level stands for the text outside parentheses, so back() is valid from the first
  // token on.
  std::vector<Level> levels(1);
  std::vector<TableFileReference> references;
  static constexpr std::string_view kEndsFrom[] = {"WHERE",     "GROUP",  "ORDER",  "LIMIT",
                                                   "HAVING",    "WINDOW", "UNION",  "EXCEPT",
                                                   "INTERSECT", "SELECT", "VALUES", "RETURNING"};

  SqlTokenizer tokenizer(sql);
  for (Token token; tokenizer.Next(token);) {
    Level& level = levels.back();
    const bool table_position = level.expect_table;
    // Cleared for each token, so only the one right after FROM, JOIN or a list comma counts: in
    // "from a.db x, b.db" the x uses nothing up, and the comma sets it again.
    level.expect_table = false;
    switch (token.type) {
      case TokenType::kOpen:
        // May reallocate and leave `level` dangling, so nothing may touch it after this.
        levels.emplace_back();
        continue;
      case TokenType::kClose:
        // A surplus ')' leaves the base level in place.
        if (levels.size() > 1) levels.pop_back();
        continue;
      case TokenType::kComma:
        level.expect_table = level.in_from;
        continue;
      case TokenType::kDottedName:
        if (table_position) references.push_back({token.begin, token.end, token.text});
        continue;
      case TokenType::kQuotedName:
        if (table_position && token.text.find('.') != std::string::npos) {
          references.push_back({token.begin, token.end, token.text});
        }
        continue;
      case TokenType::kWord:
        if (IsKeyword(token, "FROM")) {
          level.in_from = level.expect_table = true;
        } else if (IsKeyword(token, "JOIN")) {
          level.expect_table = true;
        } else {
          // ON is not among these words, so a comma after a join condition still continues the
          // table list.
          for (std::string_view keyword : kEndsFrom) {
            if (IsKeyword(token, keyword)) level.in_from = false;
          }
        }
        continue;
      case TokenType::kQuotedWord:
      case TokenType::kString:
      case TokenType::kOther:
        continue;
    }
  }
  return references;
}

std::string ReplaceTableFileReferences(std::string_view sql,
                                       const std::vector<TableFileReference>& references,
                                       const std::vector<std::string>& names) {
  std::string replaced;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < references.size(); ++i) {
    // `copied` is the end of the previous reference; out of order, the subtraction would wrap
    // around.
    replaced.append(sql, copied, references[i].begin - copied);
    replaced += names[i];
    copied = references[i].end;
    if (copied < sql.size() && sql[copied] == '"') replaced += ' ';
  }
  replaced.append(sql, copied);
  return replaced;
}

void CheckTableFileName(std::string_view file_name) {
  // The empty test comes first because front() needs a character.
  if (file_name.empty() || file_name.front() == '.' ||
      file_name.find_first_of("/\\") != std::string_view::npos ||
      file_name.find('\0') != std::string_view::npos) {
    throw EDatabaseError(u"テーブルファイル名 '" + Utf8ToUtf16(file_name) +
                         u"' は使えません (ディレクトリの区切りや先頭の '.' は使えません)");
  }
}

std::string QuoteIdentifier(std::string_view identifier) {
  std::string quoted = "\"";
  for (char c : identifier) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace tableclip
