/*
 * Checks LinuxMemoryAllowance from two sides. The first test writes small proc and cgroup trees
 * into a temporary directory, points an allowance at them and compares the memory room with a
 * figure worked out by hand. The second uses a default-constructed allowance on the running
 * process, lowers RLIMIT_AS around a single reading and compares the address-space room with the
 * margin it left.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/memory/linux_memory_allowance.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kUnbounded = MemoryRoom::kUnbounded;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // allowance reads it.
  std::ofstream(file) << text;
}

// The memory room read from a /proc and a cgroup tree holding `files` (path -> text).
std::uint64_t MemoryLeft(const std::map<std::string, std::string>& files) {
  // A path missing from `files` is missing from the tree too, which is how a case makes a source
  // unreadable.
  TempDir root;
  for (const auto& [path, text] : files) Write(root.path() / path, text);
  LinuxMemoryAllowance allowance((root.path() / "proc").string(),
                                 (root.path() / "cgroup").string());
  return allowance.Room().memory;
}

TEST(LinuxMemoryAllowanceTest, MemoryIsTheLeastOfWhatTheSystemAndEachGroupLeave) {
  // MemAvailable decides: 2048 kB is 2 MiB, the first case's result. The other lines must be
  // passed over.
  const std::string meminfo = "MemTotal: 8000000 kB\nMemAvailable:    2048 kB\nCached: 5 kB\n";
  // A group leaves its limit minus its usage: 3145728 - 2097152 is 1 MiB, below the system's 2
  // MiB, and the v1 group's 10485760 - 4194304 is 6 MiB. A limit of "max" bounds nothing, and
  // usage of 200 over a limit of 100 gives 0 rather than an unsigned wraparound.
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    std::uint64_t left;
  } cases[] = {
      {"system only", {{"proc/meminfo", meminfo}}, 2 * kMiB},
      {"nothing readable", {}, kUnbounded},
      {"v2 group below its parent",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/app/copy\n"},
        {"cgroup/app/copy/memory.max", "3145728\n"},
        {"cgroup/app/copy/memory.current", "2097152\n"},
        {"cgroup/app/memory.max", "max\n"},
        {"cgroup/app/memory.current", "9\n"}},
       1 * kMiB},
      {"v2 parent tighter than the group",
       {{"proc/self/cgroup", "0::/app/copy\n"},
        {"cgroup/app/copy/memory.max", "max\n"},
        {"cgroup/app/copy/memory.current", "1\n"},
        {"cgroup/app/memory.max", "5242880\n"},
        {"cgroup/app/memory.current", "1048576\n"}},
       4 * kMiB},
      {"v2 group past its limit",
       {{"proc/self/cgroup", "0::/g\n"},
        {"cgroup/g/memory.max", "100\n"},
        {"cgroup/g/memory.current", "200\n"}},
       0},
      {"v1 memory controller among others",
       {{"proc/self/cgroup", "5:cpu,cpuacct:/x\n4:memory:/box\n0::/\n"},
        {"cgroup/memory/box/memory.limit_in_bytes", "10485760\n"},
        {"cgroup/memory/box/memory.usage_in_bytes", "4194304\n"}},
       6 * kMiB},
      {"group files unreadable bound nothing",
       {{"proc/meminfo", meminfo},
        {"proc/self/cgroup", "0::/g\n"},
        {"cgroup/g/memory.max", "lots\n"},
        {"cgroup/g/memory.current", "1\n"}},
       2 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemoryLeft(c.files), c.left);
  }
}

// The process's own limit, lowered for the test and put back: the room is what the limit
// leaves beyond the process's present size.
TEST(LinuxMemoryAllowanceTest, AddressSpaceIsWhatTheLimitLeaves) {
  LinuxMemoryAllowance allowance;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  if (saved.rlim_cur == RLIM_INFINITY) {
    EXPECT_EQ(allowance.Room().address_space, kUnbounded);
  }

  std::uint64_t vm_size = 0;
  {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word && word != "VmSize:") {
    }
    status >> vm_size;
    vm_size *= 1024;
  }
  // With no VmSize found the size stays 0, and the limit below would be a bare 512 MiB, so the
  // test stops here.
  ASSERT_GT(vm_size, 0u);
  rlimit lowered = saved;
  lowered.rlim_cur = vm_size + 512 * kMiB;
  // The soft limit cannot be set above the hard one.
  if (saved.rlim_max != RLIM_INFINITY && lowered.rlim_cur > saved.rlim_max) GTEST_SKIP();
  ASSERT_EQ(setrlimit(RLIMIT_AS, &lowered), 0);
  // Only this reading runs under the lowered limit; the expectations wait until the old one is
  // back.
  const std::uint64_t left = allowance.Room().address_space;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

  // The process may map a little between the two readings of its size.
  EXPECT_LE(left, 512 * kMiB);
  EXPECT_GT(left, 500 * kMiB);
}

}  // namespace
}  // namespace tableclip
