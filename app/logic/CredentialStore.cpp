#include "CredentialStore.h"

#include "PsCodePage.h"
#include "PsText.h"

TCredentialKey CredentialKeyOf(const std::string& ansiUser, const std::string& ansiHost, int32_t port) {
  return {AnsiToUtf8(ansiUser), AnsiToUtf8(TrimText(ansiHost)), port};
}
