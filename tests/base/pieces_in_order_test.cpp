// The pieces of a text made on several threads reach the taker in their order, whatever
// the threads' speeds, with no more than the bound made ahead; a failure on any thread,
// the taker's stop and the taker's own failure each end the run with every thread joined;
// a late piece is told to the wait, which may end the run.

#include "platform/base/pieces_in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/base/errors.h"

namespace tableclip {
namespace {

// Piece i is "<i>;" repeated i % 5 + 1 times, one record each; made after a random
// pause, so that the threads finish out of order. Fails at piece `fail_at` (-1: never).
class NumberMaker : public PieceMaker {
 public:
  NumberMaker(unsigned seed, std::int64_t fail_at, std::atomic<std::int64_t>& made)
      : random_(seed), fail_at_(fail_at), made_(made) {}
  std::int64_t Make(std::int64_t index, std::string& out) override {
    std::uniform_int_distribution<int> pause(0, 300);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random_)));
    if (index == fail_at_) throw EDatabaseError(u"piece " + std::u16string(1, u'0' + index % 10));
    ++made_;
    for (std::int64_t i = 0; i <= index % 5; ++i) out += std::to_string(index) + ";";
    return index % 5 + 1;
  }

 private:
  std::mt19937 random_;
  std::int64_t fail_at_;
  std::atomic<std::int64_t>& made_;
};

std::string Expected(std::int64_t count) {
  std::string text;
  for (std::int64_t index = 0; index < count; ++index) {
    for (std::int64_t i = 0; i <= index % 5; ++i) text += std::to_string(index) + ";";
  }
  return text;
}

// One run: the text and records taken, and the most pieces ever made but not yet taken.
struct Taken {
  std::string text;
  std::int64_t records = 0;
  std::int64_t most_ahead = 0;
  std::int64_t taken = 0;
  bool finished = false;
};

Taken MakeRun(std::int64_t count, int threads, std::int64_t fail_at = -1, std::int64_t stop_at = -1,
              bool some_threads_absent = false) {
  Taken run;
  std::atomic<std::int64_t> made{0};
  const PieceMakerFactory factory = [&](int thread) -> std::unique_ptr<PieceMaker> {
    if (some_threads_absent && thread % 2 == 1) return nullptr;
    return std::make_unique<NumberMaker>(thread, fail_at, made);
  };
  run.finished = MakePiecesInOrder(count, std::make_unique<NumberMaker>(0, fail_at, made), threads,
                                   factory, [&](std::string_view text, std::int64_t records) {
                                     run.most_ahead =
                                         std::max(run.most_ahead, made.load() - run.taken);
                                     run.text += text;
                                     run.records += records;
                                     return ++run.taken != stop_at;
                                   });
  return run;
}

TEST(PiecesInOrderTest, TakesEveryPieceInOrderWithABoundedNumberAhead) {
  for (const std::int64_t count : {0, 1, 2, 7, 200}) {
    for (const int threads : {1, 2, 3, 8}) {
      SCOPED_TRACE(std::to_string(count) + " pieces, " + std::to_string(threads) + " threads");
      const Taken run = MakeRun(count, threads);
      EXPECT_TRUE(run.finished);
      EXPECT_EQ(run.text, Expected(count));
      std::int64_t records = 0;
      for (std::int64_t index = 0; index < count; ++index) records += index % 5 + 1;
      EXPECT_EQ(run.records, records);
      EXPECT_LE(run.most_ahead, 2 * threads);
    }
  }
}

TEST(PiecesInOrderTest, ThreadsWithoutAMakerLeaveTheirPiecesToTheOthers) {
  const Taken run = MakeRun(100, 6, -1, -1, /*some_threads_absent=*/true);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.text, Expected(100));
}

TEST(PiecesInOrderTest, FailureOfAPieceReachesTheCallerAndNoLaterPieceIsTaken) {
  for (const int threads : {1, 2, 8}) {
    for (const std::int64_t fail_at : {0, 1, 37, 99}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, failing at " + std::to_string(fail_at));
      std::int64_t taken = -1;
      try {
        std::atomic<std::int64_t> made{0};
        std::int64_t count = 0;
        MakePiecesInOrder(
            100, std::make_unique<NumberMaker>(0, fail_at, made), threads,
            [&](int thread) { return std::make_unique<NumberMaker>(thread, fail_at, made); },
            [&](std::string_view, std::int64_t) {
              ++count;
              return true;
            });
        taken = count;
        FAIL() << "no failure";
      } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"piece " + std::u16string(1, u'0' + fail_at % 10));
      }
      EXPECT_EQ(taken, -1);
    }
  }
}

TEST(PiecesInOrderTest, TakerStopsTheRunAndHearsOfNothingAfter) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // A failure after the stop is not the caller's concern.
    const Taken run = MakeRun(100, threads, /*fail_at=*/60, /*stop_at=*/50);
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.taken, 50);
    EXPECT_EQ(run.text, Expected(50));
  }
}

TEST(PiecesInOrderTest, FailuresOfTheTakerAndOfAFactoryEndTheRun) {
  std::atomic<std::int64_t> made{0};
  EXPECT_THROW(MakePiecesInOrder(
                   100, std::make_unique<NumberMaker>(0, -1, made), 4,
                   [&](int thread) { return std::make_unique<NumberMaker>(thread, -1, made); },
                   [](std::string_view, std::int64_t) -> bool { throw std::bad_alloc(); }),
               std::bad_alloc);
  EXPECT_THROW(MakePiecesInOrder(
                   100, std::make_unique<NumberMaker>(0, -1, made), 4,
                   [](int) -> std::unique_ptr<PieceMaker> {
                     throw EDatabaseError(u"テーブルファイル 't.db' を開けません");
                   },
                   [](std::string_view, std::int64_t) { return true; }),
               EDatabaseError);
}

// Piece `late` waits until it is let go; the others are made at once.
class LateMaker : public PieceMaker {
 public:
  LateMaker(std::int64_t late, std::atomic<bool>& go) : late_(late), go_(go) {}
  std::int64_t Make(std::int64_t index, std::string& out) override {
    if (index == late_) {
      while (!go_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    out = std::to_string(index) + ";";
    return 1;
  }

 private:
  std::int64_t late_;
  std::atomic<bool>& go_;
};

// Lets the late piece go once it has waited 100 ms, then throws if `gives_up`.
struct LetGoWait : Wait {
  LetGoWait(std::atomic<bool>& go, bool gives_up) : go(go), gives_up(gives_up) {}
  bool Waiting(const WaitState& state) override {
    ++waits;
    if (state.waited < std::chrono::milliseconds(100)) return true;
    go.store(true);
    if (gives_up) throw EDatabaseError(u"given up");
    return true;
  }
  void Done() noexcept override { ++dones; }

  std::atomic<bool>& go;
  bool gives_up;
  int waits = 0;
  int dones = 0;
};

TEST(PiecesInOrderTest, ALatePieceIsToldToTheWaitWhichMayEndTheRun) {
  for (const bool gives_up : {false, true}) {
    SCOPED_TRACE(gives_up ? "given up" : "waited for");
    std::atomic<bool> go{false};
    LetGoWait wait(go, gives_up);
    std::string text;
    const auto run = [&] {
      return MakePiecesInOrder(
          8, std::make_unique<LateMaker>(3, go), 3,
          [&](int) { return std::make_unique<LateMaker>(3, go); },
          [&](std::string_view piece, std::int64_t) {
            text += piece;
            return true;
          },
          &wait);
    };
    if (gives_up) {
      EXPECT_THROW(run(), EDatabaseError);
      EXPECT_EQ(text, "0;1;2;");
    } else {
      EXPECT_TRUE(run());
      EXPECT_EQ(text, "0;1;2;3;4;5;6;7;");
    }
    EXPECT_GE(wait.waits, 2);
    EXPECT_EQ(wait.dones, 1);
  }
}

// A wait that the user stops at once: the run ends as when the taker stops it, with no
// failure, the late piece let go so that its thread can end.
TEST(PiecesInOrderTest, AWaitThatSaysStopEndsTheRunWithoutFailure) {
  struct StoppingWait : Wait {
    explicit StoppingWait(std::atomic<bool>& go) : go(go) {}
    bool Waiting(const WaitState&) override {
      go.store(true);
      return false;
    }
    void Done() noexcept override { ++dones; }
    std::atomic<bool>& go;
    int dones = 0;
  };
  std::atomic<bool> go{false};
  StoppingWait wait(go);
  std::string text;
  EXPECT_FALSE(MakePiecesInOrder(
      8, std::make_unique<LateMaker>(3, go), 3,
      [&](int) { return std::make_unique<LateMaker>(3, go); },
      [&](std::string_view piece, std::int64_t) {
        text += piece;
        return true;
      },
      &wait));
  EXPECT_EQ(text, "0;1;2;");
  EXPECT_EQ(wait.dones, 1);
}

}  // namespace
}  // namespace tableclip
