// The settings file of the window: host, sender and recipient, remembered between runs in
// an INI file (beside the executable, or in the user's folder: SettingsLocation.h).
#pragma once

#include <string>

class TIniText;

struct TMailerSettings {
  std::string Host;  // section "SMTP", key "Host"
  std::string From;  // section "MAIL", key "From"
  std::string To;    // section "MAIL", key "To"
};

// The executable's path with the last extension of its file name replaced by ".ini" (a
// name without extension gets ".ini" appended; a leading dot starts no extension).
std::string SettingsFilePath(const std::string& executablePath, char separator);

// Missing sections or keys give empty texts.
TMailerSettings ReadMailerSettings(const TIniText& ini);
// Writes the three values exactly as given.
void WriteMailerSettings(TIniText& ini, const TMailerSettings& settings);
