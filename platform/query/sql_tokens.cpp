/*
 * Reads a statement through one cursor, pos_, which only moves forward. Next drops blanks and
 * comments, chooses the token's form from its first byte, and stores the byte range consumed;
 * IsKeyword and IsName then judge the finished token. The tokenizer holds only a view, so the
 * statement's bytes must outlive it.
 */
#include "platform/query/sql_tokens.h"

#include "record_text/ascii.h"

namespace tableclip {
namespace {

// Takes an unsigned char because the test against 0x80 would fail for bytes of UTF-8 sequences
// where plain char is signed.
bool IsWordByte(unsigned char c) {
  return IsAsciiAlnum(static_cast<char>(c)) || c == '_' || c == '$' || c >= 0x80;
}

}  // namespace

bool IsKeyword(const Token& token, std::string_view keyword) {
  return token.type == TokenType::kWord && EqualsIgnoringAsciiCase(token.text, keyword);
}

bool IsName(const Token& token) {
  return token.closed && (token.type == TokenType::kWord || token.type == TokenType::kQuotedName ||
                          token.type == TokenType::kQuotedWord);
}

bool SqlTokenizer::Next(Token& token) {
  SkipBlanksAndComments();
  if (pos_ >= sql_.size()) return false;
  const std::size_t begin = pos_;
  const char c = sql_[pos_];
  // The caller may pass the same Token again, so what the last call left is wiped; punctuation
  // tokens keep this empty text.
  token.text.clear();
  token.closed = true;
  if (c == '\'' || c == '"' || c == '`' || c == '[') {
    const char close = c == '[' ? ']' : c;
    ++pos_;
    // Stays false when the loop runs off the end, which is how IsName turns down an unterminated
    // name.
    token.closed = false;
    while (pos_ < sql_.size()) {
      if (sql_[pos_] == close) {
        // A doubled quote stands for itself, except in [brackets].
        if (close != ']' && pos_ + 1 < sql_.size() && sql_[pos_ + 1] == close) {
          token.text += close;
          pos_ += 2;
          continue;
        }
        ++pos_;
        token.closed = true;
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
      // A dot joins only when a word byte follows: `a.b` and `1.5` are one dotted name, while
      // `a."b"` gives a word, a kOther for the dot and a quoted name.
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

std::size_t SqlTokenizer::SkipBlanksAndComments() {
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
      break;
    }
  }
  return pos_;
}

}  // namespace tableclip
