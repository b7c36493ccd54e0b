// The thread locale of a POSIX process: the locale environment names it.
#include "PsThreadLocale.h"

TPsLocaleId PlatformThreadLocale() { return LocaleIdFromName(LocaleNameFromEnvironment()); }
