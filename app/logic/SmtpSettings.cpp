/*
 * Converts the connection settings to and from the texts of the [SMTP] section. Reading goes
 * through the tolerant parsers, which turn odd values into usable ones instead of failing. Writing
 * goes through KeysOf, which pairs each key's text with its default.
 */
#include "SmtpSettings.h"

#include <charconv>
#include <vector>

#include "IniFile.h"
#include "PsText.h"

namespace {

const char* const kSection = "SMTP";
// A value no key can have (a line of the file never holds a NUL): the key is missing.
const std::string kMissing(1, '\0');

struct TKey {
  const char* Name;
  std::string Value;
  std::string Default;
};

std::vector<TKey> KeysOf(const TSmtpSettings& settings) {
  // Port 0 is written as an empty text, which PortFromKeyText reads back as 0.
  return {{"Port", settings.Port != 0 ? std::to_string(settings.Port) : std::string(), ""},
          {"Security", SecurityKeyText(settings.Security), SecurityKeyText(seNone)},
          {"User", settings.User, ""},
          {"CAFile", settings.CAFile, ""},
          {"RememberPassword", settings.RememberPassword ? "1" : "0", "0"}};
}

}  // namespace

std::string SecurityKeyText(TPsSecurity security) {
  switch (security) {
    case seNone: return "none";
    case seStartTls: return "starttls";
    case seTls: return "tls";
  }
  return "none";
}

TPsSecurity SecurityFromKeyText(const std::string& text) {
  const std::string trimmed = TrimText(text);
  if (trimmed.empty() || PsText::SameTextAscii(trimmed, "none")) return seNone;
  if (PsText::SameTextAscii(trimmed, "tls")) return seTls;
  return seStartTls;
}

int32_t PortFromKeyText(const std::string& text) {
  const std::string trimmed = TrimText(text);
  int32_t port = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), port);
  // The end check refuses trailing characters: "587" gives 587, while "587x" and "70000" give 0.
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || port < 1 || port > 65535) return 0;
  return port;
}

TSmtpSettings ReadSmtpSettings(const TIniText& ini) {
  // The values are given by position and must follow the field order of TSmtpSettings.
  return {PortFromKeyText(ini.ReadString(kSection, "Port", "")),
          SecurityFromKeyText(ini.ReadString(kSection, "Security", "")), ini.ReadString(kSection, "User", ""),
          ini.ReadString(kSection, "CAFile", ""), TrimText(ini.ReadString(kSection, "RememberPassword", "")) == "1"};
}

void WriteSmtpSettings(TIniText& ini, const TSmtpSettings& settings) {
  for (const TKey& key : KeysOf(settings)) {
    // A key already present is rewritten even at its default: when the port goes from 587 back to
    // 0, skipping it would leave the old 587 in the file.
    if (key.Value != key.Default || ini.ReadString(kSection, key.Name, kMissing) != kMissing)
      ini.WriteString(kSection, key.Name, key.Value);
  }
}
