// The connection settings of the settings dialog ("Ayarlar"), kept in the settings file's
// [SMTP] section beside Host: Port, Security, User, CAFile and RememberPassword. The password is never among
// them. A file without these keys gives the defaults, which are today's behaviour: port
// 25, no TLS, no login.
#pragma once

#include <cstdint>
#include <string>

#include "PsSMTP.h"

class TPlatformFiles;

struct TSmtpSettings {
  int32_t Port = 0;  // 0: the usual port of Security (TPsSMTP::DefaultPort)
  TPsSecurity Security = seNone;
  std::string User;    // empty: no login
  std::string CAFile;  // empty: the system's trusted roots
  // "Parolayı hatırla": the password of a successful login is kept in the system's
  // credential store (never in this file, which records only this switch).
  bool RememberPassword = false;
  bool operator==(const TSmtpSettings&) const = default;

  int32_t EffectivePort() const { return Port != 0 ? Port : TPsSMTP::DefaultPort(Security); }
};

// The keys' texts: Security is "none", "starttls" or "tls"; Port a number or empty.
std::string SecurityKeyText(TPsSecurity security);
// Case does not matter; a value that names no mode reads as starttls, so a mistyped
// setting never sends in the clear. A port that is not 1..65535 reads as 0.
TPsSecurity SecurityFromKeyText(const std::string& text);
int32_t PortFromKeyText(const std::string& text);

// Missing file or keys give the defaults.
TSmtpSettings ReadSmtpSettings(TPlatformFiles& files, const std::string& path);
// Writes each key the file holds already or whose value differs from the default, in one
// replacement of the file; with none to write the file is not touched. Throws
// EPlatformFileError when the file cannot be written.
void WriteSmtpSettings(TPlatformFiles& files, const std::string& path, const TSmtpSettings& settings);
