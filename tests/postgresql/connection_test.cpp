#include "platform/postgresql/connection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/base/errors.h"
#include "record_text/utf.h"
#include "tests/postgresql/test_server.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using testing::ServerConnection;
using testing::ServerSocketDir;

std::string ConnectError(const std::string& connection) {
  try {
    ServerWaiter waiter;
    ConnectReadOnly({u"SHOP", connection}, waiter);
  } catch (const EDatabaseError& error) {
    return Utf16ToUtf8(error.Message());
  }
  return "(connected)";
}

TEST(ServerConnection, RefusalsNameTheAliasTheServerAndWhatWentWrong) {
  const std::string server = "'" + ServerSocketDir() + ":5432/";
  const struct {
    const char* name;
    std::string connection;
    std::vector<std::string> expected;  // parts of the message, in order
  } cases[] = {
      {"server unreachable",
       "host=/nonexistent/socket-dir dbname=shop user=reader",
       {"エイリアス 'SHOP' のサーバー '/nonexistent/socket-dir:5432/shop' に接続できません (",
        "No such file or directory", "socket?)"}},
      {"authentication failed",
       ServerConnection("clerk"),
       {"エイリアス 'SHOP' のサーバー " + server +
            "tableclip_test' でユーザー 'clerk' の認証に"
            "失敗しました: ",
        "no password supplied"}},
      {"unknown role",
       ServerConnection("nobody_here"),
       {"でユーザー 'nobody_here' の認証に失敗しました: ", "role \"nobody_here\" does not exist"}},
      {"database missing",
       "host=" + ServerSocketDir() + " port=5432 dbname=no_such_db user=reader",
       {"エイリアス 'SHOP' のサーバー " + server +
            "no_such_db' にデータベース 'no_such_db' "
            "がありません: ",
        "FATAL:  database \"no_such_db\" does not exist"}},
      {"password keyword",
       ServerConnection("clerk", "password=clerk-secret"),
       {"エイリアス 'SHOP' の接続文字列 (connection) にパスワードは書けません", "PGPASSFILE",
        "PGSERVICEFILE"}},
      {"password in the URI",
       "postgresql://clerk:clerk-secret@localhost/tableclip_test",
       {"エイリアス 'SHOP' の接続文字列 (connection) にパスワードは書けません"}},
      {"unreadable string",
       "host='unterminated",
       {"エイリアス 'SHOP' の接続文字列 (connection) を読めません: ",
        "unterminated quoted string"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = ConnectError(c.connection);
    std::size_t at = 0;
    for (const std::string& part : c.expected) {
      const std::size_t found = message.find(part, at);
      ASSERT_NE(found, std::string::npos) << "no \"" << part << "\" in: " << message;
      at = found + part.size();
    }
    EXPECT_EQ(message.find("LOCATION:"), std::string::npos) << message;
  }
}

TEST(ServerConnection, LibraryMessageEndsOursWithoutASecondFullStop) {
  const struct {
    const char* name;
    std::u16string message;
    std::u16string detail;
  } cases[] = {
      {"plain", u"timeout expired", u": timeout expired"},
      {"a full stop of its own", u"the server closed the connection.",
       u": the server closed the connection."},
      {"a question", u"Is the server running on that socket?",
       u" (Is the server running on that socket?)"},
      {"a question mark inside", u"what? no", u": what? no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LibraryDetail(c.message), c.detail);
  }
}

// The settings that notice a peer gone quiet, and the name, as the session has them:
// ours by default, the string's where it sets them, in either of its forms.
TEST(ServerConnection, KeepalivesByDefaultAndTheStringsOwnWhereItSetsThem) {
  const std::string uri =
      "postgresql:///tableclip_test?host=" + ServerSocketDir() + "&port=5432&user=reader";
  const struct {
    const char* name;
    std::string connection;
    std::string expected;
  } cases[] = {
      {"defaults", ServerConnection(), "1 15 5 3 30000 tableclip"},
      {"keyword/value",
       ServerConnection("reader", "keepalives_idle=60 tcp_user_timeout=0 application_name=mine"),
       "1 60 5 3 0 mine"},
      {"URI", uri + "&keepalives=0&keepalives_count=9", "0 15 5 9 30000 tableclip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerWaiter waiter;
    const PgConnection connection = ConnectReadOnly({u"SHOP", c.connection}, waiter);
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfo(connection.get()), &PQconninfoFree);
    std::map<std::string, std::string> values;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
      values[option->keyword] = option->val ? option->val : "";
    }
    const std::string application = values["application_name"].empty()
                                        ? values["fallback_application_name"]
                                        : values["application_name"];
    EXPECT_EQ(values["keepalives"] + " " + values["keepalives_idle"] + " " +
                  values["keepalives_interval"] + " " + values["keepalives_count"] + " " +
                  values["tcp_user_timeout"] + " " + application,
              c.expected);
  }
}

TEST(ServerConnection, PasswordComesFromLibpqsPasswordFile) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "pgpass";
  std::ofstream(file) << "*:*:*:clerk:clerk-secret\n";
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string clerk = ServerConnection("clerk");
  setenv("PGPASSFILE", file.c_str(), 1);
  ServerWaiter waiter;
  const PgConnection connection = ConnectReadOnly({u"SHOP", clerk}, waiter);
  unsetenv("PGPASSFILE");
  EXPECT_STREQ(PQuser(connection.get()), "clerk");
}

TEST(ServerConnection, SessionIsReadOnly) {
  ServerWaiter waiter;
  const PgConnection connection = ConnectReadOnly({u"SHOP", ServerConnection()}, waiter);
  PgResult result(PQexec(connection.get(), "SHOW default_transaction_read_only"));
  ASSERT_EQ(PQresultStatus(result.get()), PGRES_TUPLES_OK);
  EXPECT_STREQ(PQgetvalue(result.get(), 0, 0), "on");
  result.reset(PQexec(connection.get(), "CREATE TABLE public.written (x int)"));
  EXPECT_EQ(PQresultStatus(result.get()), PGRES_FATAL_ERROR);
  EXPECT_STREQ(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE), "25006");  // read only
}

}  // namespace
}  // namespace tableclip
