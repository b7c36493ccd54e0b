// The settings file of the window: host, sender and recipient, remembered between runs in
// an INI file (beside the executable, or in the user's folder: SettingsLocation.h).
#pragma once

#include <string>

class TPlatformFiles;

struct TMailerSettings {
  std::string Host;  // section "SMTP", key "Host"
  std::string From;  // section "MAIL", key "From"
  std::string To;    // section "MAIL", key "To"
};

// The executable's path with the last extension of its file name replaced by ".ini" (a
// name without extension gets ".ini" appended; a leading dot starts no extension).
std::string SettingsFilePath(const std::string& executablePath, char separator);

// Missing file, section or key give empty texts.
TMailerSettings ReadMailerSettings(TPlatformFiles& files, const std::string& path);
// Writes the three values exactly as given, in one replacement of the file. Throws
// EPlatformFileError when the file cannot be written.
void WriteMailerSettings(TPlatformFiles& files, const std::string& path, const TMailerSettings& settings);
