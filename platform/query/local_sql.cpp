#include "platform/query/local_sql.h"

#include "platform/errors.h"
#include "record_text/ascii.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

// kQuotedWord is a [bracketed] or `backquoted` identifier: a name, never a keyword.
enum class TokenType {
  kWord,
  kDottedName,
  kQuotedName,
  kQuotedWord,
  kString,
  kOpen,
  kClose,
  kComma,
  kOther
};

struct Token {
  TokenType type;
  std::size_t begin;
  std::size_t end;
  std::string text;  // words, and the unquoted text of quoted names and words
};

bool IsWordByte(unsigned char c) {
  return IsAsciiAlnum(static_cast<char>(c)) || c == '_' || c == '$' || c >= 0x80;
}

bool IsKeyword(const Token& token, std::string_view keyword) {
  return token.type == TokenType::kWord && EqualsIgnoringAsciiCase(token.text, keyword);
}

// Splits `sql` the way SQLite does for the purpose of finding table positions: blanks
// and comments are dropped, quoted parts kept whole (an unterminated one runs to the end,
// and SQLite reports it).
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view sql) : sql_(sql) {}

  bool Next(Token& token) {
    SkipBlanksAndComments();
    if (pos_ >= sql_.size()) return false;
    const std::size_t begin = pos_;
    const char c = sql_[pos_];
    token.text.clear();
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      ++pos_;
      while (pos_ < sql_.size()) {
        if (sql_[pos_] == close) {
          // A doubled quote stands for itself, except in [brackets].
          if (close != ']' && pos_ + 1 < sql_.size() && sql_[pos_ + 1] == close) {
            token.text += close;
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        token.text += sql_[pos_++];
      }
      token.type = c == '\''  ? TokenType::kString
                   : c == '"' ? TokenType::kQuotedName
                              : TokenType::kQuotedWord;
    } else if (IsWordByte(static_cast<unsigned char>(c))) {
      token.type = TokenType::kWord;
      for (;;) {
        while (pos_ < sql_.size() && IsWordByte(static_cast<unsigned char>(sql_[pos_]))) ++pos_;
        if (pos_ + 1 < sql_.size() && sql_[pos_] == '.' &&
            IsWordByte(static_cast<unsigned char>(sql_[pos_ + 1]))) {
          token.type = TokenType::kDottedName;
          ++pos_;
          continue;
        }
        break;
      }
      token.text.assign(sql_.substr(begin, pos_ - begin));
    } else {
      ++pos_;
      token.type = c == '('   ? TokenType::kOpen
                   : c == ')' ? TokenType::kClose
                   : c == ',' ? TokenType::kComma
                              : TokenType::kOther;
    }
    token.begin = begin;
    token.end = pos_;
    return true;
  }

 private:
  void SkipBlanksAndComments() {
    while (pos_ < sql_.size()) {
      const char c = sql_[pos_];
      if (IsAsciiSpace(c)) {
        ++pos_;
      } else if (sql_.substr(pos_, 2) == "--") {
        const std::size_t eol = sql_.find('\n', pos_);
        pos_ = eol == std::string_view::npos ? sql_.size() : eol + 1;
      } else if (sql_.substr(pos_, 2) == "/*") {
        const std::size_t close = sql_.find("*/", pos_ + 2);
        pos_ = close == std::string_view::npos ? sql_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  std::string_view sql_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<TableFileReference> FindTableFileReferences(std::string_view sql) {
  // One level per parenthesis: whether it is inside a FROM list, and whether the next
  // token stands where a table goes.
  struct Level {
    bool in_from = false;
    bool expect_table = false;
  };
  std::vector<Level> levels(1);
  std::vector<TableFileReference> references;
  static constexpr std::string_view kEndsFrom[] = {"WHERE",     "GROUP",  "ORDER",  "LIMIT",
                                                   "HAVING",    "WINDOW", "UNION",  "EXCEPT",
                                                   "INTERSECT", "SELECT", "VALUES", "RETURNING"};

  Tokenizer tokenizer(sql);
  for (Token token; tokenizer.Next(token);) {
    Level& level = levels.back();
    const bool table_position = level.expect_table;
    level.expect_table = false;
    switch (token.type) {
      case TokenType::kOpen:
        levels.emplace_back();
        continue;
      case TokenType::kClose:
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
    replaced.append(sql, copied, references[i].begin - copied);
    replaced += names[i];
    copied = references[i].end;
    if (copied < sql.size() && sql[copied] == '"') replaced += ' ';
  }
  replaced.append(sql, copied);
  return replaced;
}

void CheckTableFileName(std::string_view file_name) {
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
