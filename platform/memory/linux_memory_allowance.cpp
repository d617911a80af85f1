// The Linux allowance (linux_memory_allowance.h): a handful of small files read with
// plain streams, each figure on its own so that one unreadable file costs only its own
// bound.

#include "platform/memory/linux_memory_allowance.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace tableclip {
namespace {

constexpr std::uint64_t kUnbounded = MemoryRoom::kUnbounded;

std::optional<std::uint64_t> Number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The value in kB of the line of `file` that starts with `key` ("MemAvailable:").
std::optional<std::uint64_t> KilobyteLine(const std::string& file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) {
      const std::optional<std::uint64_t> kb = Number(std::string_view(line).substr(key.size()));
      if (kb && *kb <= kUnbounded / 1024) return *kb * 1024;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A file holding one number of bytes, or "max".
std::optional<std::uint64_t> BytesFile(const std::string& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word)) return std::nullopt;
  if (word == "max") return kUnbounded;
  return Number(word);
}

std::uint64_t Left(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> used) {
  if (!limit || *limit == kUnbounded || !used) return kUnbounded;
  return *limit > *used ? *limit - *used : 0;
}

// The group's room and that of every group above it, the least of them: `group` is the
// group's directory below `root`, "/" for the root.
std::uint64_t GroupTreeLeft(const std::string& root, std::string group, const char* limit_file,
                            const char* usage_file) {
  std::uint64_t left = kUnbounded;
  for (;;) {
    const std::string dir = root + (group == "/" ? "" : group) + "/";
    left = std::min(left, Left(BytesFile(dir + limit_file), BytesFile(dir + usage_file)));
    if (group == "/" || group.empty()) return left;
    const auto slash = group.find_last_of('/');
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
}

}  // namespace

LinuxMemoryAllowance::LinuxMemoryAllowance(std::string proc, std::string cgroup_root)
    : proc_(std::move(proc)), cgroup_root_(std::move(cgroup_root)) {}

MemoryRoom LinuxMemoryAllowance::Room() noexcept {
  // The streams may fail to allocate: no figure is then known, and none bounds.
  try {
    return {.address_space = AddressSpaceLeft(), .memory = MemoryLeft()};
  } catch (...) {
    return {};
  }
}

std::uint64_t LinuxMemoryAllowance::AddressSpaceLeft() const {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnbounded;
  return Left(static_cast<std::uint64_t>(limit.rlim_cur),
              KilobyteLine(proc_ + "/self/status", "VmSize:"));
}

std::uint64_t LinuxMemoryAllowance::MemoryLeft() const {
  const std::uint64_t available =
      KilobyteLine(proc_ + "/meminfo", "MemAvailable:").value_or(kUnbounded);
  return std::min(available, CgroupLeft());
}

std::uint64_t LinuxMemoryAllowance::CgroupLeft() const {
  // Lines "0::/user.slice/…" (v2) or "4:memory:/user.slice/…" (v1).
  std::ifstream in(proc_ + "/self/cgroup");
  std::string line;
  std::uint64_t left = kUnbounded;
  while (std::getline(in, line)) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    std::string group = line.substr(second + 1);
    if (group.empty() || group.front() != '/') continue;
    if (line.starts_with("0::")) {
      left = std::min(left, GroupTreeLeft(cgroup_root_, group, "memory.max", "memory.current"));
    } else {
      std::stringstream names{std::string(controllers)};
      std::string name;
      while (std::getline(names, name, ',')) {
        if (name != "memory") continue;
        left = std::min(left, GroupTreeLeft(cgroup_root_ + "/memory", group,
                                            "memory.limit_in_bytes", "memory.usage_in_bytes"));
      }
    }
  }
  return left;
}

MemoryAllowance& SystemMemoryAllowance() {
  static LinuxMemoryAllowance allowance;
  return allowance;
}

}  // namespace tableclip
