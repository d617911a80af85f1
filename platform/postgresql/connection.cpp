#include "platform/postgresql/connection.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/os/socket_wait.h"
#include "platform/query/quoted.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

struct FreeOptions {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
struct FreeCancel {
  void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};

std::u16string AliasPart(const ServerTarget& target) {
  return u"エイリアス '" + target.alias + u"'";
}

// The SQLSTATE a verbose message carries after its severity ("FATAL:  3D000: ..."), or
// empty when the server said nothing (it was never reached, or libpq failed itself).
std::string SqlStateOf(std::string_view message) {
  for (std::size_t at = message.find(":  "); at != std::string_view::npos;
       at = message.find(":  ", at + 1)) {
    const std::string_view code = message.substr(at + 3, 7);
    if (code.size() == 7 && code.substr(5) == ": " &&
        std::all_of(code.begin(), code.begin() + 5, [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z');
        })) {
      return std::string(code.substr(0, 5));
    }
  }
  return {};
}

// A verbose connection message as the default verbosity would print it: without the
// SQLSTATE after the severity and without the server's source location.
std::string PlainMessage(std::string message, const std::string& sql_state) {
  if (!sql_state.empty()) {
    const std::size_t at = message.find(":  " + sql_state + ": ");
    if (at != std::string::npos) message.erase(at + 3, sql_state.size() + 2);
  }
  std::string plain;
  std::size_t start = 0;
  while (start < message.size()) {
    std::size_t end = message.find('\n', start);
    if (end == std::string::npos) end = message.size();
    const std::string_view line(message.data() + start, end - start);
    if (!line.starts_with("LOCATION:")) {
      if (!plain.empty()) plain += '\n';
      plain += line;
    }
    start = end + 1;
  }
  return plain;
}

std::u16string TrimmedMessage(const char* message) {
  std::string_view text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return Utf8ToUtf16(text);
}

// The session's settings, sent as one string right after the login.
constexpr char kSessionSetup[] =
    "SET default_transaction_read_only = on;"
    "SET DateStyle = 'ISO, YMD';"
    "SET extra_float_digits = 3;"
    "SET bytea_output = 'hex';"
    "SET lc_monetary = 'C';"
    "SET synchronize_seqscans = off";

// The deadline of a connect: libpq's connect_timeout from the string, the service file or
// PGCONNECT_TIMEOUT, which a connection polled by hand must keep itself (0 waits as long
// as the network does), else `fallback`.
std::chrono::milliseconds ConnectTimeout(PGconn* connection, std::chrono::milliseconds fallback) {
  std::unique_ptr<PQconninfoOption, FreeOptions> options(PQconninfo(connection));
  for (const PQconninfoOption* option = options.get(); option && option->keyword; ++option) {
    if (std::string_view(option->keyword) == "connect_timeout" && option->val && *option->val) {
      const int seconds = std::atoi(option->val);
      // libpq itself waits at least 2 seconds.
      return std::chrono::seconds(seconds <= 0 ? 0 : std::max(seconds, 2));
    }
  }
  return fallback;
}

// Gives up the command in flight on `connection`: the socket is shut, so that libpq
// counts the connection as lost, and the server is asked to cancel the command from a
// thread that owns what it needs (PQcancel waits for the server to close the request's
// connection).
[[noreturn]] void GiveUp(const ServerTarget& target, PGconn* connection) {
  EDatabaseError given_up = WaitGivenUp(target, connection);
  std::unique_ptr<PGcancel, FreeCancel> cancel(PQgetCancel(connection));
  if (PQsocket(connection) >= 0) ShutSocket(PQsocket(connection));
  PQconsumeInput(connection);
  if (cancel) {
    std::thread([cancel = std::move(cancel)] {
      char error[256];
      PQcancel(cancel.get(), error, sizeof error);
    }).detach();
  }
  throw given_up;
}

}  // namespace

void CheckConnectionString(const ServerTarget& target) {
  char* raw_error = nullptr;
  std::unique_ptr<PQconninfoOption, FreeOptions> options(
      PQconninfoParse(target.connection.c_str(), &raw_error));
  if (!options) {
    const std::u16string detail = LibraryDetail(TrimmedMessage(raw_error));
    PQfreemem(raw_error);
    throw EDatabaseError(AliasPart(target) + u" の接続文字列 (connection) を読めません" + detail);
  }
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val && *option->val) {
      throw EDatabaseError(
          AliasPart(target) +
          u" の接続文字列 (connection) にパスワードは書けません. パスワードは libpq の"
          u"パスワードファイル (~/.pgpass, PGPASSFILE) かサービスファイル (PGSERVICEFILE) に"
          u"書いてください");
    }
  }
}

namespace {

// The login, polled until it is made, refused, or past its deadline.
PgConnection Connect(const ServerTarget& target, ServerWaiter& waiter) {
  // Before the string, which may set any of them itself: a peer that vanishes is noticed.
  // After it, the name that shows the server's administrator who we are.
  const char* keywords[] = {
      "keepalives",       "keepalives_idle", "keepalives_interval",       "keepalives_count",
      "tcp_user_timeout", "dbname",          "fallback_application_name", nullptr};
  const char* values[] = {"1",         "15",   "5", "3", "30000", target.connection.c_str(),
                          "tableclip", nullptr};
  PgConnection connection(PQconnectStartParams(keywords, values, 1));
  if (!connection) throw std::bad_alloc();
  // Verbose, so that the message carries the server's SQLSTATE to tell the failures apart.
  PQsetErrorVerbosity(connection.get(), PQERRORS_VERBOSE);
  PGconn* conn = connection.get();
  const std::chrono::milliseconds timeout = ConnectTimeout(conn, target.connect_timeout);
  const WaitScope wait(waiter);
  const auto deadline =
      timeout.count() > 0 ? wait.Started() + timeout : ServerWaiter::Clock::time_point::max();
  bool timed_out = false;
  while (PQstatus(conn) != CONNECTION_BAD) {
    const PostgresPollingStatusType status = PQconnectPoll(conn);
    if (status == PGRES_POLLING_OK || status == PGRES_POLLING_FAILED) break;
    const short events = status == PGRES_POLLING_READING ? kSocketReadable : kSocketWritable;
    const ServerWaiter::Outcome outcome =
        waiter.Await(PQsocket(conn), events, wait.Started(), deadline);
    if (outcome == ServerWaiter::Outcome::kGivenUp) {
      throw EDatabaseError(AliasPart(target) + u" のサーバー " + ServerName(conn) +
                           u" への接続を取り消しました");
    }
    if (outcome == ServerWaiter::Outcome::kDeadline) {
      timed_out = true;
      break;
    }
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string verbose = timed_out ? "timeout expired" : PQerrorMessage(conn);
    const std::string sql_state = SqlStateOf(verbose);
    const std::u16string detail =
        LibraryDetail(TrimmedMessage(PlainMessage(verbose, sql_state).c_str()));
    const std::u16string server = AliasPart(target) + u" のサーバー " + ServerName(conn);
    if (PQconnectionNeedsPassword(conn) || sql_state.starts_with("28")) {
      throw EDatabaseError(server + u" でユーザー " + Quoted(PQuser(conn) ? PQuser(conn) : "") +
                           u" の認証に失敗しました" + detail);
    }
    if (sql_state == "3D000") {
      throw EDatabaseError(server + u" にデータベース " + Quoted(PQdb(conn) ? PQdb(conn) : "") +
                           u" がありません" + detail);
    }
    throw EDatabaseError(server + u" に接続できません" + detail);
  }
  PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
  return connection;
}

}  // namespace

PgConnection ConnectReadOnly(const ServerTarget& target, ServerWaiter& waiter) {
  CheckConnectionString(target);
  PgConnection connection = Connect(target, waiter);
  PGconn* conn = connection.get();
  // Sending never blocks either: a command is flushed by AwaitResults, in slices.
  PQsetnonblocking(conn, 1);
  // A SQL_ASCII database holds bytes the server never checked: it would refuse to convert
  // any that is not UTF-8. They are taken as they are (ReadsUncheckedBytes).
  const char* server_encoding = PQparameterStatus(conn, "server_encoding");
  const bool unchecked =
      server_encoding != nullptr && std::string_view(server_encoding) == "SQL_ASCII";
  const PgResult setup = Execute(target, conn, waiter,
                                 std::string(unchecked ? "SET client_encoding = 'SQL_ASCII';"
                                                       : "SET client_encoding = 'UTF8';") +
                                     kSessionSetup);
  if (PQresultStatus(setup.get()) != PGRES_COMMAND_OK) {
    ThrowServerError(target, conn, setup.get(), u"読み取り専用のセッションを始められません");
  }
  return connection;
}

PgResult AwaitResults(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                      int sent) {
  if (sent == 0) return nullptr;
  const WaitScope wait(waiter);
  const auto await = [&](short events) {
    if (waiter.Await(PQsocket(connection), events, wait.Started()) ==
        ServerWaiter::Outcome::kGivenUp) {
      GiveUp(target, connection);
    }
  };
  // What the command has left to send; the server's answers are read meanwhile, so that
  // it never waits on us while we wait on it.
  for (int left = PQflush(connection); left == 1; left = PQflush(connection)) {
    await(kSocketReadable | kSocketWritable);
    if (PQconsumeInput(connection) == 0) break;
  }
  PgResult last;
  for (;;) {
    while (PQisBusy(connection) && !ConnectionLost(connection)) {
      await(kSocketReadable);
      if (PQconsumeInput(connection) == 0) break;  // the next result says why
    }
    PGresult* result = PQgetResult(connection);
    if (result == nullptr) break;
    last.reset(result);
  }
  return last;
}

PgResult Execute(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                 const std::string& command) {
  return AwaitResults(target, connection, waiter, PQsendQuery(connection, command.c_str()));
}

PgResult ExecuteOne(const ServerTarget& target, PGconn* connection, ServerWaiter& waiter,
                    const std::string& statement, int result_format) {
  return AwaitResults(target, connection, waiter,
                      PQsendQueryParams(connection, statement.c_str(), 0, nullptr, nullptr, nullptr,
                                        nullptr, result_format));
}

std::u16string ServerName(PGconn* connection) {
  const auto text = [](const char* s) { return std::string(s ? s : ""); };
  return Quoted(text(PQhost(connection)) + ":" + text(PQport(connection)) + "/" +
                text(PQdb(connection)));
}

EDatabaseError WaitGivenUp(const ServerTarget& target, PGconn* connection) {
  return EDatabaseError(AliasPart(target) + u" のサーバー " + ServerName(connection) +
                        u" の応答を待つのを取り消しました");
}

std::u16string LibraryDetail(std::u16string_view message) {
  // The error box ends a text whose last character is above U+002E with a full stop:
  // after the closing parenthesis it adds none.
  if (message.ends_with(u'?')) return u" (" + std::u16string(message) + u")";
  return u": " + std::u16string(message);
}

std::u16string LibpqMessage(PGconn* connection, const PGresult* result) {
  const char* message = result ? PQresultErrorMessage(result) : nullptr;
  if (!message || !*message) message = PQerrorMessage(connection);
  return TrimmedMessage(message);
}

bool ReadsUncheckedBytes(PGconn* connection) {
  const char* encoding = PQparameterStatus(connection, "client_encoding");
  return encoding != nullptr && std::string_view(encoding) == "SQL_ASCII";
}

bool ConnectionLost(PGconn* connection) {
  return !connection || PQstatus(connection) == CONNECTION_BAD;
}

void ThrowServerError(const ServerTarget& target, PGconn* connection, const PGresult* result,
                      std::u16string_view what) {
  const std::u16string server = AliasPart(target) + u" のサーバー " + ServerName(connection);
  const std::u16string detail = LibraryDetail(LibpqMessage(connection, result));
  if (ConnectionLost(connection)) {
    throw EDatabaseError(server + u" との接続が切れました" + detail);
  }
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string_view sql_state = state ? state : "";
  if (sql_state == "42501") {
    throw EDatabaseError(server + u" で読み取りの権限がありません" + detail);
  }
  // "... で SQL を実行できません", "... で読み取りの..."
  const bool spaced = !what.empty() && what.front() < 0x80;
  throw EDatabaseError(server + (spaced ? u" で " : u" で") + std::u16string(what) + detail);
}

}  // namespace tableclip
