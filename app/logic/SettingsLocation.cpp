/*
 * Picks the settings file, beside the program if one exists there, and makes missing folders
 * before a save.
 */
#include "SettingsLocation.h"

#include "MailerSettings.h"
#include "PsPlatformFiles.h"

namespace {
const char* const kUserSettingsFileName = "postaci.ini";
}

std::string ChooseSettingsFile(TPlatformFiles& files) {
  const std::string besideProgram = SettingsFilePath(files.ExecutablePath(), files.PathSeparator());
  if (files.FileExists(besideProgram)) return besideProgram;
  return files.UserSettingsFolder() + files.PathSeparator() + kUserSettingsFileName;
}

void CreateSettingsFolders(TPlatformFiles& files, const std::string& settingsFile) {
  const char separator = files.PathSeparator();
  // For "/a/b/c.ini" the separators at 2 and 4 give "/a", then "/a/b", parents first. Starting at
  // 1 skips the root.
  for (size_t end = settingsFile.find(separator, 1); end != std::string::npos; end = settingsFile.find(separator, end + 1)) {
    const std::string folder = settingsFile.substr(0, end);
    if (!files.DirectoryExists(folder)) files.CreateFolder(folder);
  }
}
