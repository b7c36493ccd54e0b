// Secrets in memory on Windows: SecureZeroMemory. A process of the user is not dumped
// by the system unless Windows Error Reporting is told to keep local dumps; there is no
// per-process switch like Linux's, so the call has nothing to do here.
#include "SecretMemory.h"

#include <windows.h>

void WipeSecret(std::string& secret) {
  if (!secret.empty()) ::SecureZeroMemory(secret.data(), secret.size());
  secret.clear();
  secret.shrink_to_fit();
}

void KeepSecretsOutOfCoreDumps() {}
