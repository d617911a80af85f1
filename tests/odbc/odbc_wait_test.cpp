// Waits for a data source that does not answer: the MariaDB server or a PostgreSQL
// backend stopped (SIGSTOP). Each wait is shown, ends when the one waiting gives up
// (キャンセル) or at the login's deadline, and the next read connects again. These tests
// stop the shared test servers' processes, so ctest runs them alone.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/query/query.h"
#include "record_text/utf.h"
#include "tests/odbc/odbc_sources.h"
#include "tests/support/stopped_process.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using namespace std::chrono_literals;
using testing::OdbcAlias;
using testing::Source;
using testing::Stopped;

// The process that answers the sessions of the user goner: the MariaDB server, or the
// PostgreSQL backend of goner's session.
int ProcessOf(Source source) {
  if (source == Source::kMariaDb) {
    std::ifstream file(std::string(std::getenv("TABLECLIP_MY_DIR")) + "/server.pid");
    int pid = 0;
    file >> pid;
    return pid;
  }
  const auto pids = testing::AdminQuery(
      source, "SELECT pid FROM pg_stat_activity WHERE usename = 'goner' ORDER BY backend_start");
  return pids.empty() ? 0 : std::atoi(pids.front().c_str());
}

// A wait that gives up once a wait has lasted `after`, and notes what it saw.
struct GivingUpWait : Wait {
  explicit GivingUpWait(std::chrono::milliseconds give_up_after) : after(give_up_after) {}
  bool Waiting(const WaitState& state) override {
    ++waits;
    return state.waited < after;
  }
  void Done() noexcept override { ++dones; }

  std::chrono::milliseconds after;
  int waits = 0;
  int dones = 0;
};

std::string MessageOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const EDatabaseError& error) {
    return Utf16ToUtf8(error.Message());
  }
  return "(no error)";
}

class OdbcWaitTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    const std::string missing = testing::MissingFor(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_P(OdbcWaitTest, AStoppedServerIsGivenUpAndTheNextReadConnectsAgain) {
  const std::string connection = testing::ReaderConnection(GetParam(), "", {}, "goner");
  const OdbcAlias alias(connection);
  const auto query = alias.Query(u"select CustNo from customer.db order by CustNo", 10);
  GivingUpWait wait(300ms);
  query->SetServerWait(&wait);
  query->Open();
  query->EndRead();
  {
    const Stopped server(ProcessOf(GetParam()));
    EXPECT_EQ(
        MessageOf([&] { query->SetRecNo(35); }),
        "エイリアス 'SHOP' のデータソース '" + connection + "' の応答を待つのを取り消しました");
  }
  EXPECT_GT(wait.waits, 0);
  EXPECT_EQ(wait.dones, 1);
  EXPECT_FALSE(query->ControlsDisabled());
  query->EndRead();
  query->SetRecNo(39);
  std::string custno;
  query->Fields(0).AppendAsString(custno);
  EXPECT_EQ(custno, "1039") << "read on a new connection";
}

INSTANTIATE_TEST_SUITE_P(Servers, OdbcWaitTest,
                         ::testing::Values(Source::kMariaDb, Source::kPostgresql),
                         [](const auto& info) { return testing::SourceName(info.param); });

// A copy to the end whose rows stop coming once the lines of the chunk the cache holds
// were taken: the wait for the rows fetched past it is shown and ends when the one waiting
// gives up.
TEST(OdbcWaits, ACopyToTheEndFromAServerThatStoppedEndsByCancel) {
  if (const std::string missing = testing::MissingFor(Source::kPostgresql); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  // The driver brings ten rows a round trip: most of the rows are still on the server.
  const std::string connection =
      testing::ReaderConnection(Source::kPostgresql, "UseDeclareFetch=1;Fetch=10;", {}, "goner");
  const OdbcAlias alias(connection);
  const auto query = alias.Query(u"select CustNo from customer.db order by CustNo", 10);
  GivingUpWait wait(300ms);
  query->SetServerWait(&wait);
  query->Open();
  std::optional<Stopped> server;
  std::int64_t copied = 0;
  const std::string message = MessageOf([&] {
    query->AppendLinesToEnd(LineFormat::kTabs, [&](std::string_view, std::int64_t records) {
      copied += records;
      if (!server) server.emplace(ProcessOf(Source::kPostgresql));
      return true;
    });
  });
  server.reset();
  EXPECT_EQ(message,
            "エイリアス 'SHOP' のデータソース '" + connection + "' の応答を待つのを取り消しました");
  EXPECT_GT(wait.waits, 0);
  EXPECT_EQ(wait.dones, 1);
  EXPECT_EQ(copied, 10);
}

TEST(OdbcWaits, ALoginToAStoppedServerEndsByCancelOrAtItsDeadline) {
  if (const std::string missing = testing::MissingFor(Source::kMariaDb); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const struct {
    const char* name;
    std::string extra;
    std::chrono::milliseconds give_up_after;
    std::string message;  // after the data source's name
  } cases[] = {
      {"キャンセル", "", 300ms, "' への接続を取り消しました"},
      {"the string's login timeout", "CONN_TIMEOUT=1;", 1h, "' に接続できません: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string connection = testing::ReaderConnection(Source::kMariaDb, c.extra);
    const OdbcAlias alias(connection);
    const auto query = alias.Query(u"select CustNo from customer.db");
    GivingUpWait wait(c.give_up_after);
    query->SetServerWait(&wait);
    const Stopped server(ProcessOf(Source::kMariaDb));
    const std::string message = MessageOf([&] { query->Open(); });
    const std::string expected = "エイリアス 'SHOP' のデータソース '" + connection + c.message;
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    EXPECT_GT(wait.waits, 0);
    EXPECT_EQ(wait.dones, 1);
  }
}

}  // namespace
}  // namespace tableclip
