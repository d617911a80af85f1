#include "platform/wayland/paste_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <string>
#include <vector>

namespace tableclip {
namespace {

using Clock = PasteWriter::Clock;

// The writer's thread has SIGPIPE blocked; so has the test's, for as long as it runs.
class PasteWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
  }
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr); }

  // A pipe whose write end goes to the writer; returns the read end, non-blocking.
  int AddPaste(PasteWriter& writer, const QByteArray& text, Clock::time_point now) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    writer.Add(ends[1], text, now);
    return ends[0];
  }

  // One round of the serving loop, without waiting.
  static void Round(PasteWriter& writer, Clock::time_point now) {
    std::vector<pollfd> fds;
    writer.AppendPollFds(fds);
    ASSERT_GE(poll(fds.data(), fds.size(), 0), 0);
    writer.Serve(fds, now);
  }

  // Reads what is there; returns false at the end of the paste.
  static bool ReadSome(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    return n != 0;
  }

  static bool SigpipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE);
  }

  static QByteArray Text(int size) {
    QByteArray text(size, '\0');
    for (int i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
  }

 private:
  sigset_t old_mask_;
};

TEST_F(PasteWriterTest, TwoReadersAtOnceEachGetTheWholeText) {
  // Many times a pipe's buffer, so that each paste takes many rounds.
  const QByteArray text = Text(8 << 20);
  PasteWriter writer;
  const Clock::time_point now = Clock::now();
  const int a = AddPaste(writer, text, now);
  const int b = AddPaste(writer, text, now);
  std::string got_a, got_b;
  bool a_open = true, b_open = true;
  while (a_open || b_open) {
    Round(writer, now);
    // Neither reader holds up the other.
    if (a_open) a_open = ReadSome(a, got_a);
    if (b_open) b_open = ReadSome(b, got_b);
  }
  EXPECT_EQ(got_a, text.toStdString());
  EXPECT_EQ(got_b, text.toStdString());
  EXPECT_EQ(writer.InProgress(), 0u);
  EXPECT_EQ(writer.TimeoutMs(now), -1);
  close(a);
  close(b);
}

TEST_F(PasteWriterTest, AReaderThatGoesAwayEndsItsPasteOnly) {
  const QByteArray text = Text(4 << 20);
  PasteWriter writer;
  const Clock::time_point now = Clock::now();
  const int gone = AddPaste(writer, text, now);
  const int stays = AddPaste(writer, text, now);
  Round(writer, now);
  close(gone);
  std::string got;
  while (ReadSome(stays, got)) Round(writer, now);
  EXPECT_EQ(got, text.toStdString());
  EXPECT_EQ(writer.InProgress(), 0u);
  EXPECT_FALSE(SigpipePending()) << "the write to the closed pipe left its signal behind";
  close(stays);
}

TEST_F(PasteWriterTest, AStoppedReaderIsGivenUpAfterThePatience) {
  // More than the largest pipe the writer asks for (1 MiB).
  const QByteArray text = Text(4 << 20);
  PasteWriter writer;
  const Clock::time_point start = Clock::now();
  const int stopped = AddPaste(writer, text, start);
  Round(writer, start);  // fills the pipe, which nobody empties
  EXPECT_EQ(writer.TimeoutMs(start), 5000);
  Round(writer, start + PasteWriter::kPatience - std::chrono::milliseconds(1));
  EXPECT_EQ(writer.InProgress(), 1u) << "given up before its patience ran out";
  EXPECT_EQ(writer.TimeoutMs(start + std::chrono::seconds(4)), 1000);
  Round(writer, start + PasteWriter::kPatience);
  EXPECT_EQ(writer.InProgress(), 0u);
  // The reader gets what was written, then the end: never a hang.
  std::string got;
  while (ReadSome(stopped, got)) {
  }
  EXPECT_LT(got.size(), static_cast<std::size_t>(text.size()));
  EXPECT_EQ(got, text.left(static_cast<qsizetype>(got.size())).toStdString());
  close(stopped);
}

TEST_F(PasteWriterTest, AReaderThatKeepsTakingIsNeverGivenUp) {
  const QByteArray text = Text(4 << 20);
  PasteWriter writer;
  Clock::time_point now = Clock::now();
  const int slow = AddPaste(writer, text, now);
  std::string got;
  // Four seconds between reads, many times the patience in all.
  do {
    Round(writer, now);
    now += std::chrono::seconds(4);
  } while (ReadSome(slow, got));
  EXPECT_EQ(got, text.toStdString());
  close(slow);
}

TEST_F(PasteWriterTest, AFloodOfNonReadersEndsTheOldestAndKeepsTheReader) {
  // Larger than a pipe: a reader that takes nothing holds its paste open.
  const QByteArray text = Text(4 << 20);
  constexpr std::size_t kCap = 8;
  PasteWriter writer(kCap);
  Clock::time_point now = Clock::now();
  const int reader = AddPaste(writer, text, now);
  std::string got;
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    now += std::chrono::milliseconds(10);
    idle.push_back(AddPaste(writer, text, now));
    Round(writer, now);
    ReadSome(reader, got);  // progress at every round, unlike the others
    ASSERT_LE(writer.InProgress(), kCap);
  }
  EXPECT_EQ(writer.InProgress(), kCap);
  // The oldest non-readers ended (what was written, then the end); the newest are open.
  for (std::size_t i = 0; i < idle.size(); ++i) {
    SCOPED_TRACE(i);
    std::string part;
    bool open = true;
    for (int reads = 0; open && reads < 1024; ++reads) {
      char buffer[65536];
      const ssize_t n = read(idle[i], buffer, sizeof buffer);
      if (n > 0) part.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) open = false;
      if (n < 0 && errno == EAGAIN) break;
    }
    EXPECT_EQ(open, i + kCap - 1 >= idle.size());
    EXPECT_EQ(part, text.left(static_cast<qsizetype>(part.size())).toStdString());
    close(idle[i]);
  }
  // The reader that kept taking gets the whole text.
  while (ReadSome(reader, got)) Round(writer, now);
  EXPECT_EQ(got, text.toStdString());
  close(reader);
}

TEST_F(PasteWriterTest, TheCapFollowsTheDescriptorLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const struct {
    rlim_t limit;
    std::size_t cap;
  } cases[] = {{1024, 256}, {256, 64}, {4096, PasteWriter::kMostPastes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    if (c.limit > saved.rlim_max) continue;
    rlimit lowered = saved;
    lowered.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(PasteWriter::DefaultMostPastes(), c.cap);
  }
  setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace tableclip
