// The connection settings of the settings dialog ("Ayarlar"), kept in the settings file's
// [SMTP] section beside Host: Port, Security, User, CAFile and RememberPassword. The password is never among
// them. A file without these keys gives the defaults, which are today's behaviour: port
// 25, no TLS, no login.
#pragma once

#include <cstdint>
#include <string>

#include "PsSMTP.h"

class TIniText;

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

// Missing keys give the defaults.
TSmtpSettings ReadSmtpSettings(const TIniText& ini);
// Writes each key the text holds already or whose value differs from the default; a file
// without these keys stays without them while they keep their defaults.
void WriteSmtpSettings(TIniText& ini, const TSmtpSettings& settings);
