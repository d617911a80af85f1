#include "platform/base/thread_check.h"

#include <gtest/gtest.h>

#include <thread>

namespace tableclip {
namespace {

// A debug build stops at the first call from another thread; a release build runs it
// unchecked, so these only run the calls there.
TEST(ThreadCheckDeathTest, AssertsOnlyOffTheThreadThatMadeIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const ThreadCheck check;
  check.Assert();
  EXPECT_DEBUG_DEATH(std::thread([&] { check.Assert(); }).join(), "off the thread");
}

TEST(ThreadCheckDeathTest, TheOwnerIsTheThreadThatMadeIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadCheck made_here;
  std::thread([&] { made_here = ThreadCheck(); }).join();
  EXPECT_DEBUG_DEATH(made_here.Assert(), "off the thread");
}

}  // namespace
}  // namespace tableclip
