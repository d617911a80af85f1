/*
 * Checks how SQL text is cut into tokens and how single tokens are classed as keywords or names.
 * The helper Tokens runs a SqlTokenizer to its end and prints the result as one string, so a case
 * compares types, texts and order at once. Blanks and comments produce no token, which is why they
 * are absent from the expected strings.
 */
#include "platform/query/sql_tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace tableclip {
namespace {

// Every token of `sql` as type(text), where text is what the token carries (the word, the
// unquoted name) or, for the others, its bytes; an unterminated quote is marked with '!'.
std::string Tokens(std::string_view sql, std::size_t from = 0) {
  std::string out;
  SqlTokenizer tokenizer(sql, from);
  // One Token is reused for the whole run: Next overwrites it and returns false once the text is
  // used up, which ends the loop.
  for (Token token; tokenizer.Next(token);) {
    if (!out.empty()) out += ' ';
    // There is no default branch, so a token type without a case here would print only its
    // parentheses and text.
    switch (token.type) {
      case TokenType::kWord:
        out += "word";
        break;
      case TokenType::kDottedName:
        out += "dotted";
        break;
      case TokenType::kQuotedName:
        out += "name";
        break;
      case TokenType::kQuotedWord:
        out += "qword";
        break;
      case TokenType::kString:
        out += "string";
        break;
      case TokenType::kOpen:
        out += "open";
        break;
      case TokenType::kClose:
        out += "close";
        break;
      case TokenType::kComma:
        out += "comma";
        break;
      case TokenType::kOther:
        out += "other";
        break;
    }
    const bool carries = token.type == TokenType::kWord || token.type == TokenType::kDottedName ||
                         token.type == TokenType::kQuotedName ||
                         token.type == TokenType::kQuotedWord || token.type == TokenType::kString;
    // The bytes are cut from the full `sql`, not from the part after `from`, so begin and end must
    // count from the start of the text even when the scan starts later.
    out += "(" +
           (carries ? token.text : std::string(sql.substr(token.begin, token.end - token.begin))) +
           (token.closed ? "" : "!") + ")";
  }
  return out;
}

// Double quotes give a name, while brackets and backquotes give a quoted word. Only brackets lack
// doubling: [a]] closes at the first ], and the second is left over as a token of its own. A dot
// joins two words only when a word follows it directly, so "d. e" splits into three tokens.
TEST(SqlTokensTest, SplitsAsTheEngineDoes) {
  const struct {
    const char* name;
    const char* sql;
    const char* tokens;
  } cases[] = {
      {"a plain query", "select * from customer.db c",
       "word(select) other(*) word(from) dotted(customer.db) word(c)"},
      {"blanks and both comments", "select -- to the end\n a /* inside */,\tb",
       "word(select) word(a) comma(,) word(b)"},
      {"a comment left open runs to the end", "select a /* b", "word(select) word(a)"},
      {"doubled quotes stand for themselves", "'it''s' \"a\"\"b\" `c``d`",
       "string(it's) name(a\"b) qword(c`d)"},
      {"brackets do not double", "[a]]", "qword(a) other(])"},
      {"an unterminated quote runs to the end", "select \"my table",
       "word(select) name(my table!)"},
      {"a dotted name needs a word after its dot", "a.b.c d. e",
       "dotted(a.b.c) word(d) other(.) word(e)"},
      {"words hold $, _ and UTF-8", "$x _y 顧客.db", "word($x) word(_y) dotted(顧客.db)"},
      {"parentheses and commas", "(a,b)", "open(() word(a) comma(,) word(b) close())"},
      {"a vertical tab is a blank", "a\vb", "word(a) word(b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tokens(c.sql), c.tokens);
  }
}

// Offset 15 is the blank just after the table name t, so the first token found is the word after
// it.
TEST(SqlTokensTest, StartsWhereItIsTold) {
  EXPECT_EQ(Tokens("select * from t as x;", 15), "word(as) word(x) other(;)");
}

// The two checks overlap: a bare from is both a keyword and a possible name, so a caller that must
// tell them apart has to test IsKeyword too. Quoting takes away only the keyword meaning.
TEST(SqlTokensTest, KeywordsAndNames) {
  const struct {
    const char* name;
    const char* sql;
    bool is_from;
    bool is_name;
  } cases[] = {
      {"a keyword in any case", "FrOm", true, true},
      {"a quoted keyword is a name only", "\"from\"", false, true},
      {"a bracketed name", "[c]", false, true},
      {"a string is no name", "'c'", false, false},
      {"a dotted name is no alias", "c.x", false, false},
      {"an unterminated quote is no name", "\"c", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SqlTokenizer tokenizer(c.sql);
    Token token;
    // Without a first token the checks below would judge a token that was never filled in, so a
    // failure here ends the test.
    ASSERT_TRUE(tokenizer.Next(token));
    EXPECT_EQ(IsKeyword(token, "from"), c.is_from);
    EXPECT_EQ(IsName(token), c.is_name);
  }
}

}  // namespace
}  // namespace tableclip
