#include "CredentialStore.h"

#include "PsCodePage.h"
#include "PsText.h"

TCredentialKey CredentialKeyOf(const std::string& utf8User, const std::string& ansiHost, int32_t port) {
  return {utf8User, AnsiToUtf8(TrimText(ansiHost)), port};
}
