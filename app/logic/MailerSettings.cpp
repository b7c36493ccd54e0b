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

TMailerSettings ReadMailerSettings(const TIniText& ini) {
  return {ini.ReadString("SMTP", "Host", ""), ini.ReadString("MAIL", "From", ""), ini.ReadString("MAIL", "To", "")};
}

void WriteMailerSettings(TIniText& ini, const TMailerSettings& settings) {
  ini.WriteString("SMTP", "Host", settings.Host);
  ini.WriteString("MAIL", "From", settings.From);
  ini.WriteString("MAIL", "To", settings.To);
}
