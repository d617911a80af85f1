#pragma once

// SQL split into tokens the way SQLite splits it, as far as finding a statement's parts
// needs: blanks (ASCII white space) and comments (`-- to the line's end`, `/* to */`)
// are dropped; a quoted part is kept whole, a doubled quote standing for itself except in
// [brackets], and an unterminated one runs to the end (the engine reports it); a word is
// a run of letters, digits, '_', '$' and bytes of UTF-8 sequences, and words joined by
// dots (`customer.db`, `c.Company`) are one dotted name. Every other byte is a token of
// its own. Both the table-file finder (local_sql.h) and the SQLite engine's keyed form
// read statements through this one tokenizer, so that they agree on where a part ends.

#include <cstddef>
#include <string>
#include <string_view>

namespace tableclip {

// kQuotedWord is a [bracketed] or `backquoted` identifier: a name, never a keyword.
enum class TokenType {
  kWord,
  kDottedName,
  kQuotedName,  // "double-quoted"
  kQuotedWord,
  kString,  // 'single-quoted'
  kOpen,
  kClose,
  kComma,
  kOther
};

struct Token {
  TokenType type = TokenType::kOther;
  std::size_t begin = 0;  // byte range in the statement, quotes included
  std::size_t end = 0;
  std::string text;    // words, and the unquoted text of quoted names and words
  bool closed = true;  // a quoted token found its closing quote
};

// Whether `token` is the word `keyword`, in any case (a quoted name never is).
bool IsKeyword(const Token& token, std::string_view keyword);

// Whether `token` can name a table or an alias: a plain word, or a quoted name or word
// that is closed.
bool IsName(const Token& token);

class SqlTokenizer {
 public:
  // Tokens of `sql` from byte `from` on.
  explicit SqlTokenizer(std::string_view sql, std::size_t from = 0) : sql_(sql), pos_(from) {}

  // The next token into `token`; false at the end of the statement.
  bool Next(Token& token);
  // Where the next token's search starts: past the last token, before blanks.
  std::size_t Position() const { return pos_; }
  // Skips blanks and comments; where the next token starts (the end when none does).
  std::size_t SkipBlanksAndComments();

 private:
  std::string_view sql_;
  std::size_t pos_ = 0;
};

}  // namespace tableclip
