// Waits for a server that does not answer: a backend or the postmaster stopped
// (SIGSTOP), a socket that takes the connection and never answers. Each wait ends by its
// deadline or by the one waiting giving up, and nothing is left waiting on it. These
// tests stop the shared test server's processes, so ctest runs them alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/postgresql/postgresql_engine.h"
#include "platform/query/query.h"
#include "platform/ui/qt_wait.h"
#include "record_text/utf.h"
#include "tests/postgresql/server_alias.h"
#include "tests/postgresql/test_server.h"
#include "tests/support/stopped_process.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using namespace std::chrono_literals;
using testing::ScratchSchema;
using testing::ServerAlias;
using testing::Stopped;

// Far more than any of these steps takes, far less than the waits they used to make
// (for good, or a connect's default deadline).
constexpr auto kNoHang = 4s;

int PostmasterPid() {
  std::ifstream file(testing::ServerSocketDir() + "/data/postmaster.pid");
  int pid = 0;
  file >> pid;
  return pid;
}

// The server processes of the sessions that name themselves `application`, the first
// begun first.
std::vector<int> BackendsOf(const std::string& application) {
  std::unique_ptr<PGconn, decltype(&PQfinish)> admin(
      PQconnectdb(testing::ServerConnection("tableclip_admin").c_str()), &PQfinish);
  const std::string sql = "SELECT pid FROM pg_stat_activity WHERE application_name = '" +
                          application + "' ORDER BY backend_start";
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(admin.get(), sql.c_str()), &PQclear);
  std::vector<int> pids;
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    pids.push_back(std::atoi(PQgetvalue(result.get(), row, 0)));
  }
  return pids;
}

// The server process of the first session that names itself `application` (the reads';
// the count's comes later), or 0.
int BackendOf(const std::string& application) {
  const std::vector<int> pids = BackendsOf(application);
  return pids.empty() ? 0 : pids.front();
}

// A wait that gives up once a wait has lasted `after`, and notes what it saw.
struct GivingUpWait : Wait {
  explicit GivingUpWait(std::chrono::milliseconds give_up_after, TDataSet* data_set = nullptr)
      : after(give_up_after), watched(data_set) {}
  bool Waiting(const WaitState& state) override {
    ++waits;
    if (watched != nullptr) grid_kept_out = grid_kept_out && watched->ControlsDisabled();
    return state.waited < after;
  }
  void Done() noexcept override { ++dones; }

  std::chrono::milliseconds after;
  TDataSet* watched;
  int waits = 0;
  int dones = 0;
  bool grid_kept_out = true;
};

std::string MessageOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const EDatabaseError& error) {
    return Utf16ToUtf8(error.Message());
  }
  return "(no error)";
}

TEST(ServerWaits, AStoppedBackendIsGivenUpAndTheNextReadConnectsAgain) {
  const ScratchSchema schema("wait_backend",
                             "CREATE TABLE t AS SELECT g AS n FROM generate_series(1, 40) g");
  const struct {
    const char* name;
    bool read_ended;        // before the backend stops
    std::int64_t going_to;  // the record asked for then
  } cases[] = {
      {"a click after the read ended", true, 1},
      {"a walk in the read, the FETCH sent ahead included", false, 35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string application = "wait_backend_" + std::to_string(c.going_to);
    const ServerAlias alias(schema.Connection() + " application_name=" + application);
    const auto query = alias.Query(u"select n from t.db order by n");
    query->SetCacheLimits(10, std::size_t{1} << 20);
    GivingUpWait wait(300ms, query.get());
    query->SetServerWait(&wait);
    query->Open();
    query->SetRecNo(12);  // a walk: the FETCH of the next chunk is sent ahead
    if (c.read_ended) query->EndRead();
    {
      const Stopped backend(BackendOf(application));
      EXPECT_EQ(MessageOf([&] { query->SetRecNo(c.going_to); }),
                "エイリアス 'SHOP' のサーバー '" + testing::ServerSocketDir() +
                    ":5432/tableclip_test' の応答を待つのを取り消しました");
    }
    EXPECT_GT(wait.waits, 0);
    EXPECT_EQ(wait.dones, 1);
    EXPECT_TRUE(wait.grid_kept_out) << "the grid could read while the window handled events";
    EXPECT_FALSE(query->ControlsDisabled());
    query->EndRead();
    query->SetRecNo(39);
    EXPECT_EQ(testing::RowsText(*query), "39; 40");
  }
}

TEST(ServerWaits, ACopyInSeveralSessionsWhoseServerStopsEndsAtOnce) {
  const ScratchSchema schema("wait_pieces",
                             "CREATE TABLE t WITH (fillfactor = 10) AS SELECT g AS n, "
                             "repeat('x', 300) AS notes FROM generate_series(1, 3000) g; "
                             "ANALYZE t");
  const struct {
    const char* name;
    bool taker_stops;  // after the first piece, as Esc in the copy's progress does
    std::string expected;
  } cases[] = {
      {"the wait given up", false,
       "エイリアス 'SHOP' のサーバー '" + testing::ServerSocketDir() +
           ":5432/tableclip_test' の応答を待つのを取り消しました"},
      {"the copy stopped by its taker", true, "(no error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex stopped_mutex;
    std::vector<std::unique_ptr<Stopped>> stopped;
    const auto continue_all = [&] {
      std::lock_guard lock(stopped_mutex);
      stopped.clear();
    };
    std::promise<std::string> copied;
    std::promise<void> continued;
    std::promise<std::int64_t> lines_after;
    // The engine lives on a thread of its own, so that a hang shows as a future not
    // ready in time.
    std::thread engine_thread([&] {
      const ServerAlias alias(schema.Connection() + " application_name=wait_pieces");
      const auto query = alias.Query(u"select * from t.db");
      query->SetCopyThreads(3, 1);
      GivingUpWait wait(300ms);
      query->SetServerWait(&wait);
      query->Open();
      std::int64_t taken = 0;
      copied.set_value(MessageOf([&] {
        query->AppendLinesToEnd(LineFormat::kTabs, [&](std::string_view, std::int64_t records) {
          if (taken == 0) {
            // Every session's server process stops after the first piece.
            std::lock_guard lock(stopped_mutex);
            for (const int pid : BackendsOf("wait_pieces")) {
              stopped.push_back(std::make_unique<Stopped>(pid));
            }
          }
          taken += records;
          return !c.taker_stops;
        });
      }));
      EXPECT_LT(taken, 3000);
      EXPECT_EQ(wait.waits > 0, !c.taker_stops);
      EXPECT_EQ(wait.dones, wait.waits > 0 ? 1 : 0);
      continued.get_future().wait();
      // The next read connects again where it must, and copies it all.
      query->Close();
      query->Open();
      std::string text;
      query->AppendLinesToEnd(LineFormat::kTabs, [&](std::string_view piece, std::int64_t) {
        text += piece;
        return true;
      });
      lines_after.set_value(std::count(text.begin(), text.end(), '\n'));
    });
    std::future<std::string> message = copied.get_future();
    const std::future_status ended = message.wait_for(kNoHang);
    continue_all();
    continued.set_value();
    std::future<std::int64_t> after = lines_after.get_future();
    engine_thread.join();
    ASSERT_EQ(ended, std::future_status::ready) << "the copy waited for the stopped server";
    EXPECT_EQ(message.get(), c.expected);
    EXPECT_EQ(after.get(), 3000);
  }
}

// A socket that takes connections and never says a word: the kernel completes the
// connect, nobody reads the start-up packet.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_.path() / ".s.PGSQL.5432").string();
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
  }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string Connection() const {
    return "host=" + dir_.path().string() + " port=5432 dbname=shop user=reader";
  }

 private:
  testing::TempDir dir_;
  int fd_ = -1;
};

TEST(ServerWaits, AConnectToASilentServerEndsByItsDeadlineOrWhenGivenUp) {
  const SilentServer silent;
  const std::string server = "エイリアス 'SHOP' のサーバー '" +
                             silent.Connection().substr(5, silent.Connection().find(' ') - 5) +
                             ":5432/shop'";
  const struct {
    const char* name;
    std::string extra;  // of the connection string
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds give_up_after;
    std::string expected;
  } cases[] = {
      {"the default deadline", "", 300ms, 60s, server + " に接続できません: timeout expired"},
      {"the string's deadline wins", " connect_timeout=2", 60s, 60s,
       server + " に接続できません: timeout expired"},
      {"given up", "", kDefaultConnectTimeout, 200ms, server + " への接続を取り消しました"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GivingUpWait wait(c.give_up_after);
    QueryRequest request;
    request.alias = u"SHOP";
    request.connection = silent.Connection() + c.extra;
    request.sql = "select 1";
    request.text_settings = TextSettings::FromEnvironment();
    request.wait = &wait;
    request.connect_timeout = c.deadline;
    const auto engine = MakePostgresqlEngine(request);
    EXPECT_EQ(MessageOf([&] { engine->Open(); }), c.expected);
    EXPECT_EQ(wait.dones, 1);
  }
}

// An engine on a table of 100 rows read in chunks of 10, whose count starts at row 11.
std::unique_ptr<QueryEngine> CountingEngine(const ScratchSchema& schema) {
  QueryRequest request;
  request.alias = u"SHOP";
  request.connection = schema.Connection();
  request.sql = "select n from t.db";
  request.rows_per_chunk = 10;
  request.text_settings = TextSettings::FromEnvironment();
  auto engine = MakePostgresqlEngine(request);
  engine->Open();
  return engine;
}

constexpr char kHundredRows[] = "CREATE TABLE t AS SELECT g AS n FROM generate_series(1, 100) g";

std::int64_t AwaitCount(QueryEngine& engine) {
  for (int i = 0; i < 2000; ++i) {
    if (const std::int64_t count = engine.RecordCount(); count >= 0) return count;
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

TEST(ServerWaits, ACountThatCannotConnectDelaysNeitherAReadNorTheEnd) {
  const ScratchSchema schema("wait_count", kHundredRows);
  // The engine lives on a thread of its own, as on the window's, so that a wait that
  // hangs shows here as a future not ready in time instead of a test that never ends.
  std::promise<void> made, go;
  std::promise<bool> reads;
  std::promise<void> ended;
  std::thread engine_thread([&] {
    auto engine = CountingEngine(schema);
    made.set_value();
    go.get_future().wait();
    // The count starts, and waits for the stopped postmaster; the later reads do not.
    const bool first = engine->Fetch(11);
    engine->EndRead();
    engine->BeginRead();
    reads.set_value(first && engine->Fetch(21) && engine->RecordCount() == -1);
    engine.reset();
    ended.set_value();
  });
  made.get_future().wait();
  Stopped postmaster(PostmasterPid());
  go.set_value();
  std::future<bool> later_reads = reads.get_future();
  std::future<void> end = ended.get_future();
  const std::future_status read = later_reads.wait_for(kNoHang);
  const std::future_status finished = end.wait_for(kNoHang);
  postmaster.Continue();
  engine_thread.join();
  ASSERT_EQ(read, std::future_status::ready) << "a read waited on the count";
  EXPECT_TRUE(later_reads.get());
  EXPECT_EQ(finished, std::future_status::ready) << "the engine's end waited on the count";
}

TEST(ServerWaits, TheCountIsOfTheReadsSnapshotThoughTheTableChangedBeforeItRan) {
  const ScratchSchema schema("wait_snapshot", kHundredRows);
  std::unique_ptr<PGconn, decltype(&PQfinish)> admin(
      PQconnectdb(testing::ServerConnection("tableclip_admin").c_str()), &PQfinish);
  auto engine = CountingEngine(schema);
  {
    // The count's connect waits for the postmaster while the change is committed.
    const Stopped postmaster(PostmasterPid());
    ASSERT_TRUE(engine->Fetch(11));
    PQclear(PQexec(admin.get(), "INSERT INTO wait_snapshot.t VALUES (101), (102)"));
  }
  EXPECT_EQ(AwaitCount(*engine), 100) << "the count saw a state the reads do not";
  EXPECT_FALSE(engine->Fetch(101));
}

TEST(ServerWaits, TheWindowShowsTheWaitAndEscGivesItUp) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "tableclip";
  char* argv[] = {name, nullptr};
  const QApplication app(argc, argv);
  const ScratchSchema schema("wait_window", "CREATE TABLE t (n int); INSERT INTO t VALUES (1)");
  const ServerAlias alias(schema.Connection() + " application_name=wait_window");
  const auto query = alias.Query(u"select n from t.db");
  QWidget window;
  window.show();
  QtWait wait(&window, 200ms);
  query->SetServerWait(&wait);
  query->Open();
  query->EndRead();
  QString label;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (QProgressDialog* dialog = wait.Dialog(); dialog != nullptr && dialog->isVisible()) {
      label = dialog->labelText() + "|" + dialog->findChild<QPushButton*>()->text();
      dialog->reject();  // what Esc does
    }
  });
  look.start(20);
  const Stopped backend(BackendOf("wait_window"));
  EXPECT_TRUE(MessageOf([&] { query->First(); }).ends_with("の応答を待つのを取り消しました"));
  EXPECT_EQ(label.toStdString(), "サーバーの応答を待っています|キャンセル");
  EXPECT_EQ(wait.Dialog(), nullptr);
}

}  // namespace
}  // namespace tableclip
