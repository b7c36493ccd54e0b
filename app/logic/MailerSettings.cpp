/*
 * Derives an INI path from the executable's path and carries host, sender and recipient between
 * such a file and a struct.
 */
#include "MailerSettings.h"

#include "IniFile.h"

std::string SettingsFilePath(const std::string& executablePath, char separator) {
  // In "/opt/x.y/app" the name starts at 9 and the last dot is at 6, in a folder, so ".ini" is
  // appended.
  const size_t nameStart = executablePath.rfind(separator) == std::string::npos ? 0 : executablePath.rfind(separator) + 1;
  const size_t dot = executablePath.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return executablePath + ".ini";
  return executablePath.substr(0, dot) + ".ini";
}

TMailerSettings ReadMailerSettings(TPlatformFiles& files, const std::string& path) {
  const TIniFile ini(files, path);
  return {ini.ReadString("SMTP", "Host", ""), ini.ReadString("MAIL", "From", ""), ini.ReadString("MAIL", "To", "")};
}

void WriteMailerSettings(TPlatformFiles& files, const std::string& path, const TMailerSettings& settings) {
  TIniFile ini(files, path);
  ini.WriteStrings({{"SMTP", "Host", settings.Host}, {"MAIL", "From", settings.From}, {"MAIL", "To", settings.To}});
}
