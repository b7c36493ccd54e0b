// The thread locale of a Windows process, as the system reports it.
#include "PsThreadLocale.h"

#include <windows.h>

TPsLocaleId PlatformThreadLocale() { return static_cast<TPsLocaleId>(::GetThreadLocale() & 0xFFFF); }
