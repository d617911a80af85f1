/*
 * Builds the alias settings from two paths, each handled on its own, so an empty one leaves only
 * its own field at its default.
 */
#include "platform/windows/alias_location.h"

#include "platform/windows/known_folders.h"

namespace tableclip {

AliasSettings WindowsAliasSettings(const std::filesystem::path& app_data,
                                   const std::filesystem::path& executable) {
  AliasSettings settings;
  if (!app_data.empty()) settings.config_file = app_data / L"tableclip" / L"aliases.ini";
  if (!executable.empty()) {
    // Normalising is purely textual: the sample folder need not exist.
    settings.builtin_dbdemos =
        (executable.parent_path() / TABLECLIP_SAMPLE_FROM_BIN).lexically_normal();
  }
  return settings;
}

AliasSettings AliasSettings::FromEnvironment() {
  return WindowsAliasSettings(RoamingAppData(), ExecutablePath());
}

}  // namespace tableclip
