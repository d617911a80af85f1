/*
 * Finds the user's roaming settings folder, from APPDATA first and the shell's known folder
 * otherwise, and the running program's path. Both lookups enlarge their buffer until the value
 * fits, and give an empty path on failure.
 */
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/os/user_folders.h"

namespace tableclip {

std::filesystem::path UserSettingsFolder() {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(L"APPDATA", value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) break;
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    // Too small a buffer makes the call return the size needed, terminating null included, so the
    // next pass has room.
    value.resize(length);
  }
  PWSTR known = nullptr;
  std::filesystem::path folder;
  if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK) folder = known;
  CoTaskMemFree(known);
  return folder;
}

std::filesystem::path ExecutablePath() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);  // cut off: the whole name did not fit
  }
}

}  // namespace tableclip
