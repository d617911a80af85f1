/*
 * Pins down how a connection string splits into key and value pairs, and what is then read from
 * them. The password and timeout tests feed parsed pairs to HoldsPassword and LoginTimeoutOf, so
 * they depend on the splitting that the first test checks.
 */
#include "platform/odbc/connection_string.h"

#include <gtest/gtest.h>

namespace tableclip {
namespace {

TEST(ConnectionString, PairsWithBracesAndBlanks) {
  // Inside braces a semicolon is text and }} stands for one }, so {a;b}}c} gives a;b}c. The empty
  // pair between ;; yields nothing.
  const auto pairs = ParseConnectionString(
      " Driver = {MariaDB Unicode} ; Server=db;Options={a;b}}c};;Database=shop");
  ASSERT_TRUE(pairs);
  std::string text;
  for (const ConnectionPair& pair : *pairs) text += "[" + pair.key + "=" + pair.value + "]";
  EXPECT_EQ(text, "[Driver=MariaDB Unicode][Server=db][Options=a;b}c][Database=shop]");
  EXPECT_FALSE(ParseConnectionString("Driver={MariaDB;Server=db"));  // the brace never ends
}

TEST(ConnectionString, APasswordIsFoundWhereverItIsWritten) {
  // Keys match in any case, while a plain value such as Database=password does not count.
  const struct {
    const char* connection;
    bool password;
  } cases[] = {
      {"DSN=shop", false},
      {"DSN=shop;UID=pwdman;Database=password", false},
      {"DSN=shop;PWD=secret", true},
      {"DSN=shop; pwd = secret", true},
      {"Driver={MariaDB};Password={a;b}", true},
      {"Driver={MariaDB};PASSWORD=x", true},
      {"Driver={X};Options={UID=a;Pwd=b}", true},  // a driver's nested options
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection);
    const auto pairs = ParseConnectionString(c.connection);
    ASSERT_TRUE(pairs);
    EXPECT_EQ(HoldsPassword(*pairs), c.password);
  }
}

TEST(ConnectionString, TheLoginTimeoutItSets) {
  const struct {
    const char* connection;
    long seconds;  // -1: none
  } cases[] = {
      {"DSN=shop", -1},
      {"DSN=shop;LoginTimeout=3", 3},
      {"Driver={MariaDB};CONN_TIMEOUT=5", 5},
      {"Driver={X};ConnectTimeout=0", 0},
      {"Driver={X};QueryTimeout=9;READ_TIMEOUT=8", -1},  // a statement's, not the login's
      {"Driver={X};Timeout=soon", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.connection);
    // A zero timeout stays distinct from none, which becomes -1; text that is no number, such as
    // "soon", also counts as none.
    const auto timeout = LoginTimeoutOf(ParseConnectionString(c.connection).value());
    EXPECT_EQ(timeout ? timeout->count() : -1, c.seconds);
  }
}

}  // namespace
}  // namespace tableclip
