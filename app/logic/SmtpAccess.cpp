/*
 * Copies the access settings into the SMTP client and masks the login's secrets in texts. Both
 * functions treat an empty user name as no login at all.
 */
#include "SmtpAccess.h"

#include "PsPlatformFiles.h"

#include <vector>

#include "PsCodePage.h"
#include "PsCoder3to4.h"

void ApplySmtpAccess(TPsSMTP& smtp, const TSmtpAccess& access, TPlatformFiles& files) {
  smtp.Security = access.Security;
  smtp.CAFile = access.CAFile.empty() ? std::string() : files.NativePath(access.CAFile);
  const bool login = !access.User.empty();
  smtp.SetAuthenticationType(login ? atAutomatic : atNone);
  smtp.Username = login ? access.User : std::string();
  // A password not given yet goes in as an empty string.
  smtp.Password = login ? access.Password.value_or(std::string()) : std::string();
}

namespace {

void ReplaceAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  // The search resumes after the three asterisks just written; otherwise a password of "*" would
  // match its own replacement forever.
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) text.replace(at, secret.size(), "***");
}

std::string Base64(const std::string& text) { return TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(text); }

}  // namespace

std::string HideCredentials(const TSmtpAccess& access, std::string text) {
  if (access.User.empty() || !access.Password || access.Password->empty()) return text;
  const std::string& password = *access.Password;
  // The AUTH PLAIN message: an empty authorisation identity, NUL, the user name, NUL, the
  // password.
  const std::string plain = std::string(1, '\0') + access.User + '\0' + password;
  // The longest first, so that no part of a longer secret is left beside a "***".
  for (const std::string& secret : {Base64(plain), Base64(password), Base64(access.User), password, Utf8ToAnsi(password)})
    ReplaceAll(text, secret);
  return text;
}
