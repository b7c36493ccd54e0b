#include "SmtpAccess.h"

#include "PsPlatformFiles.h"

void ApplySmtpAccess(TPsSMTP& smtp, const TSmtpAccess& access, TPlatformFiles& files) {
  smtp.Security = access.Security;
  smtp.CAFile = access.CAFile.empty() ? std::string() : files.NativePath(access.CAFile);
  const bool login = !access.User.empty();
  smtp.SetAuthenticationType(login ? atAutomatic : atNone);
  smtp.Username = login ? access.User : std::string();
  smtp.Password = login ? access.Password.value_or(std::string()) : std::string();
}
