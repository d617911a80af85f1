#include <cstdlib>
#include <system_error>

#include "platform/os/user_folders.h"

namespace tableclip {

std::filesystem::path UserSettingsFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && *xdg) return xdg;
  if (home && *home) return std::filesystem::path(home) / ".config";
  return {};
}

std::filesystem::path ExecutablePath() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe;
}

}  // namespace tableclip
