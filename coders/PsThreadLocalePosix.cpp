// The locale environment of a POSIX process.
#include "PsThreadLocale.h"

#include <cstdlib>

std::string LocaleNameFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}
