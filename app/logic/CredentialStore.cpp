#include "CredentialStore.h"

#include "PsText.h"

TCredentialKey CredentialKeyOf(const std::string& user, const std::string& host, int32_t port) {
  return {user, TrimText(host), port};
}
