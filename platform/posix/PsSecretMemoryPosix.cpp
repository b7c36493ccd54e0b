// Secrets in memory on Linux: explicit_bzero, and a process that is not dumpable.
#include "SecretMemory.h"

#include <string.h>
#include <sys/prctl.h>

void WipeSecret(std::string& secret) {
  if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
  secret.shrink_to_fit();
}

void KeepSecretsOutOfCoreDumps() { (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
